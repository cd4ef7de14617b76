#include "database/DatabaseFolder.h"

#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "base/Hashing.h"
#include "platform/BackgroundTask.h"
#include "platform/FileSystem.h"
#include "platform/UtilityPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QStorageInfo>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DatabaseFiles {

using FileSystem::encodedPath;

namespace {

const char *const indexingRuns = "Wait for indexing to finish before changing folders.";
const char *const studyUnreadable = "A study could not be read. Its original index was kept.";
const char *const imagesUnavailable =
    "Some source images are unavailable. The existing index was kept for the affected study.";

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// --- disk usage --------------------------------------------------------------

// Deep enough for any real folder; a deeper tree is not counted further
// rather than exhausting the stack.
constexpr int deepestFolder = 256;

std::int64_t allocatedSize(int folderFD, int depth)
{
    DIR *listing = ::fdopendir(folderFD);
    if (!listing) {
        ::close(folderFD);
        return 0;
    }
    std::int64_t total = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue; // hidden items, "." and ".." alike
        struct stat status {};
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            total += std::int64_t(status.st_blocks) * 512;
        } else if (S_ISDIR(status.st_mode) && depth < deepestFolder) {
            const int child =
                ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += allocatedSize(child, depth + 1);
        }
    }
    ::closedir(listing);
    return total;
}

// --- moving ------------------------------------------------------------------

QString standardised(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

[[noreturn]] void failCopying(const QString &path, int error)
{
    throw ImportError(QStringLiteral("\u201C%1\u201D could not be copied (%2).")
                          .arg(QFileInfo(path).fileName(), reason(error)));
}

// Copies a folder with everything below it; links are copied as links.
void copyTree(const QString &from, const QString &to, int depth)
{
    struct stat status {};
    if (::lstat(encodedPath(from).constData(), &status) != 0)
        failCopying(from, errno);
    if (S_ISLNK(status.st_mode)) {
        std::array<char, 4096> target{};
        const ssize_t length = ::readlink(encodedPath(from).constData(), target.data(), target.size() - 1);
        if (length < 0 || ::symlink(target.data(), encodedPath(to).constData()) != 0)
            failCopying(from, errno);
        return;
    }
    if (S_ISREG(status.st_mode)) {
        QFile source(from);
        if (!source.copy(to))
            throw ImportError(QStringLiteral("\u201C%1\u201D could not be copied (%2).")
                                  .arg(QFileInfo(from).fileName(), source.errorString()));
        return;
    }
    if (!S_ISDIR(status.st_mode))
        return; // sockets and devices have no place among reports
    if (depth > deepestFolder)
        failCopying(from, ELOOP);
    if (::mkdir(encodedPath(to).constData(), 0777) != 0)
        failCopying(from, errno);
    const QStringList names =
        QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        copyTree(from + u'/' + name, to + u'/' + name, depth + 1);
}

// Staging folder of one move, removed whatever happens.
class StagingFolder
{
public:
    explicit StagingFolder(QString path) : path_(std::move(path)) {}
    ~StagingFolder() { FileSystem::discardItem(path_); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    const QString &path() const { return path_; }

private:
    QString path_;
};

bool sortsBefore(const QString &a, const QString &b)
{
    // Every staged name is ASCII, where UTF-16 order is code-point order.
    if (a == QLatin1String(catalogueFileName))
        return false;
    if (b == QLatin1String(catalogueFileName))
        return true;
    return a < b;
}

DatabaseCatalogue carryOver(const QString &folder, const DatabaseCatalogue &current, const QString &target)
{
    const QString oldFolder = QFileInfo(current.file).absolutePath();
    const QString stagingPath = folder + QStringLiteral("/.catalog-") + uuidText(QUuid::createUuid());
    if (!QDir().mkpath(folder) || ::mkdir(encodedPath(stagingPath).constData(), 0700) != 0) {
        const int error = errno;
        throw ImportError(QStringLiteral("The folder \u201C%1\u201D could not be created (%2).")
                              .arg(QFileInfo(stagingPath).fileName(), reason(error)));
    }
    const StagingFolder staging(stagingPath);

    for (const char *name : {reportsFolderName, annotationsFolderName}) {
        const QString source = oldFolder + u'/' + QLatin1String(name);
        struct stat status {};
        if (::lstat(encodedPath(source).constData(), &status) == 0)
            copyTree(source, staging.path() + u'/' + QLatin1String(name), 0);
    }
    FileSystem::writeAtomically(staging.path() + u'/' + QLatin1String(albumsFileName),
                                StudyAlbum::encodeList(current.albums));
    FileSystem::writeAtomically(staging.path() + u'/' + QFileInfo(target).fileName(),
                                StudyRecord::encodeCatalogue(current.records));

    QDir stagingDir(staging.path());
    if (!stagingDir.exists())
        throw ImportError(QStringLiteral("The folder \u201C%1\u201D could not be read.")
                              .arg(QFileInfo(staging.path()).fileName()));
    QStringList entries = stagingDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                               QDir::System);
    std::sort(entries.begin(), entries.end(), sortsBefore);

    // The catalogue arrives last, after everything it refers to. A move never
    // replaces an item already in the new folder, so whatever this loop moved
    // in is its own to take out again.
    QStringList moved;
    try {
        for (const QString &name : entries) {
            FileSystem::moveWithoutReplacing(staging.path() + u'/' + name, folder + u'/' + name);
            moved.append(name);
        }
    } catch (const ImportError &) {
        for (const QString &name : moved)
            FileSystem::discardItem(folder + u'/' + name);
        throw;
    }

    DatabaseCatalogue result = current;
    result.file = target;
    return result;
}

// --- rebuilding --------------------------------------------------------------

struct RebuildRun {
    QPointer<StudyDatabase> database;
    std::vector<StudyRecord> snapshot;
    std::size_t next = 0;
    std::function<void()> done;
    RecordScanner scanner;
};

void finishRebuild(const std::shared_ptr<RebuildRun> &run)
{
    if (!run->database)
        return;
    run->database->setIndexing(false);
    if (run->done)
        run->done();
}

void applyRebuilt(StudyDatabase &database, const StudyRecord &snapshot, StudyImport result)
{
    const auto fresh = result.catalog.find(snapshot.id);
    const auto &records = database.records();
    const auto current = std::find_if(records.begin(), records.end(),
                                      [&](const StudyRecord &record) { return record.id == snapshot.id; });
    if (fresh == result.catalog.end() || current == records.end()) {
        database.setError(QString::fromUtf8(studyUnreadable));
        return;
    }
    if (current->files != snapshot.files)
        return; // changed while it was scanned: the newer state stands
    if (fresh->second.files != snapshot.files) {
        database.setError(QString::fromUtf8(imagesUnavailable));
        return;
    }
    StudyRecord rebuilt = std::move(fresh->second);
    rebuilt.mergedInto = current->mergedInto;
    rebuilt.keyImageSeriesUID = current->keyImageSeriesUID;
    rebuilt.statusName = current->statusName;
    rebuilt.statusRGB = current->statusRGB;
    rebuilt.reports = current->reports;
    rebuilt.comment = current->comment;
    rebuilt.typeOverride = current->typeOverride;
    rebuilt.importedAt = current->importedAt;
    rebuilt.apply(current->metadataOverride);

    std::vector<StudyRecord> updated = records;
    updated[std::size_t(current - records.begin())] = std::move(rebuilt);
    database.save(std::move(updated));
}

void rebuildNext(const std::shared_ptr<RebuildRun> &run)
{
    if (!run->database)
        return;
    if (run->next >= run->snapshot.size()) {
        finishRebuild(run);
        return;
    }
    const StudyRecord record = run->snapshot[run->next++];
    const RecordScanner scanner = run->scanner;
    runInBackground(
        utilityPool(), run->database.data(),
        [record, scanner] {
            lowerThreadPriority();
            try {
                return scanner(record);
            } catch (...) {
                return StudyImport(); // no record for the study: reported as unreadable
            }
        },
        [run, record](StudyImport result) {
            if (!run->database)
                return;
            applyRebuilt(*run->database, record, std::move(result));
            rebuildNext(run);
        });
}

} // namespace

QString formatByteCount(std::int64_t bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");

    static constexpr std::array<const char *, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> decimals{0, 1, 2, 2, 2, 2};
    double value = double(bytes) / 1000.0;
    std::size_t unit = 0;
    for (;;) {
        const double scale = std::pow(10.0, decimals[unit]);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes read as "1 MB", not "1000 KB".
        if (rounded >= 1000.0 && unit + 1 < units.size()) {
            value /= 1000.0;
            ++unit;
            continue;
        }
        QString number = formatFixed(rounded, decimals[unit]);
        if (number.contains(u'.')) {
            while (number.endsWith(u'0'))
                number.chop(1);
            if (number.endsWith(u'.'))
                number.chop(1);
        }
        return number + u' ' + QLatin1String(units[unit]);
    }
}

QString diskUsage(const QString &folder)
{
    std::int64_t used = 0;
    const int fd = ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        used = allocatedSize(fd, 0);
    std::int64_t available = 0;
    const QStorageInfo storage(folder);
    if (storage.isValid())
        available = std::max<std::int64_t>(storage.bytesAvailable(), 0);
    return formatByteCount(used) + QStringLiteral(" used \u00B7 ") + formatByteCount(available) +
           QStringLiteral(" available");
}

DatabaseCatalogue moveDatabaseFolder(const QString &folder, const DatabaseCatalogue &current, bool indexing,
                                     const CatalogueOpener &open)
{
    if (indexing)
        throw ImportError(QString::fromUtf8(indexingRuns));
    const QString newFolder = standardised(folder);
    const QString target = newFolder + u'/' + QLatin1String(catalogueFileName);
    if (target == standardised(current.file))
        return current;

    DatabaseCatalogue found = open(target);
    if (QFileInfo::exists(target)) {
        found.file = target;
        return found;
    }
    return carryOver(newFolder, current, target);
}

void moveDatabase(const QString &folder, StudyDatabase &database)
{
    const DatabaseCatalogue current{database.file(), database.records(), database.albums()};
    const auto open = [](const QString &file) {
        StudyDatabase opened(file);
        if (opened.error())
            throw ImportError(*opened.error());
        return DatabaseCatalogue{file, opened.records(), opened.albums()};
    };
    const DatabaseCatalogue result = moveDatabaseFolder(folder, current, database.indexing(), open);
    if (result.file == current.file)
        return;

    const bool adopted = result.records != current.records || result.albums != current.albums;
    database.setFile(result.file);
    if (!adopted)
        return; // what it shows is what was just written there
    // The database publishes records and albums only through its saves; they
    // write back what was just read from the new folder.
    const bool albumsPresent = QFileInfo::exists(database.albumsFile());
    if (!database.save(result.records)) {
        const QString failure = database.error().value_or(QString());
        database.setFile(current.file);
        throw ImportError(failure);
    }
    if (albumsPresent || !result.albums.empty())
        database.saveAlbums(result.albums);
}

void rebuildIndex(StudyDatabase &database, std::function<void()> done, RecordScanner scanner)
{
    if (database.indexing()) {
        if (done)
            done();
        return;
    }
    database.setIndexing(true);
    auto run = std::make_shared<RebuildRun>();
    run->database = &database;
    run->snapshot = database.records();
    run->done = std::move(done);
    run->scanner = scanner ? std::move(scanner) : RecordScanner(scanRecord);
    rebuildNext(run);
}

} // namespace DatabaseFiles
