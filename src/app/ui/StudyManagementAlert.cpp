#include "app/ui/StudyManagementAlert.h"

#include <QMessageBox>

QMessageBox *studyManagementAlert(const QString &message, QWidget *parent)
{
    auto *alert = new QMessageBox(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Study Management"));
    // The informative text of a message box guesses rich text from the
    // content, so the message is its main text, kept plain.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(message);
    alert->setStandardButtons(QMessageBox::NoButton);
    alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    return alert;
}
