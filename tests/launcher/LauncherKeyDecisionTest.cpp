/*
 * Checks how decideLauncherKey turns the description of one key press into an action, without a
 * window or an event loop. A table starts from an accepted Ctrl+O, alters it for each case and
 * compares the action. The cases also fix which condition wins: a press that is blocked, for
 * instance by a running import or a focused text field, is passed on, and a held key is swallowed
 * only where its first press would have acted.
 */
#include "launcher/LauncherKeyDecision.h"

#include <gtest/gtest.h>

namespace {

// The press that opens the import panel. The fields not set here keep their defaults, and the
// "plain" case relies on these not standing in the way.
LauncherKeyPress ctrlO()
{
    LauncherKeyPress press;
    press.key = Qt::Key_O;
    press.modifiers = Qt::ControlModifier;
    press.armed = true;
    press.windowActive = true;
    return press;
}

TEST(LauncherKeys, CtrlOAloneOpensTheImportPanelOnlyWhenNothingElseWantsIt)
{
    // Each change works on the base press, so a case names just what differs from it. "busy
    // repeat" clears armed and sets autoRepeat and expects pass, not swallow: not being armed
    // counts before the repeat.
    const struct {
        const char *name;
        std::function<void(LauncherKeyPress &)> change;
        LauncherKeyAction expected;
    } cases[] = {
        {"plain", [](LauncherKeyPress &) {}, LauncherKeyAction::openImport},
        {"keypad flag", [](LauncherKeyPress &p) { p.modifiers |= Qt::KeypadModifier; }, LauncherKeyAction::openImport},
        {"repeat", [](LauncherKeyPress &p) { p.autoRepeat = true; }, LauncherKeyAction::swallow},
        {"with shift", [](LauncherKeyPress &p) { p.modifiers |= Qt::ShiftModifier; }, LauncherKeyAction::pass},
        {"with alt", [](LauncherKeyPress &p) { p.modifiers |= Qt::AltModifier; }, LauncherKeyAction::pass},
        {"no ctrl", [](LauncherKeyPress &p) { p.modifiers = Qt::NoModifier; }, LauncherKeyAction::pass},
        {"other key", [](LauncherKeyPress &p) { p.key = Qt::Key_P; }, LauncherKeyAction::pass},
        {"busy", [](LauncherKeyPress &p) { p.armed = false; }, LauncherKeyAction::pass},
        {"busy repeat", [](LauncherKeyPress &p) { p.armed = false; p.autoRepeat = true; }, LauncherKeyAction::pass},
        {"inactive window", [](LauncherKeyPress &p) { p.windowActive = false; }, LauncherKeyAction::pass},
        {"sheet shown", [](LauncherKeyPress &p) { p.modalShown = true; }, LauncherKeyAction::pass},
        {"search field", [](LauncherKeyPress &p) { p.textFocus = true; }, LauncherKeyAction::pass},
        {"ctrl+backspace", [](LauncherKeyPress &p) { p.key = Qt::Key_Backspace; }, LauncherKeyAction::requestDeletion},
        {"ctrl+delete", [](LauncherKeyPress &p) { p.key = Qt::Key_Delete; }, LauncherKeyAction::requestDeletion},
        {"ctrl+delete on the keypad",
         [](LauncherKeyPress &p) {
             // The keypad flag is added to Ctrl, not put in its place. It must be ignored, or the
             // Delete key of the keypad would count as having an extra modifier.
             p.key = Qt::Key_Delete;
             p.modifiers |= Qt::KeypadModifier;
         },
         LauncherKeyAction::requestDeletion},
        {"ctrl+backspace held",
         [](LauncherKeyPress &p) {
             // A held key must not ask for the deletion again, yet it is not handed on to other
             // widgets either.
             p.key = Qt::Key_Backspace;
             p.autoRepeat = true;
         },
         LauncherKeyAction::swallow},
        {"ctrl+alt+delete",
         [](LauncherKeyPress &p) {
             // Ctrl is still set here, so the case shows that one more modifier is enough to rule
             // the shortcut out.
             p.key = Qt::Key_Delete;
             p.modifiers |= Qt::AltModifier;
         },
         LauncherKeyAction::pass},
        {"ctrl+shift+backspace",
         [](LauncherKeyPress &p) {
             p.key = Qt::Key_Backspace;
             p.modifiers |= Qt::ShiftModifier;
         },
         LauncherKeyAction::pass},
        {"plain backspace",
         [](LauncherKeyPress &p) {
             // Assigned instead of combined with |=, since this case has to remove the Ctrl of the
             // base press.
             p.key = Qt::Key_Backspace;
             p.modifiers = Qt::NoModifier;
         },
         LauncherKeyAction::pass},
        {"ctrl+delete while importing",
         [](LauncherKeyPress &p) {
             p.key = Qt::Key_Delete;
             p.armed = false;
         },
         LauncherKeyAction::pass},
        {"ctrl+backspace in the search field",
         [](LauncherKeyPress &p) {
             // With the focus in a text the key belongs to the field, where Ctrl+Backspace
             // commonly deletes a word; deleting studies instead would be a bad surprise.
             p.key = Qt::Key_Backspace;
             p.textFocus = true;
         },
         LauncherKeyAction::pass},
    };
    for (const auto &c : cases) {
        // A new base press for each case, so that one change cannot leak into the next.
        LauncherKeyPress press = ctrlO();
        c.change(press);
        EXPECT_EQ(decideLauncherKey(press), c.expected) << c.name;
    }
}

} // namespace
