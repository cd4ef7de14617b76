#include "platform/FileSystem.h"

#include "base/ImportError.h"
#include "platform/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {
namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString saveFailure(const QString &path, const QString &why)
{
    return QStringLiteral("The file \u201C%1\u201D could not be saved (%2).").arg(QFileInfo(path).fileName(), why);
}

} // namespace

QByteArray encodedPath(const QString &path)
{
    return QFile::encodeName(path);
}

bool writeAll(int fd, const void *bytes, std::size_t count)
{
    const auto *next = static_cast<const std::uint8_t *>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd, next, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        next += written;
        count -= std::size_t(written);
    }
    return true;
}

bool linkWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

bool renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only a file system that does not know the flag falls back; any other
    // failure, EEXIST first of all, is the answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    const int unsupported = errno;
    struct stat status {};
    if (::lstat(from.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = unsupported; // a folder has no second name to move by
        return false;
    }
    return linkWithoutReplacing(from, to);
}

void moveWithoutReplacing(const QString &from, const QString &to)
{
    if (renameWithoutReplacing(encodedPath(from), encodedPath(to)))
        return;
    const int error = errno;
    throw ImportError(QStringLiteral("\u201C%1\u201D could not be moved to \u201C%2\u201D (%3).")
                          .arg(QFileInfo(from).fileName(), QFileInfo(to).absolutePath(), reason(error)));
}

void discardItem(const QString &path)
{
    if (path.isEmpty())
        return;
    const QByteArray name = encodedPath(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        return;
    if (S_ISDIR(status.st_mode))
        QDir(path).removeRecursively(); // removes links inside as links, never their targets
    else
        ::unlink(name.constData());
}

void syncFolder(const QString &folder)
{
    const FileDescriptor fd(::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw ImportError(saveFailure(path, out.errorString()));
    if (out.write(bytes) != bytes.size() || !out.flush() || ::fsync(out.handle()) != 0) {
        const QString why = out.errorString().isEmpty() ? reason(errno) : out.errorString();
        out.cancelWriting();
        throw ImportError(saveFailure(path, why));
    }
    if (!out.commit())
        throw ImportError(saveFailure(path, out.errorString()));
    syncFolder(QFileInfo(path).absolutePath());
}

} // namespace FileSystem
