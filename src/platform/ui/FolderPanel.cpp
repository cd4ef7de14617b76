/*
 * Builds and runs the dialog that picks a folder, or either a folder or a file. makeDialog() sets
 * it up from the request, and choose() runs it over the active window and gives back the first
 * path.
 */
#include "platform/ui/FolderPanel.h"

#include "platform/ui/ChosenPath.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

namespace {

// In file mode Qt's dialog opens a chosen folder instead of accepting it;
// here a folder, like a file, is an answer.
class FolderOrFileDialog final : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    // A single chosen folder goes straight to QDialog::accept(), past QFileDialog's version, which
    // would enter it. Anything else, such as a typed name that does not exist, still gets Qt's own
    // checks.
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && QFileInfo(chosen.front()).isDir()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

QFileDialog *FolderPanel::makeDialog(const Request &request, QWidget *parent)
{
    QFileDialog *dialog = nullptr;
    if (request.filesToo) {
        dialog = new FolderOrFileDialog(parent);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog = new QFileDialog(parent);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    }
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.confirmLabel)
        dialog->setLabelText(QFileDialog::Accept, *request.confirmLabel);
    if (request.startFolder)
        dialog->setDirectory(*request.startFolder);
    return dialog;
}

std::optional<QString> FolderPanel::choose(const Request &request)
{
    // Deleting the dialog here also takes it off its parent's list of children, so the parent does
    // not delete it again.
    const std::unique_ptr<QFileDialog> dialog(makeDialog(request, QApplication::activeWindow()));
    return runForFirstPath(*dialog);
}
