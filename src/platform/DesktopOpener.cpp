/*
 * Shows folders by passing the absolute path of an existing directory to DefaultApplication.
 * Revealing a file comes down to opening the folder that holds it. Plain calls return whether the
 * opener started, while watched calls report its outcome through done.
 */
#include "platform/DesktopOpener.h"

#include "platform/DefaultApplication.h"

#include <QFileInfo>

namespace {

class XdgFolderOpener final : public DesktopOpener
{
public:
    bool openFolder(const QString &path) override
    {
        const QFileInfo folder(path);
        // A relative path is refused here, since absoluteFilePath() would otherwise resolve it
        // against the working directory.
        if (!folder.isAbsolute() || !folder.isDir())
            return false;
        return DefaultApplication::open(folder.absoluteFilePath());
    }

    // xdg-open starts even where no file manager answers; its exit status says so.
    void openFolderWatched(const QString &path, std::function<void(bool shown)> done) override
    {
        const QFileInfo folder(path);
        if (!folder.isAbsolute() || !folder.isDir()) {
            // A refusal calls done before this method returns, so the caller must be ready for it
            // by then.
            done(false);
            return;
        }
        DefaultApplication::openWatched(folder.absoluteFilePath(), std::move(done));
    }

    void revealWatched(const QString &file, std::function<void(bool shown)> done) override
    {
        const QFileInfo info(file);
        if (!info.isAbsolute()) {
            done(false);
            return;
        }
        // absolutePath() drops the last component, so "/data/a/scan.dcm" opens "/data/a". The file
        // itself need not exist, only its folder.
        openFolderWatched(info.absolutePath(), std::move(done));
    }
};

} // namespace

bool DesktopOpener::reveal(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isAbsolute())
        return false;
    // Goes through the virtual openFolder, so a subclass that replaces only that one changes
    // reveal too.
    return openFolder(info.absolutePath());
}

DesktopOpener &DesktopOpener::standard()
{
    static XdgFolderOpener opener;
    return opener;
}
