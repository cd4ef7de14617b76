#pragma once

// Opening a file with the desktop's default application for its type, as the
// file manager would: xdg-open, started detached with the path as its one
// argument, so the caller never waits for the application.

#include <QString>

namespace DefaultApplication {

// Whether the opener could be started for the path; false also for a path that
// is not absolute. What the opener does then is up to the desktop.
bool open(const QString &path);

} // namespace DefaultApplication
