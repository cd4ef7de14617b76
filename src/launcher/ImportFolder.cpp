/*
 * Turns chosen items into a folder to remember, and a remembered folder into a start folder,
 * taking absolute paths only: choosing /data/a and /home/b gives /data.
 */
#include "launcher/ImportFolder.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>

QString ImportFolder::startFolder(const std::optional<QString> &last, const QString &home)
{
    if (last && QFileInfo(*last).isAbsolute() && QFileInfo(*last).isDir())
        return QDir::cleanPath(*last);
    return home;
}

QString ImportFolder::lastFolder(const QStringList &chosen)
{
    if (chosen.isEmpty() || !QFileInfo(chosen.front()).isAbsolute())
        return {};
    return FileSystem::folderOf(QDir::cleanPath(chosen.front()));
}
