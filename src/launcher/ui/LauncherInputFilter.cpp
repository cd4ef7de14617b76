/*
 * Listens to the events of the whole application and turns those that concern the launcher screen
 * into calls of its actions. Each event is first tested as the start of a user action, and then,
 * if it is a key event, put to decideLauncherKey(). Qt can send a ShortcutOverride ahead of the
 * KeyPress, so one keystroke may pass here twice: the first pass only claims the key, the second
 * runs the command.
 */
#include "launcher/ui/LauncherInputFilter.h"

#include "launcher/LauncherKeyDecision.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

LauncherInputFilter::LauncherInputFilter(QWidget &screen, Actions actions)
    : QObject(&screen), screen_(screen), actions_(std::move(actions))
{
    qApp->installEventFilter(this);
}

LauncherInputFilter::~LauncherInputFilter()
{
    qApp->removeEventFilter(this);
}

// A combo box counts only when it is editable, as otherwise no text is typed into it.
bool LauncherInputFilter::textHasFocus() const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)
        || qobject_cast<QAbstractSpinBox *>(focus))
        return true;
    const auto *box = qobject_cast<QComboBox *>(focus);
    return box && box->isEditable();
}

bool LauncherInputFilter::modalShown() const
{
    if (QApplication::activeModalWidget())
        return true;
    // Also catches a visible modal dialog of this window when Qt names no active modal widget.
    for (const QDialog *dialog : screen_.window()->findChildren<QDialog *>())
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return true;
    return false;
}

bool LauncherInputFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (startsAction(watched, event))
        actions_.beginAction();
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *target = qobject_cast<QWidget *>(watched);
    // Keys for another window, such as a separate dialog, or pressed while the screen is hidden,
    // go on untouched.
    if (!target || target->window() != screen_.window() || !screen_.isVisible())
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    LauncherKeyPress press;
    press.key = key->key();
    press.modifiers = key->modifiers();
    press.autoRepeat = key->isAutoRepeat();
    press.armed = actions_.armed();
    press.windowActive = screen_.window()->isActiveWindow();
    press.modalShown = modalShown();
    press.textFocus = textHasFocus();
    const LauncherKeyAction action = decideLauncherKey(press);
    if (action == LauncherKeyAction::pass)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Taken here before any action of the window: the press follows.
        event->accept();
        return true;
    }
    if (action == LauncherKeyAction::openImport)
        actions_.openImport();
    else if (action == LauncherKeyAction::requestDeletion)
        actions_.requestDeletion();
    // Every answer but pass uses up the press, even one that matches neither branch above.
    return true;
}

bool LauncherInputFilter::startsAction(QObject *watched, QEvent *event) const
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool key = event->type() == QEvent::KeyPress;
    if (!press && !key)
        return false;
    // The filter sees the event before its widget does, so the message goes
    // before the action can put its own.
    auto *target = qobject_cast<QWidget *>(watched);
    // isAncestorOf() stops at window borders, so a press inside a pop-up or dialog opened over the
    // screen does not count.
    if (!target || !screen_.isVisible() || !screen_.isAncestorOf(target))
        return false;
    if (actions_.keepsMessage(target))
        return false;
    if (!key)
        return true;
    // For Ctrl+O the action begins at the O, not at the Ctrl, and holding the keys down does not
    // begin it again.
    const auto *keyEvent = static_cast<const QKeyEvent *>(event);
    switch (keyEvent->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return false;
    default: return !keyEvent->isAutoRepeat();
    }
}
