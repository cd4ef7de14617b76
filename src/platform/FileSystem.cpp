/*
 * Turns path text into the bytes that system calls take and back, and builds folder creation,
 * moves, removal and whole-file writes on those calls. A path goes through encodedPath on its way
 * to the system, and what the system answers comes back through decodedPath. The low-level steps
 * report failure by their return value and errno, which has to be read before another call can
 * change it; the functions meant for user-facing callers turn it into an ImportError. The state
 * shared between threads is the injected write failure, kept behind its own mutex and consulted by
 * tryWriteAtomically.
 */
#include "platform/FileSystem.h"

#include "base/ImportError.h"
#include "platform/FileDescriptor.h"
#include "platform/FolderWalk.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {
namespace {

// Bytes 0x80 to 0xFF land on U+DC80 to U+DCFF. Well-formed UTF-8 never decodes to a lone
// surrogate, so an escaped byte cannot be mistaken for a real character.
constexpr char16_t escapedByteBase = 0xDC00;

QString saveFailure(const QString &path, const QString &why)
{
    return QStringLiteral("The file \u201C%1\u201D could not be saved (%2).").arg(displayName(path), why);
}

// The length of the well-formed UTF-8 sequence at bytes[i] (no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
int sequenceLength(QByteArrayView bytes, qsizetype i)
{
    // Read as unsigned: where char is signed, bytes from 0x80 up would compare as negative
    // numbers.
    const auto at = [&](qsizetype k) { return std::uint8_t(bytes[k]); };
    const std::uint8_t lead = at(i);
    int length = 0;
    std::uint8_t low = 0x80, high = 0xBF; // bounds of the second byte
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2. A continuation
    // byte (80 to BF) in lead position falls through to the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would give a
        // surrogate (ED A0 80 would be U+D800), which must stay free for escaped bytes.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs 90 or more here to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Rejects a sequence cut off by the end of the bytes, and keeps the reads below inside the
    // view.
    if (bytes.size() - i < length)
        return 0;
    if (at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (int k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return length;
}

// Each continuation byte carries six bits and the lead byte the rest: U+20AC becomes E2 82 AC.
void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// The process's file-creation mask, read without changing it: umask() can
// only be read by setting it, which would race with other threads.
mode_t creationMask()
{
    const FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    const ssize_t count = status.get() < 0 ? -1 : ::read(status.get(), text, sizeof text - 1);
    if (count > 0) {
        text[count] = '\0';
        // The mask is printed in octal, hence base 8; strtoul skips the white space after the
        // colon.
        if (const char *line = std::strstr(text, "Umask:"))
            return mode_t(std::strtoul(line + 6, nullptr, 8) & 0777);
    }
    // Used when the status could not be read or has no such line; a new file then gets 0644 (0666
    // without 022).
    return 022;
}

// The failure a test put in place of the disk's, with the file names it hits.
struct Injection {
    std::mutex lock;
    int error = 0;
    QString nameEnding;
};

Injection &injection()
{
    static Injection shared;
    return shared;
}

// The error injected for a write of path, or 0.
int injectedFailure(const QString &path)
{
    Injection &shared = injection();
    const std::lock_guard guard(shared.lock);
    if (shared.error == 0 || !path.endsWith(shared.nameEnding))
        return 0;
    return shared.error;
}

} // namespace

QByteArray encodedPath(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // Pairs are tested before escaped bytes because the low half of a real pair can lie in the
        // escape range: U+1F480 is D83D DC80, and its second unit must not become the byte 80.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (unit >= escapedByteBase + 0x80 && unit <= escapedByteBase + 0xFF) {
            out.append(char(unit - escapedByteBase));
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(out, 0xFFFD); // no byte was ever decoded to it
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

QString decodedPath(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = std::uint8_t(bytes[i]);
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++i;
            continue;
        }
        const int length = sequenceLength(bytes, i);
        if (length == 0) {
            // Just this byte is escaped and decoding resumes at the next one, so a bad byte never
            // swallows valid text after it: in E9 2E the E9 becomes U+DCE9 and the 2E is read as a
            // dot.
            text.append(QChar(char16_t(escapedByteBase + lead)));
            ++i;
            continue;
        }
        text.append(QString::fromUtf8(bytes.sliced(i, length)));
        i += length;
    }
    return text;
}

QString displayText(const QString &path)
{
    QString text = path;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // A valid pair is stepped over whole; looked at singly, both halves would be replaced.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(unit))
            text[i] = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

QString displayName(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    // For "/" the text after the last slash would be empty, so the root is shown as itself;
    // lastComponent returns an empty name there.
    return displayText(slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1));
}

QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString lowerExtension(const QString &path)
{
    const QString name = lastComponent(path);
    // Searching the last component alone keeps a dot in a folder name out of it. "a.tar.gz" gives
    // "gz", and ".profile" gives "profile".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString absolutePath(const QString &path)
{
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    // With a null buffer getcwd allocates one of the needed size, which is freed below. If the
    // current folder cannot be told, the path is taken from the root.
    char *current = ::getcwd(nullptr, 0);
    const QString folder = current ? decodedPath(current) : QStringLiteral("/");
    std::free(current);
    return QDir::cleanPath(folder + u'/' + path);
}

QString canonicalPath(const QString &path)
{
    const QByteArray encoded = encodedPath(path);
    if (encoded.isEmpty())
        return {};
    char *resolved = ::realpath(encoded.constData(), nullptr);
    if (!resolved)
        return {};
    const QString text = decodedPath(resolved);
    std::free(resolved);
    return text;
}

QString temporaryFolder()
{
    QByteArray folder = qgetenv("TMPDIR");
    // A relative TMPDIR is passed over, as its meaning would change with the current folder.
    if (folder.isEmpty() || !folder.startsWith('/'))
        folder = QByteArrayLiteral("/tmp");
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return decodedPath(folder);
}

namespace {

bool createFolders(const QString &path, mode_t mode, bool exactly)
{
    const QByteArray encoded = encodedPath(path);
    if (encoded.isEmpty()) {
        // Set by hand because no system call has failed here, yet callers read errno after a false
        // result.
        errno = ENOENT;
        return false;
    }
    struct stat status {};
    if (::stat(encoded.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    // Each missing component from the top down; a folder made meanwhile by
    // someone else counts as made (and keeps the permissions it was given).
    for (qsizetype slash = encoded.indexOf('/', 1);; slash = encoded.indexOf('/', slash + 1)) {
        // For "/a/b" the prefixes are "/a" and then "/a/b"; the search starts at 1 to pass over
        // the root slash, and a negative slash marks the last round.
        const QByteArray prefix = slash < 0 ? encoded : encoded.left(slash);
        if (!prefix.isEmpty()) {
            if (::mkdir(prefix.constData(), mode) == 0) {
                if (exactly && ::chmod(prefix.constData(), mode) != 0)
                    return false;
            } else if (errno != EEXIST) {
                return false;
            }
        }
        if (slash < 0)
            break;
    }
    // mkdir also answers EEXIST when a file has the name, so only this second look tells whether a
    // folder is really there.
    if (::stat(encoded.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    errno = ENOTDIR;
    return false;
}

} // namespace

bool makeFolders(const QString &path, mode_t mode)
{
    return createFolders(path, mode, false);
}

bool makeFoldersExactly(const QString &path, mode_t mode)
{
    return createFolders(path, mode, true);
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

void createFolder(const QString &path)
{
    if (makeFolders(path))
        return;
    // Taken before the message is built, since that work may change errno.
    const int error = errno;
    throw ImportError(QStringLiteral("The folder \u201C%1\u201D could not be created (%2).")
                          .arg(displayText(path), reason(error)));
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const void *bytes, std::size_t count)
{
    const auto *next = static_cast<const std::uint8_t *>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd, next, count);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno and would loop forever if retried, so it ends here
        // as a failure.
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
    // The lstat below may overwrite errno, and the caller is to see why the rename failed.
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
                          .arg(displayName(from), displayText(folderOf(to)), reason(error)));
}

void discardItem(const QString &path)
{
    if (path.isEmpty())
        return;
    // Depth first, each folder emptied before it goes; the walk reaches every
    // entry through its own folder's descriptor and never follows a link, so
    // a link (or one swapped in meanwhile) is removed as a link.
    FolderWalk::Rules rules;
    rules.followRootLink = false;
    rules.deepestFolder = 4096;
    FolderWalk::walk(
        path, rules,
        [](const FolderWalk::Entry &entry) {
            // Results are ignored and the walk goes on. An entry that cannot be removed leaves its
            // folder non-empty, so removing that folder fails too and it stays.
            if (!entry.isFolder())
                ::unlinkat(entry.folder, entry.name.constData(), 0);
            return FolderWalk::Step::enter;
        },
        [](const QString &, int) {},
        [](const FolderWalk::Entry &entry) { ::unlinkat(entry.folder, entry.name.constData(), AT_REMOVEDIR); });
}

void syncFolder(const QString &folder)
{
    const FileDescriptor fd(::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// The target is untouched until the rename: permissions, bytes, sync and close all concern the
// temporary file, and a failure in any of them removes that file and returns the reason.
std::optional<QString> tryWriteAtomically(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = encodedPath(path);
    // A folder, FIFO or device in the file's place is not the file: it is
    // left alone. The new file keeps the permissions of the one it replaces;
    // a new one gets those the process would give any file it creates.
    struct stat existing {};
    // lstat looks at the link itself, so a link to a folder or device is still accepted and
    // replaced.
    const bool present = ::lstat(target.constData(), &existing) == 0;
    if (present && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return QStringLiteral("Not a regular file");
    // An existing 0640 file stays 0640; a new one under umask 022 gets 0644. A link also gets the
    // new-file mode, as its own bits are not those of a file.
    const mode_t mode = present && S_ISREG(existing.st_mode) ? existing.st_mode & 07777 : 0666 & ~creationMask();

    // Placed beside the target because rename cannot cross file systems. mkostemp fills in the X's
    // in this buffer, so it holds the real name afterwards.
    QByteArray temporary = target + QByteArrayLiteral(".XXXXXX");
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0)
        return reason(errno);
    // Takes the error as an argument so that errno is read before the unlink can change it.
    const auto fail = [&](int error) {
        ::unlink(temporary.constData());
        return std::optional<QString>(reason(error));
    };
    // mkostemp creates the file for its owner alone, and fchmod, unlike creation, is not subject
    // to the umask.
    if (::fchmod(file.get(), mode) != 0 || !writeAll(file.get(), bytes.constData(), std::size_t(bytes.size())))
        return fail(errno);
    if (const int injected = injectedFailure(path))
        return fail(injected);
    // Must come before the rename; otherwise a crash could leave the target's name on a file whose
    // bytes never reached the disk.
    if (::fsync(file.get()) != 0)
        return fail(errno);
    // close gives up the descriptor even when it fails, so the destructor does not close the
    // number a second time.
    if (file.close() != 0)
        return fail(errno);
    // rename replaces whatever is at the target, a symbolic link as itself.
    if (::rename(temporary.constData(), target.constData()) != 0)
        return fail(errno);
    // The new file is already in place, so a failure to sync the folder is not reported.
    syncFolder(folderOf(decodedPath(target)));
    return std::nullopt;
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    if (const std::optional<QString> failure = tryWriteAtomically(path, bytes))
        throw ImportError(saveFailure(path, *failure));
}

void moveAside(const QString &path)
{
    const QString name = lastComponent(path);
    // A dot at the very start belongs to the name: ".profile" keeps no suffix, while "a.tar.gz"
    // splits into "a.tar" and ".gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    const QByteArray from = encodedPath(path);
    // The stamp is only exact to the second, so a name may be taken; further attempts add a
    // number, from " 2" up to " 100".
    for (int attempt = 1; attempt <= 100; ++attempt) {
        QString aside = base + QStringLiteral(" (unreadable ") + stamp;
        if (attempt > 1)
            aside += u' ' + QString::number(attempt);
        aside += u')' + suffix;
        const QByteArray to = encodedPath(folderOf(path) + u'/' + aside);
        if (renameWithoutReplacing(from, to)) {
            syncFolder(folderOf(path));
            return;
        }
        if (errno == ENOENT)
            return; // gone meanwhile: nothing left to keep
        // Only a taken name is worth another try; any other failure would meet the next name as
        // well.
        if (errno != EEXIST)
            break;
    }
    throw ImportError(
        QStringLiteral("The unreadable file \u201C%1\u201D could not be kept aside, so it was not replaced.")
            .arg(displayName(path)));
}

InjectedWriteFailure::InjectedWriteFailure(int error, QString nameEnding)
{
    // There is one slot for the process: a second living object overwrites the first one's
    // failure, and whichever is destroyed first clears it for both.
    Injection &shared = injection();
    const std::lock_guard guard(shared.lock);
    shared.error = error;
    shared.nameEnding = std::move(nameEnding);
}

InjectedWriteFailure::~InjectedWriteFailure()
{
    Injection &shared = injection();
    const std::lock_guard guard(shared.lock);
    shared.error = 0;
    shared.nameEnding.clear();
}

} // namespace FileSystem
