/*
 * Walks a folder tree depth first with an explicit stack instead of recursion. run() reports the
 * root and enters it; walkLevels() then works on the last Level of the stack until the stack is
 * empty. enter() opens a folder relative to its parent's descriptor, reads its names at once and
 * pushes a level, which leave() pops when the names run out. An Entry only borrows the descriptor
 * in its folder field, so callbacks must not keep or close it.
 */
#include "platform/FolderWalk.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace FolderWalk {
namespace {

// One listed name and its type as the listing gives it (DT_UNKNOWN when it does not).
struct Name {
    QByteArray bytes;
    unsigned char type = DT_UNKNOWN;

    friend bool operator<(const Name &a, const Name &b) { return a.bytes < b.bytes; }
};

// One entered folder: its descriptor, stays open while its entries are walked.
struct Level {
    FileDescriptor fd;
    QByteArray path;
    std::vector<Name> names;
    std::size_t next = 0;
    Entry entry; // the folder itself, for onLeave
};

// The names of a folder that the rules list, sorted; false with errno on failure.
bool listNames(int fd, const Rules &rules, std::vector<Name> &names)
{
    // The copy shares its read position with fd, which itself stays open for the *at calls on the
    // entries.
    const int copy = ::dup(fd); // closedir closes the descriptor it was given
    if (copy < 0)
        return false;
    DIR *listing = ::fdopendir(copy);
    if (!listing) {
        const int error = errno;
        ::close(copy);
        errno = error;
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        const dirent *entry = ::readdir(listing);
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (name[0] == '.' && !rules.hiddenEntries)
            continue;
        // An empty prefix compares zero bytes, which counts as equal, so every name passes.
        if (std::strncmp(name, rules.namePrefix.constData(), std::size_t(rules.namePrefix.size())) != 0)
            continue;
        names.push_back(Name{QByteArray(name), entry->d_type});
    }
    // Saved because closedir may overwrite errno.
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        errno = error;
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

// The type bits of st_mode for a type the listing gave; false for one it did not.
bool typeFromListing(unsigned char type, struct stat &status)
{
    switch (type) {
    case DT_REG:
        status.st_mode = S_IFREG;
        return true;
    case DT_DIR:
        status.st_mode = S_IFDIR;
        return true;
    case DT_LNK:
        status.st_mode = S_IFLNK;
        return true;
    default:
        return false; // unknown, or a kind a status read tells just as well
    }
}

class Walk
{
public:
    Walk(const Rules &rules, const OnEntry &onEntry, const OnError &onError, const OnLeave &onLeave)
        : rules_(rules), onEntry_(onEntry), onError_(onError), onLeave_(onLeave)
    {
    }

    bool run(const QString &root)
    {
        QString rootPath = root;
        // "/data//" becomes "/data", while "/" keeps its one character.
        while (rootPath.size() > 1 && rootPath.endsWith(u'/'))
            rootPath.chop(1);
        Entry entry;
        entry.path = rootPath;
        entry.name = FileSystem::encodedPath(rootPath);
        entry.folder = AT_FDCWD;
        const int flags = rules_.followRootLink ? 0 : AT_SYMLINK_NOFOLLOW;
        if (entry.name.isEmpty() || ::fstatat(AT_FDCWD, entry.name.constData(), &entry.status, flags) != 0) {
            onError_(rootPath, entry.name.isEmpty() ? ENOENT : errno);
            return false;
        }
        const Step step = onEntry_(entry);
        if (step == Step::stop)
            return false;
        if (step == Step::skip || !entry.isFolder())
            return true;
        // Without followRootLink, a root replaced by a link since the status read makes the open
        // fail instead of being followed.
        if (!enter(entry, rules_.followRootLink ? 0 : O_NOFOLLOW)) {
            onError_(rootPath, errno);
            return false;
        }
        return walkLevels();
    }

private:
    const Rules &rules_;
    const OnEntry &onEntry_;
    const OnError &onError_;
    const OnLeave &onLeave_;
    std::vector<Level> levels_;

    // Opens and lists a folder; false with errno when it cannot be listed.
    bool enter(const Entry &folder, int followFlag)
    {
        Level level;
        level.fd = FileDescriptor(
            ::openat(folder.folder, folder.name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | followFlag));
        if (level.fd.get() < 0 || !listNames(level.fd.get(), rules_, level.names))
            return false;
        level.path = levels_.empty() ? folder.name : levels_.back().path + '/' + folder.name;
        level.entry = folder;
        levels_.push_back(std::move(level));
        return true;
    }

    void leave()
    {
        const Entry folder = std::move(levels_.back().entry);
        if (onLeave_) {
            // The folder's own descriptor closes first, its parent's stays open.
            levels_.back().fd = FileDescriptor();
            // folder.folder is still the parent's descriptor (AT_FDCWD for the root), so the
            // callback can act on the emptied folder by name, for instance remove it.
            onLeave_(folder);
        }
        levels_.pop_back();
    }

    bool walkLevels()
    {
        while (!levels_.empty()) {
            // Valid only until enter() or leave() changes the vector, so it is fetched anew each
            // round and not used after either call.
            Level &level = levels_.back();
            if (level.next >= level.names.size()) {
                leave();
                continue;
            }
            Entry entry;
            // The index moves on before the entry is handled, so no continue below can repeat an
            // entry.
            const Name &name = level.names[level.next++];
            entry.name = name.bytes;
            const QByteArray path = level.path + '/' + entry.name;
            entry.path = FileSystem::decodedPath(path);
            entry.folder = level.fd.get();
            // With only the root on the stack this gives 1.
            entry.depth = int(levels_.size());
            // When the listing's type suffices, the other status fields stay zero.
            const bool typed = !rules_.fullStatus && typeFromListing(name.type, entry.status);
            if (!typed && ::fstatat(entry.folder, entry.name.constData(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
                onError_(entry.path, errno);
                continue;
            }
            const Step step = onEntry_(entry);
            // Folders still on the stack get no onLeave after a stop.
            if (step == Step::stop)
                return false;
            if (step == Step::skip || !entry.isFolder())
                continue;
            // With the default of 256, a folder at depth 256 is still listed and one at 257 is
            // not; the latter gets no onLeave.
            if (entry.depth > rules_.deepestFolder) {
                if (rules_.onTooDeep)
                    rules_.onTooDeep(entry);
                else
                    onError_(entry.path, ELOOP);
                continue;
            }
            if (!enter(entry, O_NOFOLLOW)) {
                onError_(entry.path, errno);
                // A folder that could not be listed still gets its onLeave, after the error.
                if (onLeave_)
                    onLeave_(entry);
            }
        }
        return true;
    }
};

} // namespace

bool walk(const QString &root, const Rules &rules, const OnEntry &onEntry, const OnError &onError,
          const OnLeave &onLeave)
{
    return Walk(rules, onEntry, onError, onLeave).run(root);
}

} // namespace FolderWalk
