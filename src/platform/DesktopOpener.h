#pragma once

// Showing a folder in the desktop's file manager ("Reveal in File Manager"):
// xdg-open with the folder as its one argument, started detached. Only an
// existing directory is opened as a folder. Tests replace the opener.

#include "platform/DefaultApplication.h"

#include <QString>

#include <functional>
#include <utility>

class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    // Whether the file manager could be asked to show the folder.
    virtual bool openFolder(const QString &path) = 0;

    // Opens a file with the desktop's default application without waiting
    // for it: done(true) once the opener ended with status 0, done(false)
    // when it could not start, crashed or ended otherwise. The running opener
    // belongs to the process, not to the caller.
    virtual void open(const QString &path, std::function<void(bool opened)> done)
    {
        DefaultApplication::openWatched(path, std::move(done));
    }

    // The opener of the desktop, for the whole process.
    static DesktopOpener &standard();
};
