/*
 * Keeps settings as text in memory and saves them to an INI file shared with other programs. Typed
 * setters turn a value into text and pass it to change(), which notes the old value, updates the
 * entries and schedules a delayed write; typed getters parse what text() finds. The timer, sync(),
 * the destructor and useFileForStandard() all write through writeWaiting(), which calls
 * storeChanges() to merge with the file on disk and replace it, and rolls the entries back on
 * failure. The store's mutex is held throughout, and the lock file is taken inside it.
 */
#include "platform/UserDefaults.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/IniFormat.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

#include <sys/stat.h>

// The file behind a store: its entries as this process knows them (by
// escaped key, the changes waiting for a write included), how the file was
// when it was last read or written, and for each key changed since then its
// value before, to undo the change when the write fails.
struct UserDefaultsFile {
    // Guards every field below. It stays held during a write, the wait for the lock file included,
    // so getters on other threads can block that long.
    std::mutex lock;
    QString path;
    IniFormat::Entries entries;
    // An empty value means the key did not exist before. The keys also tell writtenBase() which
    // entries were changed here and must win over those on disk.
    std::map<QString, std::optional<QString>> before;
    // Empty when no regular file was found, so that a file appearing later counts as changed and
    // is read before a write.
    std::optional<RegularFile::Identity> seen;
    // What stands at the path could not be read: it is kept aside before the
    // first write takes its place.
    bool unreadable = false;
    // Set when a file is opened; a later successful write does not clear it.
    std::optional<QString> notice;
    // True from the first change until the timer fires, so later changes join the same write.
    bool writeScheduled = false;
};

namespace {

// Changes made together (a drag of a window or a divider) go out in one write.
constexpr std::chrono::milliseconds writeDelay{500};
// Another program saving its settings takes a few milliseconds.
constexpr std::chrono::milliseconds lockWait{5000};

// Guards the two variables below. Where a store's own lock is needed too, this one is taken first;
// keep that order to avoid a deadlock.
std::mutex standardLock;
QString standardFileOverride;
std::unique_ptr<UserDefaults> standardStore;

// Must fill the fields as RegularFile::identity() does, because writtenBase() compares the two. A
// file replaced by a rename shows in its inode, one rewritten in place in its size or modification
// time.
RegularFile::Identity identityOf(const struct stat &status)
{
    return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::uint64_t(std::max<off_t>(status.st_size, 0)),
            std::int64_t(status.st_mtim.tv_sec), std::int64_t(status.st_mtim.tv_nsec)};
}

QString quotedName(const QString &path)
{
    return QStringLiteral("\u201C%1\u201D").arg(FileSystem::displayName(path));
}

// What reading the file found.
struct Reading {
    enum class Outcome { absent, read, unreadable, notAFile };
    Outcome outcome = Outcome::absent;
    IniFormat::Entries entries;
    RegularFile::Identity identity;
    QString reason;
};

// A file that could not even be opened has no identity to give. The blank one does no harm, since
// the unreadable flag makes writtenBase() read again whatever the identity says.
Reading unreadable(const QString &reason, const RegularFile::Identity &identity = {})
{
    return {Reading::Outcome::unreadable, {}, identity, reason};
}

Reading readFile(const QString &path)
{
    int error = 0;
    const RegularFile file = RegularFile::open(path, RegularFile::Links::refuse, error);
    if (!file.isOpen()) {
        // Nothing there is the normal first start, not a failure: the default Reading says absent,
        // with no entries.
        if (error == ENOENT)
            return {};
        if (error == RegularFile::notRegular)
            return {Reading::Outcome::notAFile, {}, {}, RegularFile::reason(error)};
        return unreadable(RegularFile::reason(error));
    }
    if (file.size() > UserDefaults::largestFile)
        return unreadable(RegularFile::reason(RegularFile::tooLarge), file.identity());
    const std::optional<SharedBytes> bytes = file.readRest(0, UserDefaults::largestFile);
    if (!bytes)
        return unreadable(FileSystem::reason(errno), file.identity());
    // The file can grow between the size check and the read, so the bytes that arrived are
    // measured as well.
    if (bytes->size() > UserDefaults::largestFile)
        return unreadable(RegularFile::reason(RegularFile::tooLarge), file.identity());
    std::optional<IniFormat::Entries> entries =
        IniFormat::decode(QByteArrayView(reinterpret_cast<const char *>(bytes->data()), qsizetype(bytes->size())));
    if (!entries)
        return unreadable(QStringLiteral("Not a settings file"), file.identity());
    return {Reading::Outcome::read, std::move(*entries), file.identity(), {}};
}

// lstat() looks at the link itself, where stat() would follow it. The answer only chooses the
// wording of the notice; a path that cannot be examined counts as no link.
bool isLink(const QString &path)
{
    struct stat status {};
    return ::lstat(FileSystem::encodedPath(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The notice of a file that was not read, naming it and saying what follows.
std::optional<QString> noticeOf(const Reading &reading, const QString &path)
{
    const QString file = QStringLiteral("The preferences file \u201C%1\u201D").arg(FileSystem::displayText(path));
    switch (reading.outcome) {
    case Reading::Outcome::notAFile:
        return file + (isLink(path) ? QStringLiteral(" is a symbolic link") : QStringLiteral(" is not a regular file"))
             + QStringLiteral(": it is left as it is, the settings start at their defaults, and changes to them "
                              "cannot be saved.");
    case Reading::Outcome::unreadable:
        return file + QStringLiteral(" could not be read (%1): the settings start at their defaults, and the file is "
                                     "kept aside when a setting is saved.")
                          .arg(reading.reason);
    // An absent file and one that was read need no notice.
    default:
        return std::nullopt;
    }
}

// Replaces all that is known with what stands at the path. Changes still waiting are dropped, so a
// caller that wants them kept runs writeWaiting() first. writeScheduled is left alone: a timer
// already running finds whatever waits by then, or nothing.
void openFile(UserDefaultsFile &file, const QString &path)
{
    file.path = path;
    file.before.clear();
    const Reading reading = readFile(path);
    file.entries = reading.entries;
    file.unreadable = reading.outcome == Reading::Outcome::unreadable;
    file.seen = reading.outcome == Reading::Outcome::read || file.unreadable
                    ? std::optional<RegularFile::Identity>(reading.identity)
                    : std::nullopt;
    file.notice = noticeOf(reading, path);
}

// The entries the write starts from: those on disk when another program
// changed the file since this one last saw it, else those known here. Sets
// aside a file that cannot be read. A reason when nothing may be written.
std::optional<QString> writtenBase(UserDefaultsFile &file, IniFormat::Entries &base)
{
    base = file.entries;
    struct stat status {};
    // With no file there, the write starts from all entries known here, so a file deleted
    // meanwhile comes back complete. Any other error refuses the write.
    if (::lstat(FileSystem::encodedPath(file.path).constData(), &status) != 0)
        return errno == ENOENT ? std::nullopt : std::optional<QString>(FileSystem::reason(errno));
    // Renaming the new file into place would replace the link itself, so the write is refused.
    if (S_ISLNK(status.st_mode))
        return quotedName(file.path) + QStringLiteral(" is a symbolic link");
    if (!S_ISREG(status.st_mode))
        return quotedName(file.path) + QStringLiteral(" is not a regular file");
    // Same identity as last seen: the known entries already include all that is on disk, and
    // reading again is spared. An empty identity never matches.
    if (!file.unreadable && file.seen == identityOf(status))
        return std::nullopt;
    // Read even if it was unreadable before, since another program may have repaired it. The path
    // can also have changed since lstat(), hence the second check for something that is not a
    // file.
    const Reading disk = readFile(file.path);
    if (disk.outcome == Reading::Outcome::notAFile)
        return quotedName(file.path) + QStringLiteral(" is not a regular file");
    if (disk.outcome == Reading::Outcome::read) {
        base = disk.entries;
        // Only keys changed here are laid over the disk's entries. If both sides began with a=1
        // and b=2, the disk now has a=5 and b was set to 3 here, the result is a=5 and b=3. A key
        // removed here is removed from the result too.
        for (const auto &[key, previous] : file.before) {
            const auto now = file.entries.find(key);
            if (now == file.entries.end())
                base.erase(key);
            else
                base[key] = now->second;
        }
        return std::nullopt;
    }
    // The old file is moved away, not overwritten, and the write goes on from the entries known
    // here. If moving fails, its message becomes the reason and nothing is written.
    if (disk.outcome == Reading::Outcome::unreadable) {
        try {
            FileSystem::moveAside(file.path);
        } catch (const ImportError &failure) {
            return failure.message;
        }
    }
    return std::nullopt;
}

// Order matters: the folder must exist before the lock file can be made in it, and the lock must
// be held before the disk is read, or another program could save between the merge and the write
// and lose its keys. Until the write has succeeded the entries stay as they were, which lets
// writeWaiting() undo by key.
std::optional<QString> storeChanges(UserDefaultsFile &file)
{
    if (!FileSystem::makeFolders(FileSystem::folderOf(file.path)))
        return FileSystem::reason(errno);
    FileLock lock(file.path + QStringLiteral(".lock"));
    // EWOULDBLOCK means the wait ran out while another program held the lock; other errors come
    // from the system.
    if (!lock.lock(lockWait))
        return errno == EWOULDBLOCK ? QStringLiteral("another program is saving its settings")
                                    : FileSystem::reason(errno);
    IniFormat::Entries next;
    if (const std::optional<QString> refused = writtenBase(file, next))
        return refused;
    if (const std::optional<QString> failure = FileSystem::tryWriteAtomically(file.path, IniFormat::encode(next)))
        return failure;
    // From here on, keys that another program wrote are visible to the getters as well.
    file.entries = std::move(next);
    struct stat status {};
    // Taken while the lock is still held, so that a later save by another program is not mistaken
    // for this one. If it fails, the next write simply reads the file again.
    file.seen = ::lstat(FileSystem::encodedPath(file.path).constData(), &status) == 0
                    ? std::optional<RegularFile::Identity>(identityOf(status))
                    : std::nullopt;
    file.unreadable = false;
    return std::nullopt;
}

// Writes what waits; a failure undoes it. The file's lock is held.
std::optional<QString> writeWaiting(UserDefaultsFile &file)
{
    // Without changes the disk is not touched, and sync() reports success.
    if (file.before.empty())
        return std::nullopt;
    const std::optional<QString> failure = storeChanges(file);
    if (failure) {
        // Each key returns to its value before the first unsaved change; a key that was new
        // disappears.
        for (const auto &[key, previous] : file.before) {
            if (previous)
                file.entries[key] = *previous;
            else
                file.entries.erase(key);
        }
    }
    // Cleared in both cases: the changes are now either in the file or undone, so a failed write
    // is not tried again.
    file.before.clear();
    return failure;
}

// A write soon, on the application's thread; none without an application
// (then sync() or the end of the store writes).
void scheduleWrite(const std::shared_ptr<UserDefaultsFile> &file)
{
    // Called with the store's lock held. change() may run on a thread without an event loop, where
    // a timer would never fire, so the call is queued to the application's thread and the timer
    // starts there.
    QCoreApplication *application = QCoreApplication::instance();
    if (file->writeScheduled || !application)
        return;
    file->writeScheduled = true;
    // A weak reference, so a waiting timer does not keep a closed store's file alive; the
    // destructor has written the changes by then.
    const std::weak_ptr<UserDefaultsFile> weak = file;
    QMetaObject::invokeMethod(
        application,
        [weak] {
            QTimer::singleShot(writeDelay, QCoreApplication::instance(), [weak] {
                const std::shared_ptr<UserDefaultsFile> due = weak.lock();
                if (!due)
                    return;
                // Declared after the shared pointer and so destroyed before it: the mutex is
                // unlocked before the last reference to it can go.
                const std::lock_guard guard(due->lock);
                due->writeScheduled = false;
                writeWaiting(*due);
            });
        },
        Qt::QueuedConnection);
}

// Looks through arrays and objects at any depth. JSON has no form for infinity or NaN, and Qt
// would write null in their place.
bool isFiniteJson(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            if (!isFiniteJson(element))
                return false;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!isFiniteJson(it.value()))
                return false;
    }
    return true;
}

int hexDigit(QChar c)
{
    return hexDigitValue(c.unicode());
}

} // namespace

UserDefaults::UserDefaults(const QString &iniFile) : file_(std::make_shared<UserDefaultsFile>())
{
    const std::lock_guard guard(file_->lock);
    openFile(*file_, iniFile);
}

UserDefaults::~UserDefaults()
{
    const std::lock_guard guard(file_->lock);
    writeWaiting(*file_);
}

QString UserDefaults::standardFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
         + QStringLiteral("/Tarnwell/Tarnwell.ini");
}

UserDefaults &UserDefaults::standard()
{
    const std::lock_guard guard(standardLock);
    if (!standardStore)
        standardStore = std::make_unique<UserDefaults>(standardFileOverride.isEmpty() ? standardFile()
                                                                                      : standardFileOverride);
    return *standardStore;
}

// Before the first standard() call this only sets the path. Afterwards the waiting changes go to
// the old file first, because openFile() forgets them.
void UserDefaults::useFileForStandard(const QString &iniFile)
{
    const std::lock_guard guard(standardLock);
    standardFileOverride = iniFile;
    if (!standardStore)
        return;
    // Holders of the reference keep it; only the file behind it changes.
    const std::lock_guard storeGuard(standardStore->file_->lock);
    writeWaiting(*standardStore->file_);
    openFile(*standardStore->file_, iniFile);
}

QString UserDefaults::fileName() const
{
    const std::lock_guard guard(file_->lock);
    return file_->path;
}

std::optional<QString> UserDefaults::notice() const
{
    const std::lock_guard guard(file_->lock);
    return file_->notice;
}

// The percent sign is escaped too, so that a key already holding "%2F" differs from one holding
// "/". For example, "a/b%" becomes "a%2Fb%25".
QString UserDefaults::escapeKey(const QString &key)
{
    QString escaped;
    escaped.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'%')
            escaped += QStringLiteral("%25");
        else if (c == u'/')
            escaped += QStringLiteral("%2F");
        else if (c == u'\\')
            escaped += QStringLiteral("%5C");
        else
            escaped += c;
    }
    return escaped;
}

// Decodes any percent sign followed by two hex digits, not just the three that escapeKey() writes.
// One without them stays as it is: "a%2Fb" gives "a/b", while "50%" is unchanged.
QString UserDefaults::unescapeKey(const QString &key)
{
    QString plain;
    plain.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key[i] == u'%' && i + 2 < key.size() && hexDigit(key[i + 1]) >= 0
            && hexDigit(key[i + 2]) >= 0) {
            plain += QChar(char16_t(hexDigit(key[i + 1]) * 16 + hexDigit(key[i + 2])));
            i += 2;
        } else {
            plain += key[i];
        }
    }
    return plain;
}

bool UserDefaults::contains(const QString &key) const
{
    return text(key).has_value();
}

void UserDefaults::remove(const QString &key)
{
    change(key, std::nullopt);
}

QStringList UserDefaults::keys(const QString &prefix) const
{
    QStringList found;
    const std::lock_guard guard(file_->lock);
    for (const auto &[escaped, value] : file_->entries) {
        const QString key = unescapeKey(escaped);
        // Compared after unescaping, so a prefix may itself contain "/".
        if (key.startsWith(prefix))
            found.append(key);
    }
    return found;
}

// The one lookup behind all getters. It sees changes that still wait to be written. An empty key
// is never found, just as change() never stores one.
std::optional<QString> UserDefaults::text(const QString &key) const
{
    if (key.isEmpty())
        return std::nullopt;
    const std::lock_guard guard(file_->lock);
    const auto found = file_->entries.find(escapeKey(key));
    if (found == file_->entries.end())
        return std::nullopt;
    return found->second;
}

// The one way in for setters and remove(); an empty value removes the key.
void UserDefaults::change(const QString &key, const std::optional<QString> &value)
{
    if (key.isEmpty())
        return;
    const QString escaped = escapeKey(key);
    const std::lock_guard guard(file_->lock);
    IniFormat::Entries &entries = file_->entries;
    const auto found = entries.find(escaped);
    // Stored again even when unchanged: a change the user made is written.
    if (!file_->before.contains(escaped))
        file_->before[escaped] = found == entries.end() ? std::nullopt : std::optional<QString>(found->second);
    if (value)
        entries[escaped] = *value;
    else if (found != entries.end())
        entries.erase(found);
    scheduleWrite(file_);
}

std::optional<QString> UserDefaults::sync()
{
    const std::lock_guard guard(file_->lock);
    return writeWaiting(*file_);
}

QString UserDefaults::notSavedMessage(const QString &reason)
{
    return QStringLiteral("The setting could not be saved: %1.").arg(reason);
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    const auto stored = text(key);
    // Only these exact words count; "1" or "True" gives nothing.
    if (stored == QStringLiteral("true"))
        return true;
    if (stored == QStringLiteral("false"))
        return false;
    return std::nullopt;
}

void UserDefaults::setBool(const QString &key, bool value)
{
    change(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const auto stored = text(key);
    if (!stored)
        return std::nullopt;
    bool ok = false;
    // Text such as "12.5", or a number too large for 64 bits, clears ok and gives nothing instead
    // of a wrong value.
    const qint64 value = stored->toLongLong(&ok); // C locale
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    change(key, QString::number(value));
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const auto stored = text(key);
    return stored ? parseDecimal(*stored) : std::nullopt;
}

void UserDefaults::setDouble(const QString &key, double value)
{
    if (!std::isfinite(value))
        return;
    change(key, formatDecimal(value));
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    return text(key);
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    change(key, value);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const auto stored = text(key);
    if (!stored)
        return std::nullopt;
    // Without this option Qt skips invalid characters and returns damaged bytes as if they were
    // good.
    auto decoded = QByteArray::fromBase64Encoding(stored->toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    change(key, QString::fromLatin1(value.toBase64()));
}

std::optional<QByteArray> UserDefaults::jsonText(const QString &key) const
{
    const auto stored = text(key);
    return stored ? std::optional<QByteArray>(stored->toUtf8()) : std::nullopt;
}

void UserDefaults::setJsonText(const QString &key, const QByteArray &json)
{
    change(key, QString::fromUtf8(json));
}

std::optional<QJsonValue> UserDefaults::json(const QString &key) const
{
    const auto stored = jsonText(key);
    if (!stored)
        return std::nullopt;
    // Wrapping in an array lets scalars through the document parser too.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + *stored + "]", &error);
    // Exactly one element is required: the text "1,2" would parse as two once wrapped, and blank
    // text as none.
    if (error.error != QJsonParseError::NoError || !document.isArray()
        || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

void UserDefaults::setJson(const QString &key, const QJsonValue &value)
{
    // Undefined is refused as well, since placing it in an array would turn it into null.
    if (!isFiniteJson(value) || value.isUndefined())
        return;
    // The document needs an array or object at its top, so the value is wrapped and the brackets
    // are cut off again: "[true]" is stored as "true".
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    setJsonText(key, wrapped.mid(1, wrapped.size() - 2));
}
