#pragma once

// Showing a folder in the desktop's file manager, or a file selected in its
// folder ("Reveal in File Manager"). The opener here runs xdg-open with the
// folder as its one argument, started detached; only an existing directory
// is opened as a folder. The application puts in one that asks the file
// manager over D-Bus to select a file. Tests replace the opener.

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
    // Shows the file selected in its folder; this one opens the folder that
    // holds it.
    virtual bool reveal(const QString &file);

    // The same, with the outcome handed to done on the calling (main) thread
    // once it is known: false when no file manager could be reached or the one
    // asked failed, so that the caller can say so. These ones report what
    // openFolder and reveal return.
    virtual void openFolderWatched(const QString &path, std::function<void(bool shown)> done)
    {
        done(openFolder(path));
    }
    virtual void revealWatched(const QString &file, std::function<void(bool shown)> done) { done(reveal(file)); }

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
