#include "launcher/ui/ImportNoticesSheet.h"

#include "preferences/ui/WorkstationStyle.h"
#include "workspace/Workspace.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ImportNoticesSheet::ImportNoticesSheet(Workspace &workspace, QWidget *parent)
    : QDialog(parent), workspace_(workspace)
{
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
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    refresh();
    connect(&workspace_, &Workspace::sessionChanged, this, &ImportNoticesSheet::refresh);
    // Any way of closing the sheet clears its state; the notices stay.
    connect(this, &QDialog::finished, &workspace_, [workspace = &workspace_] {
        if (workspace->details())
            workspace->details.set(false);
    });
}

void ImportNoticesSheet::follow(QPointer<ImportNoticesSheet> &sheet, Workspace &workspace, QWidget *parent)
{
    if (workspace.details() && !sheet) {
        sheet = new ImportNoticesSheet(workspace, parent);
        sheet->open();
    } else if (!workspace.details() && sheet) {
        sheet->close();
    }
}

QString ImportNoticesSheet::text() const
{
    return text_->toPlainText();
}

void ImportNoticesSheet::refresh()
{
    const QString notices = workspace_.issues().join(QLatin1Char('\n'));
    if (text_->toPlainText() != notices)
        text_->setPlainText(notices);
}
