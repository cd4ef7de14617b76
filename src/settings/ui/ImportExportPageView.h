#pragma once

// The Import, Export & Anonymization page: "Import", "Export" and "DICOM
// anonymization profile".

#include "settings/ImportExportPage.h"
#include "settings/ui/SettingsPageView.h"

class ImportExportPageView final : public SettingsPageView
{
    Q_OBJECT

public:
    static constexpr int tagSpacing = 12;

    ImportExportPageView(SettingsPageContext context, QWidget *parent = nullptr);

private:
    ImportExportPage model_;
};
