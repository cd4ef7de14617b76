#pragma once

// A top-level window whose frame the user defaults keep under a name, as a
// desktop keeps the frames of named windows: the window opens at the saved
// frame, or centred on the screen at its default size when none is saved (or
// the saved one cannot be read), and its frame is stored again on every move
// and resize and when it closes.

#include <QSize>
#include <QString>

class QWidget;
class UserDefaults;

namespace WindowFrameMemory {

// Places the window at the frame saved under the key, else centres it at the
// client size. Call after setting the minimum size, before the first show.
void restore(QWidget &window, const UserDefaults &defaults, const QString &key, QSize defaultSize);

// From now on stores the window's frame under the key whenever it moves, is
// resized or closes, while it is shown and not minimised. The store must
// outlive the window.
void remember(QWidget &window, UserDefaults &defaults, const QString &key);

} // namespace WindowFrameMemory
