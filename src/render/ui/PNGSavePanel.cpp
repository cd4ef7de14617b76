/*
 * Runs a modal save dialog and returns its first selected path; acceptance without a selection
 * counts as cancelling.
 */
#include "render/ui/PNGSavePanel.h"

#include "preferences/ExportFolder.h"

#include <QDir>
#include <QFileDialog>

QString choosePNGPath(QWidget *parent, const QString &proposedName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setMimeTypeFilters({QStringLiteral("image/png")});
    // Added when the typed name has no extension: "scan" is returned as "scan.png".
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (const std::optional<QString> folder = ExportFolder::start())
        dialog.setDirectory(*folder);
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
