#pragma once

// Opening a file with the desktop's default application for its type, as the
// file manager would: xdg-open with the path as its one argument, so the
// caller never waits for the application.

#include <QString>

#include <functional>

namespace DefaultApplication {

// Whether the opener could be started for the path; false also for a path that
// is not absolute. What the opener does then is up to the desktop.
bool open(const QString &path);

// Starts the opener and hands its outcome to done on the calling (main)
// thread whenever it ends: true for exit status 0; false when the path is not
// absolute, the opener could not start, crashed or ended with another status.
// On some desktops the opener lasts as long as the application it started:
// its process belongs to no window and is never killed by us, not even when
// the application quits (it is left running then, and done is not called).
void openWatched(const QString &path, std::function<void(bool opened)> done, const QString &program = {});

} // namespace DefaultApplication
