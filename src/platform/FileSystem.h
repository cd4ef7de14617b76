#pragma once

// The file-system steps that Qt's classes do not offer, each written once:
// paths in the file system's encoding, whole writes to a descriptor, moves
// that never replace what is already there, atomic durable writes and the
// removal of a staged item.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace FileSystem {

// A path as the file system spells it (the user's locale encoding, with
// undecodable bytes kept as they came).
QByteArray encodedPath(const QString &path);

// Writes all count bytes, going on after interruptions and short writes.
// False on failure with errno set (EIO when the system wrote nothing).
bool writeAll(int fd, const void *bytes, std::size_t count);

// Renames from to to, failing with EEXIST when anything exists at to: rename
// alone silently replaces a file or an empty folder. Uses
// renameat2(RENAME_NOREPLACE); where the file system lacks the flag, a file
// moves by linkWithoutReplacing instead (a folder cannot move there). False
// on failure with errno set.
bool renameWithoutReplacing(const QByteArray &from, const QByteArray &to);

// The move of a file for file systems without RENAME_NOREPLACE: a hard link
// under the new name, which refuses an existing target too, then the old
// name removed. False with errno set when the link cannot be made.
bool linkWithoutReplacing(const QByteArray &from, const QByteArray &to);

// renameWithoutReplacing for callers that report to the user: throws
// ImportError "“<name>” could not be moved to “<folder>” (<reason>)."
void moveWithoutReplacing(const QString &from, const QString &to);

// Removes a file or a folder with everything below it, symbolic links as
// links (never their targets); failures are ignored.
void discardItem(const QString &path);

// Makes a finished rename in the folder durable: a new directory entry is
// only on disk once the folder itself has been synced. Best effort.
void syncFolder(const QString &folder);

// A crash at any moment leaves the old or the new file, never a torn one: the
// bytes go to a temporary file beside the target that is synced before it
// replaces the target, and the folder is synced after. Throws ImportError
// "The file “<name>” could not be saved (<reason>)."
void writeAtomically(const QString &path, const QByteArray &bytes);

} // namespace FileSystem
