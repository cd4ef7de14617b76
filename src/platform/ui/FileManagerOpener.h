#pragma once

// The desktop opener of the application: a file is shown selected by the
// file manager (org.freedesktop.FileManager1.ShowItems on the desktop bus,
// asked without waiting), or, when no file manager answers, its folder is
// opened; folders open through xdg-open. The watched forms say in the end
// whether anything showed it. Lives as long as the application.

#include "platform/DesktopOpener.h"

class FileManagerOpener final : public DesktopOpener
{
public:
    bool openFolder(const QString &path) override;
    bool reveal(const QString &file) override;
    void openFolderWatched(const QString &path, std::function<void(bool shown)> done) override;
    void revealWatched(const QString &file, std::function<void(bool shown)> done) override;
};
