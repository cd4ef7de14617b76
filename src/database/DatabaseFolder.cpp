/*
 * Measures how much disk space the database folder takes, points the database at another folder,
 * and scans the catalogued studies again. A move first opens whatever catalogue the new folder
 * holds; with none there, the current one is assembled in a staging folder and moved in, and the
 * live database is switched only after all of that has succeeded. A rebuild is a chain: a
 * background scan of one record hands its result back, the result is merged into the current
 * catalogue, and only then does the next scan start. The shared run state and the database's
 * indexing flag hold that chain together, and a move is refused while the flag is set.
 */
#include "database/DatabaseFolder.h"

#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "base/Hashing.h"
#include "platform/BackgroundTask.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/ItemCopy.h"
#include "platform/UtilityPool.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// Deep enough for any real folder; a deeper tree is not counted or copied
// further rather than holding a descriptor for every level.
constexpr int deepestFolder = 256;

// --- moving ------------------------------------------------------------------

QString standardised(const QString &path)
{
    return FileSystem::absolutePath(path);
}

// Follows symbolic links, so a link whose target is gone counts as absent, as does anything else
// stat fails on.
bool isPresent(const QString &path)
{
    struct stat status {};
    return ::stat(encodedPath(path).constData(), &status) == 0;
}

// Staging folder of one move, removed whatever happens.
class StagingFolder
{
public:
    // Takes charge of a folder that already exists. Copying is disabled because a second owner
    // would delete the folder while the first still uses it.
    explicit StagingFolder(QString path) : path_(std::move(path)) {}
    ~StagingFolder() { FileSystem::discardItem(path_); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    const QString &path() const { return path_; }

private:
    QString path_;
};

// Sorts the catalogue file after everything else and the rest by name, for example Albums.json,
// Reports, Studies.json. Testing a first makes the catalogue compare as not before itself, which
// std::sort requires.
bool sortsBefore(const QString &a, const QString &b)
{
    // Every staged name is ASCII, where UTF-16 order is code-point order.
    if (a == QLatin1String(catalogueFileName))
        return false;
    if (b == QLatin1String(catalogueFileName))
        return true;
    return a < b;
}

// Builds the complete new content in the staging folder before anything appears under its final
// name, so a failure while copying or writing leaves only the staging folder to remove.
DatabaseCatalogue carryOver(const QString &folder, const DatabaseCatalogue &current, const QString &target)
{
    // Drops the last path component: /data/old/Studies.json gives /data/old.
    const QString oldFolder = standardised(current.file).section(u'/', 0, -2);
    // Staging lies inside the destination, so the later moves stay within one folder tree. mkdir
    // fails on an existing name, which guarantees a fresh folder, and mode 0700 keeps other users
    // out of it.
    const QString stagingPath = folder + QStringLiteral("/.catalog-") + uuidText(QUuid::createUuid());
    if (!FileSystem::makeFolders(folder) || ::mkdir(encodedPath(stagingPath).constData(), 0700) != 0) {
        // Saved first, because building the message may itself change errno.
        const int error = errno;
        throw ImportError(QStringLiteral("The folder \u201C%1\u201D could not be created (%2).")
                              .arg(FileSystem::displayName(stagingPath), reason(error)));
    }
    // Created only after mkdir succeeded, so a failed attempt never deletes a folder this call did
    // not make.
    const StagingFolder staging(stagingPath);

    for (const char *name : {reportsFolderName, annotationsFolderName}) {
        const QString source = oldFolder + u'/' + QLatin1String(name);
        struct stat status {};
        // A folder the old database never had is skipped rather than treated as an error.
        if (::lstat(encodedPath(source).constData(), &status) == 0)
            ItemCopy::copy(source, staging.path() + u'/' + QLatin1String(name), {});
    }
    // Albums and records are written from the catalogue in memory, not copied from the old files.
    FileSystem::writeAtomically(staging.path() + u'/' + QLatin1String(albumsFileName),
                                StudyAlbum::encodeList(current.albums));
    FileSystem::writeAtomically(staging.path() + u'/' + QLatin1String(catalogueFileName),
                                StudyRecord::encodeCatalogue(current.records));

    QStringList entries;
    FolderWalk::Rules listing;
    listing.deepestFolder = 0;
    const bool listed = FolderWalk::walk(
        staging.path(), listing,
        [&entries](const FolderWalk::Entry &entry) {
            // Depth 0 is the staging folder itself. Its direct children are listed but not
            // entered, so a folder such as Reports is later moved as one item.
            if (entry.depth == 1)
                entries.append(FileSystem::decodedPath(entry.name));
            return entry.depth == 0 ? FolderWalk::Step::enter : FolderWalk::Step::skip;
        },
        [](const QString &, int) {});
    // A partial listing would silently leave items behind, so it ends the move.
    if (!listed)
        throw ImportError(QStringLiteral("The folder \u201C%1\u201D could not be read.")
                              .arg(FileSystem::displayName(staging.path())));
    std::sort(entries.begin(), entries.end(), sortsBefore);

    // The catalogue arrives last, after everything it refers to. A move never
    // replaces an item already in the new folder, so whatever this loop moved
    // in is its own to take out again.
    QStringList moved;
    try {
        for (const QString &name : entries) {
            FileSystem::moveWithoutReplacing(staging.path() + u'/' + name, folder + u'/' + name);
            // Noted only after the move succeeded. If Albums.json went in and Reports then fails
            // because one is already there, only Albums.json is taken out again.
            moved.append(name);
        }
    } catch (const ImportError &) {
        for (const QString &name : moved)
            FileSystem::discardItem(folder + u'/' + name);
        throw;
    }

    // Only the catalogue's location changes; the records keep their image paths.
    DatabaseCatalogue result = current;
    result.file = target;
    return result;
}

// --- rebuilding --------------------------------------------------------------

struct RebuildRun {
    // Becomes null when the database is destroyed, which is how the steps below know to stop.
    QPointer<StudyDatabase> database;
    // Copies from the start of the run; their file sets later show whether a record changed during
    // its scan.
    std::vector<StudyRecord> snapshot;
    std::size_t next = 0;
    std::function<void()> done;
    RecordScanner scanner;
};

// Clears the flag before calling done, so done can itself start another run.
void finishRebuild(const std::shared_ptr<RebuildRun> &run)
{
    if (!run->database)
        return;
    run->database->setIndexing(false);
    if (run->done)
        run->done();
}

// Merges one scan result into the catalogue as it is now, which may have changed since the
// snapshot. On any mismatch the existing record stays.
void applyRebuilt(StudyDatabase &database, const StudyRecord &snapshot, StudyImport result)
{
    const auto fresh = result.catalog.find(snapshot.id);
    const auto &records = database.latestRecords();
    const auto current = std::find_if(records.begin(), records.end(),
                                      [&](const StudyRecord &record) { return record.id == snapshot.id; });
    // A scan that threw arrives as an empty result and ends here.
    if (fresh == result.catalog.end() || current == records.end()) {
        database.setError(QString::fromUtf8(studyUnreadable));
        return;
    }
    if (current->files != snapshot.files)
        return; // changed while it was scanned: the newer state stands
    // The scan must have found exactly the catalogued files. If 199 of 200 could be read, the old
    // index stays instead of shrinking by one image.
    if (fresh->second.files != snapshot.files) {
        database.setError(QString::fromUtf8(imagesUnavailable));
        return;
    }
    StudyRecord rebuilt = std::move(fresh->second);
    // The user's fields come from the current record, not the snapshot, so edits made during the
    // scan survive.
    rebuilt.mergedInto = current->mergedInto;
    rebuilt.keyImageSeriesUID = current->keyImageSeriesUID;
    rebuilt.statusName = current->statusName;
    rebuilt.statusRGB = current->statusRGB;
    rebuilt.reports = current->reports;
    rebuilt.comment = current->comment;
    rebuilt.typeOverride = current->typeOverride;
    rebuilt.importedAt = current->importedAt;
    // Applied last, so that header corrections go on top of the freshly read values.
    rebuilt.apply(current->metadataOverride);

    std::vector<StudyRecord> updated = records;
    // The iterator points into the database's own list, so it serves only to work out the index
    // into the copy.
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
    // The worker gets its own copies of record and scanner and touches neither the run nor the
    // database.
    const StudyRecord record = run->snapshot[run->next++];
    const RecordScanner scanner = run->scanner;
    runInBackground(
        utilityPool(), run->database.data(),
        [record, scanner] {
            lowerThreadPriority();
            // An exception must not break the chain, or the indexing flag would stay set.
            try {
                return scanner(record);
            } catch (...) {
                return StudyImport(); // no record for the study: reported as unreadable
            }
        },
        [run, record](StudyImport result) {
            // This callback holds the shared pointer that keeps the run alive between scans.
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
    // Decimal places by unit: none for KB, one for MB, two from GB upwards.
    static constexpr std::array<int, 6> decimals{0, 1, 2, 2, 2, 2};
    double value = double(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounds before deciding on the unit: 1,500,000 bytes is 1500 KB, which reaches 1000, so it
    // becomes 1.5 MB.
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
        // Without this test a whole number would lose its own zeros, and 500 KB would read 5 KB.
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
    // Allocated sizes of the regular files; hidden items and everything below
    // them are left out, links are not followed, and whatever cannot be read
    // counts nothing.
    std::int64_t used = 0;
    FolderWalk::Rules rules;
    rules.hiddenEntries = false;
    rules.deepestFolder = deepestFolder;
    FolderWalk::walk(
        folder, rules,
        [&used](const FolderWalk::Entry &entry) {
            // st_blocks counts units of 512 bytes, so a 10-byte file occupying 8 blocks adds 4096.
            // The depth test leaves out the starting item itself.
            if (entry.isRegularFile() && entry.depth > 0)
                used += std::int64_t(entry.status.st_blocks) * 512;
            return entry.isFolder() ? FolderWalk::Step::enter : FolderWalk::Step::skip;
        },
        [](const QString &, int) {});
    std::int64_t available = 0;
    struct statvfs space {};
    // f_bavail is what unprivileged processes may still use, less than all free blocks where some
    // are reserved. On failure the figure stays zero.
    if (::statvfs(encodedPath(folder).constData(), &space) == 0)
        available = std::int64_t(space.f_bavail) * std::int64_t(space.f_frsize);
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
    // Returning current with its file unchanged tells moveDatabase that there is nothing to
    // switch.
    if (target == standardised(current.file))
        return current;

    // Opened before anything is written, so a catalogue that cannot be read throws with the new
    // folder untouched. The result is dropped when no file is there.
    DatabaseCatalogue found = open(target);
    if (isPresent(target)) {
        found.file = target;
        return found;
    }
    return carryOver(newFolder, current, target);
}

void moveDatabase(const QString &folder, StudyDatabase &database)
{
    // The records carried over must all be there, and on disk.
    database.finishLoading();
    database.finishSaving();
    const DatabaseCatalogue current{database.file(), database.records(), database.albums()};
    // The new folder's files are read, never written: adopting a catalogue
    // must leave both folders as they were.
    std::optional<StudyDatabase::StoredCatalogue> stored;
    const auto open = [&stored](const QString &file) {
        stored = StudyDatabase::read(file);
        return DatabaseCatalogue{file, stored->records, stored->albums};
    };
    const DatabaseCatalogue result = moveDatabaseFolder(folder, current, database.indexing(), open);
    if (result.file == current.file)
        return;
    // One step, after which nothing can fail: the database shows exactly
    // what the new folder holds, its albums included (none when it has no
    // Albums.json), or what was just carried there.
    if (stored && stored->catalogueStamp.present)
        database.adopt(result.file, std::move(*stored));
    else
        database.setFile(result.file);
}

void rebuildIndex(StudyDatabase &database, std::function<void()> done, RecordScanner scanner)
{
    if (database.indexing()) {
        if (done)
            done();
        return;
    }
    // The snapshot below has to cover the whole catalogue, so loading must end first.
    database.finishLoading();
    database.setIndexing(true);
    auto run = std::make_shared<RebuildRun>();
    run->database = &database;
    run->snapshot = database.latestRecords();
    run->done = std::move(done);
    run->scanner = scanner ? std::move(scanner) : RecordScanner(scanRecord);
    rebuildNext(run);
}

} // namespace DatabaseFiles
