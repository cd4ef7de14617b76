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

DesktopOpener &DesktopOpener::standard()
{
    static XdgFolderOpener opener;
    return opener;
}
