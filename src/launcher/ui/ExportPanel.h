#pragma once

// The export's folder panel: Qt's own file dialog (folders only, confirm
// "Export here") starting at the configured export folder, with the choice
// "Patient folders" / "ZIP archive of patient folders" shown from the start
// when two or more studies are exported.

#include "launcher/ExportRoad.h"

class QFileDialog;
class QWidget;

class ExportPanel final : public ExportDestinationChooser
{
public:
    std::optional<ExportDestination> choose(const Request &request) override;

    // The dialog as choose() shows it, for the caller to run.
    static QFileDialog *makeDialog(const Request &request, QWidget *parent);
    static constexpr const char *archiveChoiceName = "exportArchiveChoice";
};
