/*
 * Supplies the choices and texts of the import, export and anonymization controls and binds them
 * to the preferences record through the form. The fixed lists are built on first use and then
 * shared by reference. Folder and field choices go straight to the form, so its storing and alert
 * rules apply to them.
 */
#include "settings/ImportExportPage.h"

#include "preferences/StationConfiguration.h"

#include <algorithm>

const std::vector<QString> &ImportExportPage::importModes()
{
    static const std::vector<QString> modes{QStringLiteral("Link Files in Place"),
                                            QStringLiteral("Copy DICOMs into Local Database")};
    return modes;
}

const std::vector<QString> &ImportExportPage::formats()
{
    static const std::vector<QString> list{QStringLiteral("DICOM"), QStringLiteral("PNG"), QStringLiteral("JPEG"),
                                           QStringLiteral("MP4 Cine")};
    return list;
}

QString ImportExportPage::tagText(std::uint32_t tag)
{
    // 0x0008103E splits into 0x0008 and 0x103E. Padding to four digits keeps the leading zeros,
    // and toUpper is needed because arg writes hexadecimal letters in lower case.
    return QStringLiteral("(%1,%2)")
        .arg(tag >> 16, 4, 16, QLatin1Char('0'))
        .arg(tag & 0xFFFFu, 4, 16, QLatin1Char('0'))
        .toUpper();
}

const std::vector<ImportExportPage::AnonymizationRow> &ImportExportPage::anonymizationRows()
{
    static const std::vector<AnonymizationRow> rows = [] {
        std::vector<AnonymizationRow> list;
        for (const auto &[name, tag] : StationConfiguration::anonymizationTags())
            list.push_back({name, tagText(tag)});
        // Compares character codes, not the user's language, so the order is the same in every
        // locale and capitals come before small letters.
        std::sort(list.begin(), list.end(),
                  [](const AnonymizationRow &a, const AnonymizationRow &b) { return a.name < b.name; });
        return list;
    }();
    return rows;
}

QString ImportExportPage::exportFolderText() const
{
    return PreferencesForm::folderText(form_.preferences().snapshot()->exportPath);
}

void ImportExportPage::chooseExportFolder(const QString &path)
{
    form_.setting(&StationConfiguration::exportPath).write(path);
}

PreferenceBinding<bool> ImportExportPage::stripped(const QString &name)
{
    // Not inverted: switching on inserts the name into the stripped set, switching off erases it.
    return form_.membership(&StationConfiguration::stripped, name, false);
}
