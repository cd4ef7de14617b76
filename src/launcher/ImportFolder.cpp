#include "launcher/ImportFolder.h"

#include <QDir>
#include <QFileInfo>

QString ImportFolder::startFolder(const std::optional<QString> &last, const QString &home)
{
    if (last && QFileInfo(*last).isAbsolute() && QFileInfo(*last).isDir())
        return QDir::cleanPath(*last);
    return home;
}

QString ImportFolder::folderOf(const QStringList &chosen)
{
    if (chosen.isEmpty() || !QFileInfo(chosen.front()).isAbsolute())
        return {};
    return QFileInfo(QDir::cleanPath(chosen.front())).absolutePath();
}
