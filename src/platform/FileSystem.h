#pragma once

// The file-system steps that Qt's classes do not offer, each written once:
// paths in the file system's encoding, whole writes to a descriptor, moves
// that never replace what is already there, atomic durable writes and the
// removal of a staged item.
//
// A file name is any run of bytes; Qt's encodeName and decodeName turn bytes
// that are not UTF-8 into U+FFFD, after which the file cannot be named again.
// Every path of the program therefore goes through encodedPath and
// decodedPath, which keep such bytes: each one becomes the lone surrogate
// U+DC00 + byte in the text and the same byte again on the way back, so a
// path listed from the disk always opens the same file, also after a round
// trip through the catalogue. Qt's file classes must not see such paths.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>
#include <sys/types.h>

namespace FileSystem {

// A path as the file system spells it: UTF-8, with the bytes that
// decodedPath kept as surrogates restored.
QByteArray encodedPath(const QString &path);
// The text of a path as the file system spells it, losing nothing.
QString decodedPath(QByteArrayView bytes);
// Text fit to show: the bytes that are not UTF-8 appear as U+FFFD.
QString displayText(const QString &path);
// The last component of a path, fit to show.
QString displayName(const QString &path);

// The last component of a path, trailing slashes ignored, every byte kept
// (a name to store or to build another path from, not to show).
QString lastComponent(const QString &path);
// The extension of the last component in lower case ("DOCX" → "docx"); empty without a dot.
QString lowerExtension(const QString &path);

// path made absolute (against the current folder) and without "." or ".."
// steps or a trailing slash, on the text alone.
QString absolutePath(const QString &path);

// The path with every symbolic link, "." and ".." resolved; empty when it
// cannot be resolved (a missing item above all). Callers that compare or
// guard with it must treat empty as "no path".
QString canonicalPath(const QString &path);

// The folder for temporary files: $TMPDIR when set, else /tmp; no trailing slash.
QString temporaryFolder();

// Creates a folder and any missing parents with the given mode; an existing
// folder is fine. False on failure with errno set.
bool makeFolders(const QString &path, mode_t mode = 0777);
// The same, and every folder made here gets exactly mode: mkdir, then chmod,
// so that the process's umask changes nothing (private folders stay 0700
// whatever the umask). Folders that already exist keep their permissions.
bool makeFoldersExactly(const QString &path, mode_t mode);

// The folder holding path, on the text alone: "." for a bare name, "/" for
// an item at the top.
QString folderOf(const QString &path);

// makeFolders for callers that report to the user: throws ImportError
// "The folder “<path>” could not be created (<reason>)."
void createFolder(const QString &path);

// The system's text for an errno value.
QString reason(int error);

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

// The one way this program writes a file. A crash at any moment leaves the
// old or the new file, never a torn one: the bytes go to a temporary file
// beside the target ("<name>.XXXXXX"); every write, the sync and the close
// are checked (a full disk may only show at the sync or the close) before the
// temporary file replaces the target, and the folder is synced after. A
// symbolic link at the path is replaced itself, never written through;
// anything else that is not a regular file (a folder, FIFO or device) is
// refused. Throws ImportError "The file “<name>” could not be saved (<the
// system's reason>)."; the file at the path then stays as it was.
void writeAtomically(const QString &path, const QByteArray &bytes);
// The same for callers that word the failure themselves: nothing once the
// file is written, else the system's reason ("No space left on device",
// "Not a regular file").
std::optional<QString> tryWriteAtomically(const QString &path, const QByteArray &bytes);

// Moves a file that could not be read out of the way of the file about to be
// written in its place, under a dated name beside it ("Studies (unreadable
// 2026-01-02 10.00.00).json"), never replacing anything: the user's bytes
// are kept whatever they are. Throws ImportError "The unreadable file
// “<name>” could not be kept aside, so it was not replaced."
void moveAside(const QString &path);

// Stands a full disk in for tests: while one lives, every writeAtomically of
// the process whose file name ends with nameEnding (any, when empty) fails at
// its sync with the error, as a file system does that took the bytes into
// its cache and then found no room for them.
class InjectedWriteFailure
{
public:
    explicit InjectedWriteFailure(int error, QString nameEnding = {});
    ~InjectedWriteFailure();
    InjectedWriteFailure(const InjectedWriteFailure &) = delete;
    InjectedWriteFailure &operator=(const InjectedWriteFailure &) = delete;
};

} // namespace FileSystem
