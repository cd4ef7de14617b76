#pragma once

// The Import, Export & Anonymization page's rules: the import mode, the
// export folder and format, and the fields the anonymised export clears.
// Main thread only.

#include "settings/PreferencesForm.h"

#include <QString>

#include <cstdint>
#include <vector>

class ImportExportPage
{
public:
    static constexpr const char *importTitle = "Import";
    static constexpr const char *exportTitle = "Export";
    static constexpr const char *anonymizationTitle = "DICOM anonymization profile";
    static constexpr const char *importModeLabel = "Import mode";
    static constexpr const char *removableLabel = "Auto-Detect CD/USB DICOMDIR";
    static constexpr const char *formatLabel = "Default format";
    static constexpr const char *burnLabel = "Burn-In Overlays";

    struct AnonymizationRow {
        QString name;
        QString tag; // "(0008,103E)"
    };

    static const std::vector<QString> &importModes();
    static const std::vector<QString> &formats();
    // "(%04X,%04X)" of the group and the element, upper-case hexadecimal.
    static QString tagText(std::uint32_t tag);
    // The anonymisation fields sorted by name (plain comparison of the texts).
    static const std::vector<AnonymizationRow> &anonymizationRows();

    explicit ImportExportPage(PreferencesForm &form) : form_(form) {}

    // "Last used folder" while no folder is set.
    QString exportFolderText() const;
    void chooseExportFolder(const QString &path);
    PreferenceBinding<bool> stripped(const QString &name);

private:
    PreferencesForm &form_;
};
