/*
 * Gives sheets a common frame: frame() sets up the dialog and its heading, the caller adds content
 * to the returned layout, and addButtons() appends the button row.
 */
#include "launcher/ui/TitledSheet.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TitledSheet {

QVBoxLayout *frame(QDialog &sheet, const QString &title)
{
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setAttribute(Qt::WA_DeleteOnClose);
    sheet.setWindowTitle(title);
    sheet.setFixedWidth(400);
    auto *layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    auto *heading = new QLabel(title, &sheet);
    // Keeps a title containing markup from being rendered as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(workstationFont(workstationHeadline));
    layout->addWidget(heading);
    return layout;
}

void addButtons(QVBoxLayout &layout, QPushButton *leading, QPushButton *trailing)
{
    auto *buttons = new QHBoxLayout;
    trailing->setDefault(true);
    trailing->setAutoDefault(true);
    // Return thus stays with the trailing button even when the leading one has the focus.
    leading->setAutoDefault(false);
    buttons->addWidget(leading);
    buttons->addStretch(1);
    buttons->addWidget(trailing);
    layout.addLayout(buttons);
}

} // namespace TitledSheet
