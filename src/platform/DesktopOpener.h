#pragma once

// Showing a folder in the desktop's file manager, or a file selected in its
// folder ("Reveal in File Manager"). The opener here runs xdg-open with the
// folder as its one argument, started detached; only an existing directory
// is opened as a folder. The application puts in one that asks the file
// manager over D-Bus to select a file. Tests replace the opener.

#include <QString>

class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    // Whether the file manager could be asked to show the folder.
    virtual bool openFolder(const QString &path) = 0;
    // Shows the file selected in its folder; this one opens the folder that
    // holds it.
    virtual bool reveal(const QString &file);

    // The opener of the desktop, for the whole process.
    static DesktopOpener &standard();
};
