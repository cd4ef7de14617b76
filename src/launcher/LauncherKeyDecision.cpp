#include "launcher/LauncherKeyDecision.h"

LauncherKeyAction decideLauncherKey(const LauncherKeyPress &press)
{
    // The keypad flag says where the key is, not which modifier is held.
    const Qt::KeyboardModifiers held = press.modifiers & ~Qt::KeypadModifier;
    const bool deletion = press.key == Qt::Key_Backspace || press.key == Qt::Key_Delete;
    if ((press.key != Qt::Key_O && !deletion) || held != Qt::ControlModifier)
        return LauncherKeyAction::pass;
    if (!press.armed || !press.windowActive || press.modalShown || press.textFocus)
        return LauncherKeyAction::pass;
    if (press.autoRepeat)
        return LauncherKeyAction::swallow;
    return deletion ? LauncherKeyAction::requestDeletion : LauncherKeyAction::openImport;
}

bool WorklistReturnKey::isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool WorklistReturnKey::pressed(int key, bool autoRepeat, bool editing)
{
    if (!isReturn(key))
        return false;
    if (editing) {
        endedEdit_ = true;
        return false;
    }
    return !autoRepeat && !endedEdit_;
}

void WorklistReturnKey::released(int key, bool autoRepeat)
{
    // A held key repeats as releases and presses that all say so.
    if (isReturn(key) && !autoRepeat)
        endedEdit_ = false;
}
