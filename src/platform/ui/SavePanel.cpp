/*
 * Builds a save-mode file dialog and runs it over the active window, handing back what
 * runForFirstPath returns.
 */
#include "platform/ui/SavePanel.h"

#include "platform/ui/ChosenPath.h"

#include <QApplication>

#include <memory>

QFileDialog *SavePanel::makeDialog(const QString &name, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(name);
    return dialog;
}

std::optional<QString> SavePanel::choose(const QString &name)
{
    // Deleted on return, so the parent window does not collect old dialogs.
    const std::unique_ptr<QFileDialog> dialog(makeDialog(name, QApplication::activeWindow()));
    return runForFirstPath(*dialog);
}
