/*
 * Copies a file, link or folder tree by walking the source and recreating each entry under the
 * target path as the walk reaches it. Copying into place does this under a hidden sibling name and
 * then renames it, while moving tries a plain rename first and copies only when the two paths lie
 * on different file systems. Failures leave as ImportError, and a requested stop leaves as an
 * exception too, so cleanup of partial copies hangs on the catch block in copyIntoPlace; copy
 * itself removes nothing.
 */
#include "platform/ItemCopy.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/RegularFile.h"

#include <QUuid>

#include <array>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ItemCopy {
namespace {

// Deep enough for any real folder; a deeper tree is not copied further
// rather than holding a descriptor for every level.
constexpr int deepestFolder = 256;

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw ImportError(
        QStringLiteral("\u201C%1\u201D could not be copied (%2).").arg(FileSystem::displayName(path), reason));
}

// Callers pass errno straight in, so nothing that could change it may run between the failed call
// and this one.
[[noreturn]] void fail(const QString &path, int error)
{
    fail(path, FileSystem::reason(error));
}


// Copies one regular file, reached through its folder's descriptor, to a new
// file at to. The source is opened without blocking, so a FIFO swapped in
// since the listing is never waited on: below the root it is left out like
// any other special file, as the root it is refused. Failures name it shown.
void copyFile(const FolderWalk::Entry &entry, bool followLink, const QByteArray &to, const std::stop_token &stop,
              const QString &shown)
{
    const bool isRoot = entry.depth == 0;
    const int noFollow = followLink ? 0 : O_NOFOLLOW;
    // Opening relative to the folder's descriptor keeps the file tied to the folder being walked,
    // even if a parent path is renamed meanwhile. With O_NOFOLLOW, a link put in the file's place
    // makes the open fail instead of being followed.
    FileDescriptor source(::openat(entry.folder, entry.name.constData(), O_RDONLY | noFollow | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (source.get() < 0 || ::fstat(source.get(), &status) != 0)
        fail(shown, errno);
    // The type is taken from the open descriptor, not from the listing, so what is checked here is
    // what is read below.
    if (!S_ISREG(status.st_mode)) {
        if (isRoot)
            fail(shown, RegularFile::reason(RegularFile::notRegular));
        return;
    }
    // O_EXCL makes an existing item fail with EEXIST. The mask keeps only the nine permission
    // bits: a source of mode 04755 is created as 0755, without set-user-ID.
    FileDescriptor target(
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, status.st_mode & 0777));
    if (target.get() < 0)
        fail(shown, errno);
    // The mode given to open is narrowed by the umask; the copy keeps the source's bits.
    if (::fchmod(target.get(), status.st_mode & 0777) != 0)
        fail(shown, errno);
    std::vector<char> chunk(std::size_t(1) << 20);
    for (;;) {
        throwIfStopped(stop);
        const ssize_t got = ::read(source.get(), chunk.data(), chunk.size());
        // An interrupted read goes back through the stop check before it is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(shown, errno);
        if (got == 0)
            break;
        if (!FileSystem::writeAll(target.get(), chunk.data(), std::size_t(got)))
            fail(shown, errno);
    }
    // Closed by hand because some file systems report a failed write only at close; leaving it to
    // the destructor would lose that error.
    if (target.close() != 0)
        fail(shown, errno);
}

void copyLink(const FolderWalk::Entry &entry, const QByteArray &to, const QString &shown)
{
    // readlinkat writes no terminator. The zeroed array and the byte held back from its size
    // supply the one symlink needs.
    std::array<char, 4096> link{};
    const ssize_t length = ::readlinkat(entry.folder, entry.name.constData(), link.data(), link.size() - 1);
    if (length < 0 || ::symlink(link.data(), to.constData()) != 0)
        fail(shown, errno);
}

} // namespace

void copy(const QString &from, const QString &to, const Rules &rules)
{
    const QByteArray target = FileSystem::encodedPath(to);
    QString root = from;
    // The root's length is cut from the front of entry paths below, so trailing slashes must go
    // first or the remainder would lose its leading slash.
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    const QByteArray source = FileSystem::encodedPath(root);
    const auto shown = [&](const QString &path) {
        return rules.shownAs.isEmpty() ? path : rules.shownAs + path.mid(root.size());
    };
    FolderWalk::Rules walking;
    walking.followRootLink = rules.followRootLink;
    walking.deepestFolder = deepestFolder;
    FolderWalk::walk(
        root, walking,
        [&](const FolderWalk::Entry &entry) {
            throwIfStopped(rules.stop);
            const bool isRoot = entry.depth == 0;
            // With source /a/b and target /x/y, the entry /a/b/c/d gives the remainder /c/d and is
            // created at /x/y/c/d.
            const QByteArray at = isRoot ? target : target + FileSystem::encodedPath(entry.path).mid(source.size());
            if (entry.isLink()) {
                copyLink(entry, at, shown(entry.path));
            } else if (entry.isRegularFile()) {
                copyFile(entry, isRoot && rules.followRootLink, at, rules.stop, shown(entry.path));
            } else if (entry.isFolder()) {
                // The folder is made before the walk enters it, so its entries have somewhere to
                // go.
                if (::mkdir(at.constData(), 0777) != 0)
                    fail(shown(entry.path), errno);
                return FolderWalk::Step::enter;
            } else if (isRoot) {
                fail(shown(entry.path), RegularFile::reason(RegularFile::notRegular));
            }
            // Reached after files and links, and for special files below the root, which are
            // passed over without a failure.
            return FolderWalk::Step::skip;
        },
        [&](const QString &path, int error) { fail(shown(path), error); });
}

void copyIntoPlace(const QString &from, const QString &to, const Rules &rules)
{
    // The hidden name lies in the same folder as the final one, so the rename need not cross file
    // systems.
    const QString hidden = FileSystem::folderOf(to) + QStringLiteral("/.copying-") + uuidText(QUuid::createUuid());
    try {
        copy(from, hidden, rules);
        if (!FileSystem::renameWithoutReplacing(FileSystem::encodedPath(hidden), FileSystem::encodedPath(to)))
            fail(rules.shownAs.isEmpty() ? from : rules.shownAs, errno);
    } catch (...) {
        FileSystem::discardItem(hidden);
        throw;
    }
}

void moveIntoPlace(const QString &from, const QString &to, std::stop_token stop)
{
    if (FileSystem::renameWithoutReplacing(FileSystem::encodedPath(from), FileSystem::encodedPath(to)))
        return;
    // Only EXDEV leads to a copy. Other errors, such as an existing target, would not be cured by
    // one.
    if (errno != EXDEV)
        fail(to, errno);
    Rules rules;
    rules.stop = stop;
    rules.shownAs = to;
    copyIntoPlace(from, to, rules);
    // Reached only once the whole copy carries its final name; a failure or stop before that
    // throws and leaves the original in place.
    FileSystem::discardItem(from);
}

} // namespace ItemCopy
