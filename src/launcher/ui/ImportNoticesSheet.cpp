/*
 * Shows a list of notices in a modal sheet that follows a flag in the model. The two public
 * follow() overloads wrap a workspace or a launcher status into a Source, a pair of functions that
 * fetch the notices and clear the flag, and pass it to the private follow(), which opens or closes
 * the sheet. Closing runs back the other way: the finished signal calls the Source's close
 * function. The sheet itself therefore knows neither model.
 */
#include "launcher/ui/ImportNoticesSheet.h"

#include "launcher/LauncherStatus.h"
#include "preferences/ui/WorkstationStyle.h"
#include "workspace/Workspace.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ImportNoticesSheet::ImportNoticesSheet(Source source, QWidget *parent) : QDialog(parent), source_(std::move(source))
{
    // Deletion sets the caller's QPointer to null, and that is what lets follow() make a new sheet
    // the next time.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 300);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *title = new QLabel(QStringLiteral("Import notices"), this);
    QFont titleFont = workstationFont(workstationBody);
    titleFont.setPixelSize(18);
    title->setFont(titleFont);
    layout->addWidget(title);
    // Plain text, selectable, so that the messages can be copied.
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    layout->addWidget(text_, 1);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    // Done holds the focus, so that Space presses it as Return does; the
    // text still takes a click to select from.
    text_->setFocusPolicy(Qt::ClickFocus);
    done->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    refresh();
    // Any way of closing the sheet clears its state; the notices stay.
    connect(this, &QDialog::finished, this, [this] {
        if (source_.close)
            source_.close();
    });
}

// Acts only when the flag and the sheet disagree: shown without a sheet opens one, hidden with a
// sheet closes it. In the other two cases nothing happens, so repeated calls are harmless. The
// result is true for a new sheet only, which tells the overloads to connect the model's signal
// once per sheet.
bool ImportNoticesSheet::follow(QPointer<ImportNoticesSheet> &sheet, bool shown, const Source &source,
                                QWidget *parent)
{
    if (shown && !sheet) {
        sheet = new ImportNoticesSheet(source, parent);
        // open() returns at once, so the caller can still connect the new sheet to its model.
        sheet->open();
        return true;
    }
    if (!shown && sheet)
        sheet->close();
    return false;
}

void ImportNoticesSheet::follow(QPointer<ImportNoticesSheet> &sheet, Workspace &workspace, QWidget *parent)
{
    // The functions live as long as the sheet, which may outlast the model; a guarded pointer then
    // gives an empty list and makes closing a no-op.
    const QPointer<Workspace> model = &workspace;
    const Source source{[model] { return model ? model->studies().issues() : QStringList(); },
                        [model] {
                            // When the sheet closes because the flag was cleared, the flag is
                            // already false and is not written again.
                            if (model && model->studies().details())
                                model->studies().details.set(false);
                        }};
    if (follow(sheet, workspace.studies().details(), source, parent))
        connect(&workspace, &Workspace::sessionChanged, sheet, &ImportNoticesSheet::refresh);
}

void ImportNoticesSheet::follow(QPointer<ImportNoticesSheet> &sheet, LauncherStatus &status, QWidget *parent)
{
    const QPointer<LauncherStatus> launcher = &status;
    const Source source{[launcher] { return launcher ? launcher->importNotices() : QStringList(); },
                        [launcher] {
                            if (launcher)
                                launcher->setImportNoticesShown(false);
                        }};
    if (follow(sheet, status.importNoticesShown(), source, parent))
        connect(&status, &LauncherStatus::messageChanged, sheet, &ImportNoticesSheet::refresh);
}

QString ImportNoticesSheet::text() const
{
    return text_->toPlainText();
}

void ImportNoticesSheet::refresh()
{
    const QString notices = source_.notices().join(QLatin1Char('\n'));
    // Setting the text would drop the user's selection and scroll position, so an unchanged list
    // is left alone.
    if (text_->toPlainText() != notices)
        text_->setPlainText(notices);
}
