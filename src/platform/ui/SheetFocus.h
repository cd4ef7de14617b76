#pragma once

// A sheet is part of the window it blocks: while a window-modal dialog is
// shown over a window, activating that window (a click on it, the window
// manager handing it the focus) brings the sheet to the front with the keys,
// so that Escape, Return and Space reach the sheet instead of a window that
// takes no input. When a sheet that had the focus closes, the window it
// covered takes the focus back, so that its keys and menus answer at once.
// Installed once for the application; of a sheet over a sheet the front one
// is brought forward.

class QWidget;
class QWindow;

namespace SheetFocus {

// Follows the application's focus window from now on; more calls change nothing.
void install();

// The innermost visible window-modal dialog over the window, or null.
QWidget *frontSheet(QWidget *window);

} // namespace SheetFocus
