#pragma once

// What the launcher does with a key press before the window's actions see
// it: Ctrl+O alone opens the import panel, and Ctrl+Backspace or
// Ctrl+Delete alone asks to delete what is selected, while importing is
// armed, the window is active, no window-modal dialog is shown and no text
// field or editable box has the focus; a held-down repeat is swallowed.
// Everything else passes on unchanged. Also the worklist's Return and Enter,
// which launch the selection unless they end an edit. Headless.

#include <Qt>

struct LauncherKeyPress {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
    bool armed = false;        // not busy and no study loading
    bool windowActive = false; // the launcher's window is the active one
    bool modalShown = false;   // a window-modal dialog covers it
    bool textFocus = false;    // a text field or an editable box has the focus
};

enum class LauncherKeyAction { pass, openImport, requestDeletion, swallow };

LauncherKeyAction decideLauncherKey(const LauncherKeyPress &press);

// Return or Enter pressed on the worklist launches the selection, except the
// press that ends the edit of a cell (it only ends the edit), any press
// before that key is let go, and a held key's repeats: a key that closes an
// editor or a sheet never also opens the study.
class WorklistReturnKey
{
public:
    static bool isReturn(int key);
    // A key press reached the table while an editor was open or not; true
    // when it launches.
    bool pressed(int key, bool autoRepeat, bool editing);
    void released(int key, bool autoRepeat);

private:
    bool endedEdit_ = false; // the Return or Enter that ended an edit is still down
};
