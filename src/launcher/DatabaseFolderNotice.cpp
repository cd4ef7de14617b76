/*
 * Checks whether a folder can serve as the database folder and words the reason when it cannot.
 * The tests run from a failed stat to the kind of file and then its place, and the first that
 * fails gives the notice; no notice means none applied.
 */
#include "launcher/DatabaseFolderNotice.h"

#include "platform/FileSystem.h"

#include <cerrno>

#include <sys/stat.h>

std::optional<DatabaseFolderNotice> DatabaseFolderNotice::check(const QString &folder, const QString &defaultFolder)
{
    const QString named = QStringLiteral("The database folder \u201C%1\u201D").arg(FileSystem::displayText(folder));
    struct stat status {};
    // stat follows symbolic links, so a link to a folder passes as a folder, and a link whose
    // target is gone counts as missing.
    if (::stat(FileSystem::encodedPath(folder).constData(), &status) != 0) {
        if (errno != ENOENT)
            return DatabaseFolderNotice{named + QStringLiteral(" cannot be opened (%1).").arg(FileSystem::reason(errno))};
        // A missing default folder is no cause for a notice; any other missing folder is.
        if (FileSystem::absolutePath(folder) == FileSystem::absolutePath(defaultFolder))
            return std::nullopt;
        return DatabaseFolderNotice{named + QStringLiteral(" does not exist.")};
    }
    if (!S_ISDIR(status.st_mode))
        return DatabaseFolderNotice{named + QStringLiteral(" is not a folder.")};
    // The catalogue, the managed files and every sweep of leftovers would
    // land among the system's own folders.
    if (FileSystem::canonicalPath(folder) == QStringLiteral("/"))
        return DatabaseFolderNotice{named + QStringLiteral(" is the top of the file system.")};
    return std::nullopt;
}

QString DatabaseFolderNotice::text() const
{
    return reason + u'\n' + QString::fromUtf8(remedy);
}
