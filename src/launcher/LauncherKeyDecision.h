#pragma once

// What the launcher does with a key press before the window's actions see
// it: Ctrl+O alone opens the import panel, and Ctrl+Backspace or
// Ctrl+Delete alone asks to delete what is selected, while importing is
// armed, the window is active, no window-modal dialog is shown and no text
// field or editable box has the focus; a held-down repeat is swallowed.
// Everything else passes on unchanged. Headless.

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
