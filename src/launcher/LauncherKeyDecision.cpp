#include "launcher/LauncherKeyDecision.h"

LauncherKeyAction decideLauncherKey(const LauncherKeyPress &press)
{
    // The keypad flag says where the key is, not which modifier is held.
    const Qt::KeyboardModifiers held = press.modifiers & ~Qt::KeypadModifier;
    if (press.key != Qt::Key_O || held != Qt::ControlModifier)
        return LauncherKeyAction::pass;
    if (!press.armed || !press.windowActive || press.modalShown || press.textFocus)
        return LauncherKeyAction::pass;
    return press.autoRepeat ? LauncherKeyAction::swallow : LauncherKeyAction::openImport;
}
