/*
 * Extends the shared folder dialog with a format box and reports the result through a callback.
 * makeDialog builds the dialog, choose shows it and reads folder and format when it finishes, and
 * formatBox finds the box again by its object name.
 */
#include "launcher/ui/SeriesImagePanel.h"

#include "platform/ui/FolderPanel.h"

#include <QComboBox>
#include <QGridLayout>

namespace SeriesImagePanel {

QFileDialog *makeDialog(QWidget *parent, const QString &startFolder)
{
    FolderChooser::Request request;
    request.confirmLabel = QStringLiteral("Export");
    QFileDialog *dialog = FolderPanel::makeDialog(request, parent);
    // Qt's own dialog: the platform's has no room for the format box.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ReadOnly, false);
    dialog->setWindowTitle(QStringLiteral("Export Series Images"));
    if (!startFolder.isEmpty())
        dialog->setDirectory(startFolder);
    auto *format = new QComboBox(dialog);
    format->setObjectName(QStringLiteral("seriesImageFormat"));
    format->addItems({QStringLiteral("PNG"), QStringLiteral("JPEG")});
    format->setCurrentIndex(0);
    format->setFixedSize(170, 26);
    // Takes a new row under the existing ones and spans all columns. If the layout were not a
    // grid, the box would go unplaced but formatBox would still find it.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
        grid->addWidget(format, grid->rowCount(), 0, 1, -1, Qt::AlignLeft);
    return dialog;
}

QComboBox *formatBox(const QFileDialog &dialog)
{
    return dialog.findChild<QComboBox *>(QStringLiteral("seriesImageFormat"));
}

void choose(QWidget *parent, const QString &startFolder,
            std::function<void(std::optional<SeriesImageDestination>)> done)
{
    QFileDialog *dialog = makeDialog(parent, startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // done gets one answer for each way of closing; an accepted dialog without a folder counts as
    // cancelled.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result != QDialog::Accepted || chosen.isEmpty() || chosen.front().isEmpty()) {
            done(std::nullopt);
            return;
        }
        const QComboBox *format = formatBox(*dialog);
        // PNG is index 0, and also the choice when no box is found.
        done(SeriesImageDestination{chosen.front(), !format || format->currentIndex() == 0});
    });
    // Returns at once; the answer comes later through done.
    dialog->open();
}

} // namespace SeriesImagePanel
