#include "platform/DefaultApplication.h"

#include <QProcess>
#include <QStringList>

namespace DefaultApplication {

bool open(const QString &path)
{
    // xdg-open knows no "--": only an absolute path, which never starts with
    // "-", is passed, so no file name is ever taken as an option.
    if (!path.startsWith(u'/'))
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{path});
}

} // namespace DefaultApplication
