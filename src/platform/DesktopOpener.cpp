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
        if (!folder.isAbsolute() || !folder.isDir())
            return false;
        return DefaultApplication::open(folder.absoluteFilePath());
    }
};

} // namespace

bool DesktopOpener::reveal(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isAbsolute())
        return false;
    return openFolder(info.absolutePath());
}

DesktopOpener &DesktopOpener::standard()
{
    static XdgFolderOpener opener;
    return opener;
}
