#include "platform/StagingFolder.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/ProcessMark.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>

#include <cerrno>
#include <cstring>

#include <dirent.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray stagingPrefix = QByteArrayLiteral(".quorrin-");
const QString markPrefix = QStringLiteral(".tarnwell-staging-");

// The mark in a staging folder (its name after markPrefix), or empty when it
// has none. Only the folder's own listing is read: no file in a folder of
// the user's is opened.
QString markIn(int parent, const QByteArray &name)
{
    const int folder = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return QString();
    DIR *listing = ::fdopendir(folder); // owns the descriptor from here
    if (!listing) {
        ::close(folder);
        return QString();
    }
    const QByteArray prefix = FileSystem::encodedPath(markPrefix);
    QString found;
    while (const dirent *entry = ::readdir(listing)) {
        struct stat status {};
        if (std::strncmp(entry->d_name, prefix.constData(), std::size_t(prefix.size())) == 0
            && ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
            found = FileSystem::decodedPath(QByteArrayView(entry->d_name)).mid(markPrefix.size());
            break;
        }
    }
    ::closedir(listing);
    return found;
}

} // namespace

StagingFolder::~StagingFolder()
{
    FileSystem::discardItem(path_);
}

bool StagingFolder::create(const QString &destination, const QString &id, mode_t mode)
{
    // The destination must be a folder itself, never a link to one: an
    // export does not follow a link into a folder the user did not choose.
    const QByteArray where = FileSystem::encodedPath(destination);
    const FileDescriptor folder(::open(where.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        const int error = errno;
        // A link is refused as a link, not as the folder it names.
        struct stat item {};
        errno = ::lstat(where.constData(), &item) == 0 && S_ISLNK(item.st_mode) ? ELOOP : error;
        return false;
    }
    removeStale(destination);
    const QByteArray name = stagingPrefix + FileSystem::encodedPath(id);
    if (::mkdirat(folder.get(), name.constData(), mode) != 0)
        return false;
    const QString path = destination + u'/' + QString::fromLatin1(stagingPrefix) + id;
    path_ = path;
    mark_ = path + u'/' + markPrefix + processMark();
    const FileDescriptor mark(
        ::open(FileSystem::encodedPath(mark_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (mark.get() < 0) {
        const int error = errno;
        FileSystem::discardItem(path_);
        path_.clear();
        errno = error;
        return false;
    }
    return true;
}

void StagingFolder::unmark()
{
    if (!mark_.isEmpty())
        ::unlink(FileSystem::encodedPath(mark_).constData());
    mark_.clear();
}

bool StagingFolder::isMark(const QString &name)
{
    return name.startsWith(markPrefix);
}

int StagingFolder::removeStale(const QString &destination)
{
    QStringList stale;
    FolderWalk::Rules rules;
    rules.deepestFolder = 0;
    rules.followRootLink = true;
    rules.namePrefix = stagingPrefix;
    FolderWalk::walk(
        destination, rules,
        [&stale](const FolderWalk::Entry &entry) {
            if (entry.depth == 0)
                return FolderWalk::Step::enter;
            if (entry.isFolder()) {
                // A mark that names no process is not one of ours either.
                const QString mark = markIn(entry.folder, entry.name);
                if (mark.contains(u'.') && !isRunningProcessMark(mark))
                    stale.append(entry.path);
            }
            return FolderWalk::Step::skip;
        },
        [](const QString &, int) {});
    for (const QString &folder : std::as_const(stale)) {
        FileSystem::discardItem(folder);
        // The archive being packed from it, only a regular file of that name.
        const QByteArray archive = FileSystem::encodedPath(folder + QStringLiteral(".zip"));
        struct stat status {};
        if (::lstat(archive.constData(), &status) == 0 && S_ISREG(status.st_mode))
            ::unlink(archive.constData());
    }
    return int(stale.size());
}

QString StagingFolder::writeFailure(const QString &destination, int error)
{
    return QStringLiteral("The export could not be written to \u201C%1\u201D (%2).")
        .arg(FileSystem::displayName(destination), FileSystem::reason(error));
}

void StagingFolder::rememberDestination(UserDefaults &defaults, const QString &destination)
{
    QStringList folders = rememberedDestinations(defaults);
    folders.removeAll(destination);
    folders.prepend(destination);
    QJsonArray list;
    for (const QString &folder : folders.mid(0, rememberedCount))
        list.append(folder);
    defaults.setJson(QString::fromLatin1(destinationsKey), list);
}

QStringList StagingFolder::rememberedDestinations(const UserDefaults &defaults)
{
    QStringList folders;
    const std::optional<QJsonValue> stored = defaults.json(QString::fromLatin1(destinationsKey));
    if (!stored || !stored->isArray())
        return folders;
    for (const QJsonValue &folder : stored->toArray())
        if (folder.isString() && !folder.toString().isEmpty())
            folders.append(folder.toString());
    return folders;
}

int StagingFolder::removeStaleInRemembered(const UserDefaults &defaults)
{
    int removed = 0;
    for (const QString &folder : rememberedDestinations(defaults))
        removed += removeStale(folder);
    return removed;
}
