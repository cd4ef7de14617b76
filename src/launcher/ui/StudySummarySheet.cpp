/*
 * Shows a text summary of the selected studies and saves it to a file on request. follow()
 * replaces the sheet at each call instead of updating it, so the text is built from the selection
 * at that time. A sheet closed by the user clears the state's sheet, while one closed through
 * dismiss() must not; dismissed_ tells the two apart when the dialog finishes.
 */
#include "launcher/ui/StudySummarySheet.h"

#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/StudySummary.h"
#include "launcher/ui/SheetMessage.h"
#include "launcher/ui/TitledSheet.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace studysummarysheet {

QString chooseWithPanel(QWidget *parent, const QString &proposedName)
{
    return QFileDialog::getSaveFileName(parent, QString(), QDir::home().filePath(proposedName),
                                        QStringLiteral("Text (*.txt)"));
}

} // namespace studysummarysheet

// An empty chooseFile falls back to the system's save panel. The title comes from the state's
// sheet, so the state must already name it, as follow() makes sure.
StudySummarySheet::StudySummarySheet(LauncherState &state,
                                     std::function<QString(QWidget *, const QString &)> chooseFile, QWidget *parent)
    : QDialog(parent), state_(state),
      chooseFile_(chooseFile ? std::move(chooseFile) : studysummarysheet::chooseWithPanel)
{
    setObjectName(QStringLiteral("studySummarySheet"));
    QVBoxLayout *layout = TitledSheet::frame(*this, state_.sheet().value_or(QString()));

    // Catalogue texts as plain text; selectable and copyable, never editable.
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setPlainText(StudySummary::summaryText(state_.listing().selectedStudies()));
    // A longer summary scrolls inside the area instead of stretching the sheet.
    text_->setMaximumHeight(300);
    layout->addWidget(text_);

    save_ = new QPushButton(QStringLiteral("Save report…"), this);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    TitledSheet::addButtons(*layout, save_, done_);
    error_ = sheetMessageLabel(QStringLiteral("studySummaryError"), this);
    layout->addWidget(error_);
    connect(save_, &QPushButton::clicked, this, &StudySummarySheet::saveReport);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    // After a dismissal the state may already name another sheet, and clearing it here would end
    // that one.
    connect(this, &QDialog::finished, this, [this] {
        if (!dismissed_)
            state_.setSheet(std::nullopt);
    });
    done_->setFocus();
}

void StudySummarySheet::dismiss()
{
    // Set before close(), because close() emits finished before it returns.
    dismissed_ = true;
    close();
}

void StudySummarySheet::saveReport()
{
    const QString path = chooseFile_(this, StudySummary::proposedFileName());
    // A cancelled panel leaves the sheet as it was, including the message of an earlier failure.
    if (path.isEmpty())
        return;
    // The selection as it is now, not as it was when the sheet opened.
    const std::optional<QString> failure
        = StudySummary::save(StudySummary::summaryText(state_.listing().selectedStudies()), path);
    if (failure)
        state_.status().setMessage(failure);
    error_->setText(failure.value_or(QString()));
    // A successful save also takes this path, emptying and hiding the message of an earlier
    // failure.
    error_->setVisible(failure.has_value());
    adjustSize();
}

void StudySummarySheet::follow(QPointer<StudySummarySheet> &sheet, LauncherState &state,
                               const std::function<QString(QWidget *, const QString &)> &chooseFile, QWidget *parent)
{
    // The old dialog deletes itself later, so the pointer can be given the new one straight away.
    if (sheet)
        sheet->dismiss();
    // A state without a sheet compares unequal too, so then the old one is only dismissed.
    if (state.sheet() != QStringLiteral("Study report"))
        return;
    sheet = new StudySummarySheet(state, chooseFile, parent);
    sheet->open();
}
