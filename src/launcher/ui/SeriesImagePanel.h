#pragma once

// The folder panel of a series image export: "Export Series Images",
// folders only (new ones may be made), confirmed with "Export", with a
// "PNG" / "JPEG" box below the folders.

#include "launcher/LauncherServices.h"

#include <QFileDialog>

class QComboBox;

namespace SeriesImagePanel {

// The panel, starting in startFolder when it is set; its format box is
// formatBox(dialog).
QFileDialog *makeDialog(QWidget *parent, const QString &startFolder);
QComboBox *formatBox(const QFileDialog &dialog);

// Shows the panel window-modally and answers the choice, none when cancelled.
void choose(QWidget *parent, const QString &startFolder,
            std::function<void(std::optional<SeriesImageDestination>)> done);

} // namespace SeriesImagePanel
