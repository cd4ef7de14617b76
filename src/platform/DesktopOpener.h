#pragma once

// Showing a folder in the desktop's file manager ("Reveal in File Manager"):
// xdg-open with the folder as its one argument, started detached. Only an
// existing directory is opened as a folder. Tests replace the opener.

#include <QString>

class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    // Whether the file manager could be asked to show the folder.
    virtual bool openFolder(const QString &path) = 0;

    // The opener of the desktop, for the whole process.
    static DesktopOpener &standard();
};
