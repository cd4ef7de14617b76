#pragma once

// The one walk over a folder tree, for every caller that lists folders: the
// study import, the database import, disk usage, copying and removing trees,
// and the sweep of leftovers. Depth first, each folder's entries in byte order
// of their names, so the same tree always gives the same order. Paths are
// bytes underneath (FileSystem::decodedPath), so every entry that can be
// listed can be opened again. Below the root, symbolic links are reported but
// never followed, and every folder is entered through its parent's descriptor
// without following a link, so a link swapped in meanwhile cannot lead the
// walk elsewhere. The rules that differ between callers are parameters.

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>

namespace FolderWalk {

struct Entry {
    QString path;        // the root's path, or the root's path + "/" + names below it
    QByteArray name;     // the last component as the file system spells it; the whole path for the root
    int folder = -1;     // descriptor of the folder that holds the entry (AT_FDCWD for the root), for the *at calls
    struct stat status {}; // not following a link (following it for the root when the rules say so)
    int depth = 0;       // 0 for the root, 1 for the root's entries, …

    bool isFolder() const { return S_ISDIR(status.st_mode); }
    bool isRegularFile() const { return S_ISREG(status.st_mode); }
    bool isLink() const { return S_ISLNK(status.st_mode); }
};

// What to do after an entry: list a folder's entries, pass over them, or end the walk.
enum class Step { enter, skip, stop };

struct Rules {
    bool hiddenEntries = true;   // list names that begin with "."
    bool followRootLink = true;  // a root that is a symbolic link stands for its target
    int deepestFolder = 256;     // a folder deeper than this is not listed (see onTooDeep)
    // Below the root, only names that begin with these bytes are listed (all
    // when empty). The others are passed over before they cost a status
    // read, which is what a sweep of a crowded shared folder spends its time on.
    QByteArray namePrefix;
    // False: below the root, an entry whose type the folder listing gives is
    // reported with only that type in status.st_mode, without a status read
    // of its own (one system call per file, which is what a walk over
    // thousands of small files spends its time on). For callers that need
    // nothing but the type and open what they find without following links.
    bool fullStatus = true;
    // Told of each folder deeper than deepestFolder, which is passed over;
    // without it such a folder is reported to onError as ELOOP.
    std::function<void(const Entry &folder)> onTooDeep;
};

using OnEntry = std::function<Step(const Entry &entry)>;
// A failure to read one entry or list one folder (errno value); the walk goes on.
using OnError = std::function<void(const QString &path, int error)>;
// After the entries of a folder that was entered, the folder itself again.
using OnLeave = std::function<void(const Entry &folder)>;

// Reports the root and everything below it to onEntry. Returns false when the
// root cannot be read (also reported to onError) or the walk was stopped.
// Exceptions from the callbacks pass through; the walk then holds nothing.
bool walk(const QString &root, const Rules &rules, const OnEntry &onEntry, const OnError &onError,
          const OnLeave &onLeave = {});

} // namespace FolderWalk
