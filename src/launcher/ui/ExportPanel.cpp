/*
 * Asks the user for an export folder and, on request, for the form of the export. makeDialog()
 * builds the dialog and adds the combo box; choose() runs it and finds the box again by its object
 * name, which is the only link between the two.
 */
#include "launcher/ui/ExportPanel.h"

#include "platform/ui/ChosenPath.h"
#include "platform/ui/FolderPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include <memory>

QFileDialog *ExportPanel::makeDialog(const Request &request, QWidget *parent)
{
    QFileDialog *dialog = FolderPanel::makeDialog({false, QStringLiteral("Export here"), std::nullopt}, parent);
    // The choice of an archive lives in the dialog itself: Qt's own dialog.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (request.startFolder)
        dialog->setDirectory(*request.startFolder);
    if (request.offerArchive) {
        auto *choice = new QComboBox(dialog);
        choice->setObjectName(QString::fromLatin1(archiveChoiceName));
        choice->addItems({QStringLiteral("Patient folders"), QStringLiteral("ZIP archive of patient folders")});
        choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        auto *label = new QLabel(QStringLiteral("Export as:"), dialog);
        if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
            // Rows count from 0, so rowCount() is the first row below those of the dialog: with 4
            // rows, the label and the box go into row 4.
            const int row = grid->rowCount();
            grid->addWidget(label, row, 0);
            grid->addWidget(choice, row, 1, 1, 1, Qt::AlignLeft);
        }
    }
    return dialog;
}

std::optional<ExportDestination> ExportPanel::choose(const Request &request)
{
    const std::unique_ptr<QFileDialog> dialog(makeDialog(request, QApplication::activeWindow()));
    const std::optional<QString> folder = runForFirstPath(*dialog);
    if (!folder)
        return std::nullopt;
    // The box is missing when no archive was offered, which counts as plain folders. Index 1 is
    // the ZIP entry, so the order given to addItems() must match this test.
    const auto *choice = dialog->findChild<QComboBox *>(QString::fromLatin1(archiveChoiceName));
    return ExportDestination{*folder, choice && choice->currentIndex() == 1};
}
