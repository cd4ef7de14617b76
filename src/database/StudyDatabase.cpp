/*
 * Keeps the studies and albums of one database folder in memory and writes changes to its JSON
 * files. An edit finishes a pending load, copies the list that pending writes will leave, changes
 * the copy and passes it to requestWrite. One catalogue write runs at a time, and edits made
 * meanwhile gather in a single queued write. performWrite works on copied data under a lock file,
 * merges in what another process wrote and replaces the file; finishWrite then publishes the
 * result and calls the waiting reports. Albums are written on the calling thread under the same
 * lock, after catalogue writes have finished.
 */
#include "database/StudyDatabase.h"

#include "catalog/DetectedStudyType.h"
#include "base/Finite.h"
#include "base/TextOrder.h"
#include "catalog/Worklist.h"
#include "base/ImportError.h"
#include "platform/BackgroundTask.h"
#include "platform/FileClaim.h"
#include "database/DatabaseFiles.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <type_traits>

namespace {

const char *const missingStudy = "Current study is missing from the launcher.";
const char *const selectionChanged = "The selection changed. Select the studies again.";
const char *const patientsDiffer = "The patient identifiers must match before these studies can be merged.";
const char *const sourceUnreadable =
    "A source series is missing or unreadable. Restore its files before merging.";
const char *const conflictingModalities = "Conflicting modalities share a series identifier.";
const char *const instanceInTwoSeries = "A DICOM instance belongs to two different series.";
const char *const worklistChanged = "The worklist changed during the merge. Select the studies again.";
const char *const albumRemoved = "This album was removed.";
const char *const studyRemoved = "The study was removed from the database.";
const char *const notInActiveDatabase = "The study is no longer in the active database.";

QString text(const char *message)
{
    return QString::fromUtf8(message);
}

QString displayName(const QString &path)
{
    return FileSystem::displayName(path);
}

QString readFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("The file \u201C%1\u201D could not be read (%2).").arg(displayName(path), reason);
}

QString saveFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("The file \u201C%1\u201D could not be saved (%2).").arg(displayName(path), reason);
}

using FileSystem::folderOf;

// Two stamps that compare equal are taken to mean that the file has not been written since, which
// spares reading it again.
StudyDatabase::FileStamp stampOf(const struct stat &status)
{
    StudyDatabase::FileStamp stamp;
    stamp.present = true;
    stamp.device = std::uint64_t(status.st_dev);
    stamp.inode = std::uint64_t(status.st_ino);
    stamp.size = std::int64_t(status.st_size);
    // Whole seconds and the nanosecond part become one count: 2 s and 5 ns give 2000000005. Two
    // writes within the same second can so be told apart.
    stamp.modified = std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}

// The stamp of whatever is at path now (following a link, as reading does).
StudyDatabase::FileStamp stampAt(const QString &path)
{
    struct stat status {};
    // Any failure of stat, not just a missing file, gives the default stamp.
    if (::stat(FileSystem::encodedPath(path).constData(), &status) != 0)
        return {};
    return stampOf(status);
}

// Whether anything is at path; a dangling link counts as nothing.
bool isPresent(const QString &path)
{
    struct stat status {};
    return ::stat(FileSystem::encodedPath(path).constData(), &status) == 0;
}

struct StampedBytes {
    SharedBytes bytes;
    StudyDatabase::FileStamp stamp;

    // The text as read, without copying it: a catalogue may be hundreds of megabytes.
    QByteArrayView text() const
    {
        // The view borrows from bytes, so this object must outlive every use of it.
        return QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    }
};

// Reads a catalogue file whole, when it is no larger than limit. Only a
// regular file is read: a FIFO or device under the name must fail at once,
// not hang the program. Throws ImportError with a readable reason.
StampedBytes readStamped(const QString &path, std::uint64_t limit)
{
    int error = 0;
    const RegularFile file = RegularFile::open(path, RegularFile::Links::follow, error);
    if (!file.isOpen())
        throw ImportError(readFailure(path, RegularFile::reason(error)));
    struct stat status {};
    // Asked of the open descriptor, not of the path, so the stamp belongs to the very file being
    // read even if the name is given to another file meanwhile. It is taken before the read, so a
    // later change to the file shows up as a different stamp.
    if (::fstat(file.descriptor(), &status) != 0)
        throw ImportError(readFailure(path, FileSystem::reason(errno)));
    // Checked before reading, so that an oversized file is refused without being loaded into
    // memory.
    if (file.size() > limit)
        throw ImportError(readFailure(path, RegularFile::reason(RegularFile::tooLarge)));
    const std::optional<SharedBytes> bytes = file.readRest(0, limit);
    if (!bytes)
        throw ImportError(readFailure(path, FileSystem::reason(errno)));
    if (bytes->size() > limit) // it grew while it was read
        throw ImportError(readFailure(path, RegularFile::reason(RegularFile::tooLarge)));
    return {*bytes, stampOf(status)};
}

StampedBytes readCatalogueFile(const QString &path)
{
    return readStamped(path, StudyDatabase::largestCatalogue);
}

StampedBytes readAlbumFile(const QString &path)
{
    return readStamped(path, StudyDatabase::largestAlbumList);
}

using FileSystem::moveAside;

// Before the first write over a file that could not be read at load.
void keepUnreadable(QString &pending, const QString &target)
{
    // The mark counts only for the path it was made for, and it is cleared after the move so that
    // the file written next is not moved aside as well.
    if (pending.isEmpty() || pending != target)
        return;
    moveAside(target);
    pending.clear();
}

// What another process wrote, with this process's changes applied: the
// items it added since base (what it last read or wrote) join those on disk,
// those it changed are merged into the disk's item of their id by merge
// (disk, base, next item), those it removed go, and every other item on disk
// stays. Nothing when ids repeat, where changes cannot be told apart; then
// this process's list is written as it is.
template <typename Item, typename KeyOf, typename Merge>
std::optional<std::vector<Item>> withChanges(std::vector<Item> disk, const std::vector<Item> &base,
                                             const std::vector<Item> &next, KeyOf keyOf, Merge merge, bool &added)
{
    using Key = std::decay_t<decltype(keyOf(next.front()))>;
    // Both tables hold pointers into base and next, so neither list may change while this function
    // runs.
    QHash<Key, const Item *> before;
    QHash<Key, const Item *> after;
    for (const Item &item : base)
        if (before.contains(keyOf(item)))
            return std::nullopt;
        else
            before.insert(keyOf(item), &item);
    for (const Item &item : next)
        if (after.contains(keyOf(item)))
            return std::nullopt;
        else
            after.insert(keyOf(item), &item);

    // With base {A, B}, next {A changed, C} and disk {A, B, D}, B goes here, A is merged below and
    // C is appended, which leaves {A, D, C}.
    std::erase_if(disk, [&](const Item &item) {
        const Key key = keyOf(item);
        return before.contains(key) && !after.contains(key);
    });
    // Built after the erase, which shifts the indices. If the disk repeats an id, its first item
    // is the one that takes the changes.
    QHash<Key, std::size_t> position;
    for (std::size_t i = 0; i < disk.size(); ++i)
        if (!position.contains(keyOf(disk[i])))
            position.insert(keyOf(disk[i]), i);
    added = false;
    for (const Item &item : next) {
        const Key key = keyOf(item);
        const Item *old = before.value(key);
        // An unchanged item is left as the disk has it. If another process removed it, it
        // therefore stays removed.
        if (old && *old == item)
            continue; // not changed here
        const auto found = position.constFind(key);
        if (found != position.cend()) {
            // An item with no old version was added both here and on disk under the same id. There
            // is no common base to merge from, so this process's item replaces the other.
            disk[*found] = old ? merge(disk[*found], *old, item) : item;
        } else {
            // Reached by a new item, and also by one changed here but removed on disk: the change
            // brings it back.
            position.insert(key, disk.size());
            disk.push_back(item);
            added = true;
        }
    }
    return disk;
}

// The id under which a record is listed: the target's for a merged member, otherwise its own.
// Comparing by it lets an action on a listed study reach the members merged into it.
QString groupOf(const StudyRecord &record)
{
    return record.mergedInto.value_or(record.id);
}

// Starts from the fresh scan and puts back what the scan cannot know: import date, merge target,
// reports, status, comment and type choice. A field added to StudyRecord that is not read from the
// files must be copied here too, or importing the study again loses it.
StudyRecord ingested(const StudyRecord &old, const StudyRecord &fresh)
{
    StudyRecord merged = fresh;
    // The first import date is kept; the present time is used only when the old record has none.
    merged.importedAt = old.importedAt ? old.importedAt : std::optional<double>(catalogueSecondsNow());
    merged.mergedInto = old.mergedInto;
    merged.keyImageSeriesUID = old.keyImageSeriesUID;
    merged.reports = old.reports;
    merged.statusName = old.statusName;
    merged.statusRGB = old.statusRGB;
    merged.comment = old.comment;
    merged.typeOverride = old.typeOverride;
    // The old table is the starting point and the fresh one is merged into it, so series absent
    // from a partial scan are not lost. Without an old table the fresh one stands.
    if (old.series) {
        SeriesTable table = *old.series;
        mergeSeries(table, fresh.series.value_or(SeriesTable()), SeriesMerge::ingest);
        merged.series = std::move(table);
    }
    // A scan that saw only part of the study must not weaken its type.
    if (!fresh.files.contains(old.files))
        merged.detectedType = preferredStudyTypeLabel(old.detectedType, fresh.detectedType);
    merged.files.unite(old.files);
    merged.modalities.unite(old.modalities);
    // Applied last, so that the header edits are laid over the freshly scanned values and not the
    // other way round.
    merged.apply(old.metadataOverride);
    return merged;
}

// Carries the worker's failure back as a value. When failure is set, the records are empty and
// must not be written.
struct MergeOutcome {
    std::vector<StudyRecord> records;
    std::optional<QString> failure;
};

// Runs on a worker: reads each member's files again and points the members
// at the target. Throws ImportError.
std::vector<StudyRecord> rescanMembers(std::vector<StudyRecord> records, const QSet<QString> &selection,
                                       const QString &target, const StudyDatabase::Scanner &scan)
{
    // Both tables span all members of the merge, so a clash between two studies is found as well
    // as one inside a single study.
    QHash<QString, QString> seriesModality;
    QHash<QString, QString> instanceSeries;
    for (StudyRecord &record : records) {
        // Records outside the selection stay in the list untouched, because the result replaces
        // the whole catalogue.
        if (!selection.contains(groupOf(record)))
            continue;
        const bool isTarget = !record.mergedInto && record.id == target;
        // A target can be left without files when removeSeries took its own series while merged
        // members remained. There is nothing to scan, so it is kept as it is.
        if (isTarget && record.files.isEmpty())
            continue;

        QStringList files(record.files.cbegin(), record.files.cend());
        // The files come from a hash set, whose order is arbitrary; sorting gives the scanner the
        // same order for the same files.
        std::sort(files.begin(), files.end(),
                  [](const QString &a, const QString &b) { return plainLess(a, b); });
        StudyImport::Request request;
        request.files = files;
        request.expectedStudy = record.id;
        request.catalogOnly = true;
        const StudyImport scanned = scan(record.folder, request);

        const auto entry = scanned.catalog.find(record.id);
        // The scan must find exactly the files the record names, with no issue and at least one
        // series. One missing file out of hundreds therefore stops the whole merge before anything
        // is written.
        if (!scanned.issues.isEmpty() || entry == scanned.catalog.end()
            || entry->second.files != record.files || !entry->second.series
            || entry->second.series->isEmpty())
            throw ImportError(text(sourceUnreadable));

        const SeriesTable &table = *entry->second.series;
        for (const SeriesIndex &series : table) {
            const auto known = seriesModality.constFind(series.id);
            if (known != seriesModality.cend() && *known != series.modality)
                throw ImportError(text(conflictingModalities));
            seriesModality.insert(series.id, series.modality);
            for (auto image = series.images.cbegin(); image != series.images.cend(); ++image) {
                const auto owner = instanceSeries.constFind(image.key());
                if (owner != instanceSeries.cend() && *owner != series.id)
                    throw ImportError(text(instanceInTwoSeries));
                instanceSeries.insert(image.key(), series.id);
            }
        }
        record.series = table;
        // Each member points straight at the target, so no chains form. If C was merged into B and
        // B is now merged into A, C belongs to group B, is selected with it and ends up pointing
        // at A.
        record.mergedInto = isTarget ? std::nullopt : std::optional<QString>(target);
    }
    return records;
}

} // namespace

QString StudyDatabase::defaultFile()
{
    const QString folder = StationPreferences::current().databaseURL().toLocalFile();
    return QDir(folder).filePath(QStringLiteral("Studies.json"));
}

// What opening a catalogue read, before it is published; made on any thread.
struct StudyDatabase::Loaded {
    // Empty both when there is no catalogue file and when reading it failed; error tells the two
    // apart.
    std::optional<std::vector<StudyRecord>> records;
    std::vector<StudyRecord> worklist;
    std::optional<std::vector<StudyAlbum>> albums;
    FileStamp catalogueStamp;
    FileStamp albumsStamp;
    std::optional<QString> error;
    QString unreadableCatalogue;
    QString unreadableAlbums;
};

struct StudyDatabase::PendingLoad {
    QFuture<Loaded> future;
    QFutureWatcher<Loaded> *watcher = nullptr; // a child of the database
};

// A list asked to be written, and everyone to tell how the write went.
struct StudyDatabase::PendingWrite {
    RecordList records;
    // Whether the database folder may be created for this write. Once one of the requests gathered
    // here allows it, it stays allowed.
    bool createFolder = false;
    std::vector<Done> reports;
};

// Everything one write needs, copied, so that it can run on any thread.
struct StudyDatabase::CatalogueWrite {
    QString file;
    std::chrono::milliseconds lockWait{0};
    bool createFolder = false;
    bool moveAsideFirst = false; // what is there could not be read when it was opened
    FileStamp stamp;             // the version this process last read or wrote
    // The list the change was made to. Unless it is what this process last
    // wrote, written holds that, with other processes' changes merged in
    // then, which the change must not drop.
    RecordList base;
    bool baseIsWritten = true;
    RecordList written;
    RecordList records;
};

struct StudyDatabase::WriteOutcome {
    RecordList records; // as written
    std::vector<StudyRecord> worklist;
    FileStamp stamp;
    bool merged = false; // other changes were merged into the list asked for
    // Valid even when the write failed afterwards, unlike the records, worklist and stamp, which
    // count only on success.
    bool movedAside = false;
    std::optional<QString> failure;
};

// The write in flight and what was asked for while it runs.
struct StudyDatabase::Writing {
    PendingWrite inFlight;
    // At most one list waits; a newer one replaces it but keeps the reports gathered so far.
    std::optional<PendingWrite> queued;
    QFuture<WriteOutcome> future;
    QFutureWatcher<WriteOutcome> *watcher = nullptr; // a child of the database
};

StudyDatabase::StudyDatabase(const QString &file, UserDefaults &defaults, QObject *parent, Opening opening,
                             Saving saving)
    : QObject(parent),
      defaults_(defaults),
      scanner_([](const QString &folder, const StudyImport::Request &request) {
          return StudyImport::load(folder, request);
      }),
      savingMode_(saving),
      file_(file)
{
    // With Opening::atOnce the files are read and published before the constructor returns, so the
    // signals of that load come too early for anyone to connect to them.
    load(opening);
}

StudyDatabase::StudyDatabase(const QString &file, QObject *parent, Opening opening, Saving saving)
    : StudyDatabase(file, UserDefaults::standard(), parent, opening, saving)
{
}

StudyDatabase::RecordList StudyDatabase::listOf(std::vector<StudyRecord> records)
{
    // A list is never changed once it is shared. The database, a running write and a clean-up task
    // can therefore hold the same one without copying or locking, and a change means a new list.
    return std::make_shared<const std::vector<StudyRecord>>(std::move(records));
}

StudyDatabase::~StudyDatabase()
{
    // Blocks until the running write has ended and a queued one is written, so edits already asked
    // for are not dropped on closing.
    completeWritesQuietly();
}

void StudyDatabase::setError(const std::optional<QString> &error)
{
    // The same message again emits nothing, so a failure that repeats with the same text is
    // signalled once.
    if (error_ == error)
        return;
    error_ = error;
    Q_EMIT errorChanged();
}

void StudyDatabase::setIndexing(bool indexing)
{
    if (indexing_ == indexing)
        return;
    indexing_ = indexing;
    Q_EMIT indexingChanged();
}

void StudyDatabase::setFile(const QString &file)
{
    // The load comes first because publishing it can itself start a write, which finishSaving then
    // waits for.
    finishLoading();
    // What was asked for belongs in the old folder.
    finishSaving();
    if (file_ == file)
        return;
    file_ = file;
    // Nothing of the new folder was read here: the next write reads it first.
    catalogueStamp_ = FileStamp();
    albumsStamp_ = FileStamp();
    // These marks hold paths in the old folder and would say nothing about the new one.
    unreadableCatalogue_.clear();
    unreadableAlbums_.clear();
    Q_EMIT fileChanged();
}

void StudyDatabase::adopt(const QString &file, StoredCatalogue catalogue)
{
    // What a pending load would bring is replaced whole.
    dropPendingLoad();
    // Must come before the stamps are set, since changing the file resets them. With the stamps
    // lost, the next write would take the adopted files for another process's work and merge them
    // again.
    setFile(file);
    catalogueStamp_ = catalogue.catalogueStamp;
    albumsStamp_ = catalogue.albumsStamp;
    setRecords(std::move(catalogue.records));
    setAlbums(std::move(catalogue.albums));
}

void StudyDatabase::setLockWait(std::chrono::milliseconds wait)
{
    // A write already started keeps the wait that was copied into it.
    lockWait_ = wait;
}

QString StudyDatabase::albumsFile() const
{
    return folderOf(file_) + QStringLiteral("/Albums.json");
}

// Uses no member. A missing file leaves its list at the default, while an unreadable one throws
// ImportError to the caller, where readLoaded would record it.
StudyDatabase::StoredCatalogue StudyDatabase::read(const QString &file)
{
    StoredCatalogue stored;
    if (isPresent(file)) {
        StampedBytes catalogue = readCatalogueFile(file);
        stored.records = StudyRecord::decodeCatalogue(catalogue.text());
        stored.catalogueStamp = catalogue.stamp;
    }
    const QString albums = folderOf(file) + QStringLiteral("/Albums.json");
    if (isPresent(albums)) {
        StampedBytes list = readAlbumFile(albums);
        stored.albums = StudyAlbum::decodeList(list.text());
        stored.albumsStamp = list.stamp;
    }
    return stored;
}

void StudyDatabase::setScanner(Scanner scanner)
{
    scanner_ = std::move(scanner);
}

void StudyDatabase::setRecords(std::vector<StudyRecord> records)
{
    // The former list lives on for as long as a running write or clean-up task holds it.
    records_ = listOf(std::move(records));
    worklist_ = buildWorklist(*records_);
    Q_EMIT recordsChanged();
}

const std::vector<StudyRecord> &StudyDatabase::latestRecords() const
{
    // The newest list asked for: the queued one if there is one, since it was built on the one in
    // flight. Edits must start from it, or they would undo changes still being written. The
    // reference can dangle once another write is requested or finishes, so callers copy the list
    // before they pass on a change.
    if (!writing_)
        return *records_;
    return *(writing_->queued ? writing_->queued->records : writing_->inFlight.records);
}

void StudyDatabase::setAlbums(std::vector<StudyAlbum> albums)
{
    albums_ = std::move(albums);
    Q_EMIT albumsChanged();
}

// May run on the pool, so it works from its argument alone and returns failures as data instead of
// throwing ImportError.
StudyDatabase::Loaded StudyDatabase::readLoaded(const QString &file)
{
    Loaded loaded;
    const QString albumsPath = folderOf(file) + QStringLiteral("/Albums.json");
    if (isPresent(file)) {
        try {
            StampedBytes catalogue = readCatalogueFile(file);
            loaded.records = StudyRecord::decodeCatalogue(catalogue.text());
            loaded.catalogueStamp = catalogue.stamp;
        } catch (const ImportError &failure) {
            loaded.error = failure.message;
            loaded.unreadableCatalogue = file;
            // The albums stay unread, so the file must not be replaced unseen either.
            if (isPresent(albumsPath))
                loaded.unreadableAlbums = albumsPath;
            return loaded;
        }
        // Built here so that, after a background load, the publishing thread only has to move it
        // into place.
        loaded.worklist = buildWorklist(*loaded.records);
    }
    if (isPresent(albumsPath)) {
        try {
            StampedBytes list = readAlbumFile(albumsPath);
            loaded.albums = StudyAlbum::decodeList(list.text());
            loaded.albumsStamp = list.stamp;
        } catch (const ImportError &failure) {
            // Only the albums failed: a catalogue read above is still returned and published.
            loaded.error = failure.message;
            loaded.unreadableAlbums = albumsPath;
        }
    }
    return loaded;
}

void StudyDatabase::load(Opening opening)
{
    // What imports killed before they finished left behind, in the
    // background: the store may be large, and the files are not ours to wait for.
    const QString folder = folderOf(file_);
    // The task takes a copy of the folder name and not the database, which may be gone before the
    // task runs.
    QThreadPool::globalInstance()->start([folder] { DatabaseFiles::removeImportLeftovers(folder); });

    if (opening == Opening::atOnce) {
        publish(readLoaded(file_));
        return;
    }
    auto pending = std::make_unique<PendingLoad>();
    const QString file = file_;
    // The worker gets its own copy of the path, and this object is not touched from the pool.
    pending->future = QtConcurrent::run(QThreadPool::globalInstance(), [file] { return readLoaded(file); });
    pending->watcher = new QFutureWatcher<Loaded>(this);
    connect(pending->watcher, &QFutureWatcherBase::finished, this, &StudyDatabase::finishLoading);
    // Set after connecting, so that the finished signal of a very quick load is not missed.
    pending->watcher->setFuture(pending->future);
    loading_ = std::move(pending);
}

void StudyDatabase::finishLoading()
{
    // Runs from the watcher or from the first method that needs the records, whichever comes
    // first; later calls find nothing to do.
    if (!loading_)
        return;
    // Taken first: the publication may save, which comes back here.
    const std::unique_ptr<PendingLoad> pending = std::move(loading_);
    // Stops a finished signal still under way from coming back here. The watcher is deleted later
    // because this function may be running inside its signal.
    pending->watcher->disconnect(this);
    pending->watcher->deleteLater();
    // A load the pool has not started yet runs here.
    pending->future.waitForFinished();
    publish(pending->future.takeResult());
    Q_EMIT loadingChanged();
}

void StudyDatabase::dropPendingLoad()
{
    if (!loading_)
        return;
    // The worker is not stopped. It reads to the end and its result goes unused, which is possible
    // because readLoaded touches no member.
    const std::unique_ptr<PendingLoad> pending = std::move(loading_);
    pending->watcher->disconnect(this);
    pending->watcher->deleteLater();
    Q_EMIT loadingChanged();
}

void StudyDatabase::publish(Loaded loaded)
{
    if (loaded.records) {
        records_ = listOf(std::move(*loaded.records));
        worklist_ = std::move(loaded.worklist);
        catalogueStamp_ = loaded.catalogueStamp;
        Q_EMIT recordsChanged();
        // Only over a catalogue that was read: one that could not be would
        // make every copy look unnamed.
        const RecordList read = records_;
        const QString folder = folderOf(file_);
        // The task shares the list just published, so edits made meanwhile do not change what it
        // sees.
        QThreadPool::globalInstance()->start(
            [read, folder] { DatabaseFiles::removeUnreferencedCopies(folder, *read); });
    }
    if (loaded.albums) {
        albumsStamp_ = loaded.albumsStamp;
        setAlbums(std::move(*loaded.albums));
    }
    // Returns before the palette and the date repair below, so opening a database with an
    // unreadable file does not start a write by itself. The marks make the next write move that
    // file aside first.
    if (loaded.error) {
        setError(loaded.error);
        unreadableCatalogue_ = loaded.unreadableCatalogue;
        unreadableAlbums_ = loaded.unreadableAlbums;
        return;
    }
    // Gathers colours that only the records carry into the settings, where they outlast the
    // records that used them.
    if (!records_->empty())
        storePalette(statusColors());

    // Records without an import date all get the same present time. The repair is saved, so once
    // that write succeeds the next opening finds nothing to repair.
    const bool missingDates = std::any_of(records_->begin(), records_->end(),
                                          [](const StudyRecord &record) { return !record.importedAt; });
    if (!missingDates)
        return;
    std::vector<StudyRecord> repaired = *records_;
    const double now = catalogueSecondsNow();
    for (StudyRecord &record : repaired)
        if (!record.importedAt)
            record.importedAt = now;
    save(std::move(repaired));
}

namespace {

// The lock of the catalogue files of one database folder, taken for a write;
// throws the save failure when another process keeps it.
void lockFor(FileLock &lock, const QString &file, std::chrono::milliseconds wait)
{
    if (lock.lock(wait))
        return;
    // Kept at once, before building the message can overwrite errno. EWOULDBLOCK is given its own
    // wording: another program still held the lock when the wait ran out.
    const int error = errno;
    throw ImportError(saveFailure(file, error == EWOULDBLOCK
                                            ? QStringLiteral("another program is changing the database")
                                            : FileSystem::reason(error)));
}

// The version on disk when another process wrote it since stamp, or nothing
// when it did not (or removed it). A version that cannot be read is moved
// aside, so that it is kept but not merged.
template <typename Decode>
auto changedOnDisk(const QString &path, std::uint64_t limit, const StudyDatabase::FileStamp &stamp, Decode decode)
    -> std::optional<decltype(decode(QByteArrayView()))>
{
    // Comparing stamps first avoids reading and decoding a large file that nobody else has
    // touched.
    const StudyDatabase::FileStamp now = stampAt(path);
    // A default stamp, as left by setFile or by a load that found no file, differs from that of a
    // present file. Such a file is therefore read and merged instead of being overwritten unseen.
    if (!now.present || now == stamp)
        return std::nullopt;
    try {
        // The bytes live in a temporary that lasts until decode returns, so the decoded result
        // must not keep views into them.
        return decode(readStamped(path, limit).text());
    } catch (const ImportError &) {
        moveAside(path);
        return std::nullopt;
    }
}

} // namespace

// Uses nothing but its argument, so it can run on any thread. An ImportError or a lack of memory
// ends up in outcome.failure, so that finishWrite still runs and the reports are called.
StudyDatabase::WriteOutcome StudyDatabase::performWrite(const CatalogueWrite &write)
{
    WriteOutcome outcome;
    try {
        // Comes before the lock, because the lock file lies in this folder.
        if (write.createFolder)
            FileSystem::createFolder(folderOf(write.file));
        // Held from the comparison with the disk to the new stamp. If it were released in between,
        // another process could write after the comparison and have its changes overwritten.
        FileLock lock(write.file + QStringLiteral(".lock"));
        lockFor(lock, write.file, write.lockWait);
        // With the unreadable file out of the way, the check below finds nothing on disk and the
        // list is written as it is.
        if (write.moveAsideFirst) {
            moveAside(write.file);
            outcome.movedAside = true;
        }
        const auto disk = changedOnDisk(write.file, largestCatalogue, write.stamp, [](QByteArrayView bytes) {
            return StudyRecord::decodeCatalogue(bytes);
        });
        // What the file holds, where it is more than the list the change was made to.
        const std::vector<StudyRecord> *held = disk                 ? &*disk
                                               : write.baseIsWritten ? nullptr
                                                                     : write.written.get();
        // Suppose the last write took in another process's X: its base was {A}, but {A, X} was
        // written. A queued list {A, B} knows nothing of X, so its change, adding B, is applied to
        // {A, X} and gives {A, X, B}.
        std::optional<std::vector<StudyRecord>> merged;
        bool added = false;
        if (held)
            merged = withChanges(*held, *write.base, *write.records, [](const StudyRecord &r) { return r.id; },
                                 &StudyRecord::merged, added);
        if (merged) {
            // New items were appended at the end, so the order has to be restored; merging
            // existing items moves nothing.
            if (added)
                sortRecords(*merged);
            outcome.merged = true;
        }
        const RecordList records = merged ? listOf(std::move(*merged)) : write.records;
        FileSystem::writeAtomically(write.file, StudyRecord::encodeCatalogue(*records));
        // Taken while the lock is still held, so that it describes this write and not a later one
        // by another process.
        outcome.stamp = stampAt(write.file);
        outcome.worklist = buildWorklist(*records);
        outcome.records = records;
    } catch (const ImportError &failure) {
        outcome.failure = failure.message;
    } catch (const std::bad_alloc &) {
        // Encoding or merging a very large catalogue can run out of memory. That is reported like
        // any failed save, and the list in memory stays as it was.
        outcome.failure = saveFailure(write.file, FileSystem::reason(ENOMEM));
    }
    return outcome;
}

StudyDatabase::Done StudyDatabase::reportToError()
{
    // Used when the caller gives no callback, so that a failure still reaches the error property.
    return [this](const std::optional<QString> &failure) {
        if (failure)
            setError(failure);
    };
}

void StudyDatabase::requestWrite(std::vector<StudyRecord> records, bool createFolder, Done done)
{
    // Three edits during one running write cause a single further write, and all three reports
    // hear how that one went. The list passed in must have been built from latestRecords(), or it
    // would drop the edits queued before it.
    if (writing_) {
        // The newest list wins: it was made from the ones asked for before it.
        if (!writing_->queued)
            writing_->queued.emplace();
        PendingWrite &queued = *writing_->queued;
        queued.records = listOf(std::move(records));
        queued.createFolder = queued.createFolder || createFolder;
        queued.reports.push_back(std::move(done));
        return;
    }
    PendingWrite pending;
    pending.records = listOf(std::move(records));
    pending.createFolder = createFolder;
    pending.reports.push_back(std::move(done));
    // Nothing is in flight, so records_ is both the list the change started from and the one last
    // read or written.
    startWrite(std::move(pending), records_, true);
}

StudyDatabase::CatalogueWrite StudyDatabase::writeFor(const PendingWrite &pending, const RecordList &base,
                                                      bool baseIsWritten) const
{
    CatalogueWrite write;
    write.file = file_;
    write.lockWait = lockWait_;
    write.createFolder = pending.createFolder;
    // The mark is compared with the current path, so that a good file is not moved aside because
    // of an earlier one.
    write.moveAsideFirst = !unreadableCatalogue_.isEmpty() && unreadableCatalogue_ == file_;
    write.stamp = catalogueStamp_;
    write.base = base;
    write.baseIsWritten = baseIsWritten;
    // By now records_ is what the previous write left, or, if that failed, the list from before
    // it. performWrite applies the difference between base and records to it.
    if (!baseIsWritten)
        write.written = records_;
    write.records = pending.records;
    return write;
}

void StudyDatabase::startWrite(PendingWrite pending, const RecordList &base, bool baseIsWritten)
{
    // Built before pending is moved away on the lines below.
    CatalogueWrite write = writeFor(pending, base, baseIsWritten);
    auto writing = std::make_unique<Writing>();
    writing->inFlight = std::move(pending);
    if (savingMode_ == Saving::atOnce) {
        // finishWrite takes the reports from writing_, so it must be set even when the write runs
        // right here. In this mode it has no watcher.
        writing_ = std::move(writing);
        finishWrite(performWrite(write));
        return;
    }
    writing->future = QtConcurrent::run(QThreadPool::globalInstance(),
                                        [write = std::move(write)] { return performWrite(write); });
    writing->watcher = new QFutureWatcher<WriteOutcome>(this);
    connect(writing->watcher, &QFutureWatcherBase::finished, this,
            [this] { finishWrite(writing_->future.takeResult()); });
    writing->watcher->setFuture(writing->future);
    // Setting this after the future is early enough: the watcher delivers its finished signal
    // through this thread's event loop, so finishWrite cannot run before this line.
    writing_ = std::move(writing);
}

void StudyDatabase::absorb(WriteOutcome &outcome)
{
    // Comes before the failure check, because the file may have been moved aside even though the
    // write failed later. Keeping the mark would move the next file written aside too.
    if (outcome.movedAside)
        unreadableCatalogue_.clear();
    if (outcome.failure)
        return;
    // Stamp, records and worklist change together. After a failure all three stay at the last
    // version read or written, so that the next comparison with the disk still fits.
    catalogueStamp_ = outcome.stamp;
    records_ = std::move(outcome.records);
    worklist_ = std::move(outcome.worklist);
}

void StudyDatabase::finishWrite(WriteOutcome outcome)
{
    // Taken out first, so that the queued write and the reports below can put a new one in its
    // place.
    const std::unique_ptr<Writing> finished = std::move(writing_);
    if (finished->watcher) {
        finished->watcher->disconnect(this);
        finished->watcher->deleteLater();
    }
    // Must precede the queued write, which takes its stamp and, where needed, its written list
    // from the members set here. For example, if adding B to {A} failed and {A, B, C} is queued,
    // only the step from {A, B} to {A, B, C} is applied to {A}, giving {A, C}.
    absorb(outcome);
    // What was asked for meanwhile goes out before anyone hears of this
    // write, so that a report changing the catalogue again builds on it. After
    // a failure it is written without the failed change.
    if (finished->queued)
        startWrite(std::move(*finished->queued), finished->inFlight.records, !outcome.failure && !outcome.merged);
    // Goes out before the reports, so views already show the new list when a caller hears of
    // success. A failed write changed no records and emits nothing.
    if (!outcome.failure)
        Q_EMIT recordsChanged();
    for (const Done &report : finished->inFlight.reports)
        if (report)
            report(outcome.failure);
}

void StudyDatabase::finishSaving()
{
    // A loop, because finishing one write can start the queued one, and a report can ask for yet
    // another.
    while (writing_) {
        // A write the pool has not started yet runs here.
        writing_->future.waitForFinished();
        finishWrite(writing_->future.takeResult());
    }
}

void StudyDatabase::completeWritesQuietly()
{
    if (!writing_)
        return;
    const std::unique_ptr<Writing> last = std::move(writing_);
    // Keeps finishWrite from being called by the watcher; this path neither emits signals nor
    // calls reports.
    last->watcher->disconnect(this);
    last->future.waitForFinished();
    WriteOutcome outcome = last->future.takeResult();
    if (!last->queued)
        return;
    // The queued write needs the stamp just written. With the old one it would take this process's
    // own file for another program's change.
    absorb(outcome);
    // Written here, on the closing thread: nobody is left to hear how it went.
    performWrite(writeFor(*last->queued, last->inFlight.records, !outcome.failure && !outcome.merged));
}

// Returns what was really written, which may include another process's albums. Throws ImportError
// when the lock is not obtained.
std::vector<StudyAlbum> StudyDatabase::writeAlbums(std::vector<StudyAlbum> albums)
{
    const QString path = albumsFile();
    // Named after the catalogue, not the album file, so that both files share one lock.
    FileLock lock(file_ + QStringLiteral(".lock"));
    lockFor(lock, path, lockWait_);
    // Only under the lock, and before the check below, which then finds no file to merge.
    keepUnreadable(unreadableAlbums_, path);
    const auto disk = changedOnDisk(path, largestAlbumList, albumsStamp_, [](QByteArrayView bytes) {
        return StudyAlbum::decodeList(bytes);
    });
    if (disk) {
        bool added = false;
        // An album changed here replaces the disk's whole.
        auto merged = withChanges(
            *disk, albums_, albums, [](const StudyAlbum &a) { return a.id; },
            [](const StudyAlbum &, const StudyAlbum &, const StudyAlbum &mine) { return mine; }, added);
        // When ids repeat there is no merged list, and the caller's albums are written as they
        // are.
        if (merged)
            albums = std::move(*merged);
    }
    FileSystem::writeAtomically(path, StudyAlbum::encodeList(albums));
    albumsStamp_ = stampAt(path);
    return albums;
}

void StudyDatabase::save(std::vector<StudyRecord> records, std::function<void(bool)> saved)
{
    finishLoading();
    // A failure is shown through the error property and also passed on as false. In Saving::atOnce
    // mode this runs before save returns.
    Done report = [this, saved = std::move(saved)](const std::optional<QString> &failure) {
        if (failure)
            setError(failure);
        if (saved)
            saved(!failure);
    };
    requestWrite(std::move(records), true, std::move(report));
}

void StudyDatabase::update(const StudyRecord &record, Done done)
{
    // latestRecords() knows nothing of a load still under way, so the load has to be finished
    // before the study is looked up.
    finishLoading();
    const std::vector<StudyRecord> &latest = latestRecords();
    const auto found = std::find_if(latest.begin(), latest.end(),
                                    [&](const StudyRecord &stored) { return stored.id == record.id; });
    // Thrown before any write is requested. saveKeyImage relies on this to discard the file it has
    // just written.
    if (found == latest.end())
        throw ImportError(text(missingStudy));

    std::vector<StudyRecord> changed = latest;
    // found points into the shared list, which must not change, so its position is used to reach
    // the same record in the copy.
    StudyRecord &stored = changed[std::size_t(found - latest.begin())];
    // This only adds: files and modalities are united and series merged, so passing a record that
    // holds one new image leaves the rest of the study in place.
    stored.files.unite(record.files);
    stored.modalities.unite(record.modalities);
    if (record.keyImageSeriesUID)
        stored.keyImageSeriesUID = record.keyImageSeriesUID;
    SeriesTable table = stored.series.value_or(SeriesTable());
    mergeSeries(table, record.series.value_or(SeriesTable()), SeriesMerge::update);
    stored.series = std::move(table);

    requestWrite(std::move(changed), false, done ? std::move(done) : reportToError());
}

void StudyDatabase::attachReport(const StudyReport &report, const QString &studyID, const QString &base, Done done)
{
    finishLoading();
    if (!done)
        done = reportToError();
    // Canonical paths let two spellings of the same folder match, such as one through a link. A
    // path that cannot be resolved comes back empty and is refused, even if both are.
    const QString active = FileSystem::canonicalPath(folderOf(file_));
    const QString given = FileSystem::canonicalPath(base);
    if (active.isEmpty() || given.isEmpty() || active != given) {
        done(text(notInActiveDatabase));
        return;
    }
    // From the list the pending writes will leave, so that none is undone.
    const std::vector<StudyRecord> &latest = latestRecords();
    const auto found = std::find_if(latest.begin(), latest.end(),
                                    [&](const StudyRecord &record) { return record.id == studyID; });
    if (found == latest.end()) {
        done(text(notInActiveDatabase));
        return;
    }
    std::vector<StudyRecord> changed = latest;
    StudyRecord &record = changed[std::size_t(found - latest.begin())];
    // Studies without reports hold no list at all, so the first report creates it.
    if (!record.reports)
        record.reports.emplace();
    record.reports->push_back(report);
    requestWrite(std::move(changed), false, std::move(done));
}

void StudyDatabase::ingest(const std::map<QString, StudyRecord> &catalog)
{
    finishLoading();
    if (catalog.empty())
        return;
    save(withIngested(catalog));
}

void StudyDatabase::ingest(const StudyImport &import, Done done)
{
    finishLoading();
    if (import.catalog.empty()) {
        // Nothing to write counts as success, and the caller still gets its answer.
        if (done)
            done(std::nullopt);
        return;
    }
    requestWrite(withIngested(import.catalog), true,
                 [this, claim = import.storeClaim, done = std::move(done)](const std::optional<QString> &failure) {
                     // The store claim is kept only once the catalogue naming the import is on
                     // disk. The callback holds its own copy, so the claim lasts until the write
                     // has ended.
                     if (failure)
                         setError(failure);
                     else if (claim)
                         claim->keep();
                     if (done)
                         done(failure);
                 });
}

std::vector<StudyRecord> StudyDatabase::withIngested(const std::map<QString, StudyRecord> &catalog) const
{
    // A hand-edited file may hold one id twice: the fresh scan goes into the
    // first record of that id and the others are kept as they are.
    std::vector<StudyRecord> merged = latestRecords();
    QHash<QString, std::size_t> firstIndex;
    for (std::size_t i = 0; i < merged.size(); ++i)
        if (!firstIndex.contains(merged[i].id))
            firstIndex.insert(merged[i].id, i);

    for (const auto &[key, fresh] : catalog) {
        // A known study is updated in place by ingested(), which keeps the user's data; an unknown
        // one is appended.
        const auto index = firstIndex.constFind(key);
        if (index != firstIndex.cend()) {
            merged[*index] = ingested(merged[*index], fresh);
            continue;
        }
        StudyRecord added = fresh;
        // A study that is new to this catalogue starts without header edits, whatever the scanned
        // record carried.
        added.metadataOverride.reset();
        firstIndex.insert(key, merged.size());
        merged.push_back(std::move(added));
    }
    sortRecords(merged);
    return merged;
}

void StudyDatabase::merge(const QStringList &ids, Done done)
{
    finishLoading();
    const std::vector<StudyRecord> &latest = latestRecords();
    const QSet<QString> selection(ids.cbegin(), ids.cend());
    // Counts only records that are listed on their own; one already merged into another study does
    // not count.
    const auto selected = std::count_if(latest.begin(), latest.end(), [&](const StudyRecord &record) {
        return !record.mergedInto && selection.contains(record.id);
    });
    // If B was merged into C since A and B were selected, one record is counted for two ids and
    // the merge is refused. The size test also makes sure that ids has a first entry to serve as
    // target.
    if (selection.size() < 2 || selected != selection.size()) {
        done(text(selectionChanged));
        return;
    }
    const QString target = ids.first();

    QSet<QString> patientIDs;
    QSet<QString> names;
    // Looks at members merged earlier too, since they move along with their group.
    for (const StudyRecord &record : latest) {
        if (!selection.contains(groupOf(record)))
            continue;
        patientIDs.insert(record.patientID.trimmed());
        names.insert(record.patient.trimmed().toLower());
    }
    // Either all records share one patient ID that is not blank, or all IDs are blank and the
    // names agree apart from case. The IDs "12" and "" together fail both tests, even under the
    // same name.
    const bool sameID = patientIDs.size() == 1 && !patientIDs.cbegin()->isEmpty();
    const bool sameName = patientIDs == QSet<QString>{QString()} && names.size() == 1
                          && !names.cbegin()->isEmpty();
    if (!sameID && !sameName) {
        done(text(patientsDiffer));
        return;
    }

    // The worker gets copies of list, path and scanner, because edits on this thread go on while
    // it reads the files.
    const std::vector<StudyRecord> snapshot = latest;
    const QString location = file_;
    const Scanner scan = scanner_;
    // The database is the context: once it is gone the result is never delivered.
    runInBackground(
        QThreadPool::globalInstance(), this,
        [=]() {
            MergeOutcome outcome;
            try {
                outcome.records = rescanMembers(snapshot, selection, target, scan);
            } catch (const ImportError &failure) {
                outcome.failure = failure.message;
            } catch (const std::exception &) {
                outcome.failure = text(sourceUnreadable);
            }
            return outcome;
        },
        [this, snapshot, location, done](MergeOutcome outcome) {
            if (outcome.failure) {
                done(outcome.failure);
                return;
            }
            // The rescanned list would replace the whole catalogue, so any edit made during the
            // scan would be lost. The merge is refused if the list, including pending writes, or
            // the file differs from the snapshot.
            if (latestRecords() != snapshot || file_ != location) {
                done(text(worklistChanged));
                return;
            }
            requestWrite(std::move(outcome.records), false, done);
        });
}

// --- albums -----------------------------------------------------------------

void StudyDatabase::saveAlbums(const std::vector<StudyAlbum> &albums)
{
    finishLoading();
    // Both files are written under one lock, which a catalogue write in
    // flight holds.
    finishSaving();
    FileSystem::createFolder(folderOf(file_));
    // If the write throws, albums_ keeps its former value and no change is signalled.
    setAlbums(writeAlbums(albums));
}

void StudyDatabase::saveAlbum(const StudyAlbum &album)
{
    finishLoading();
    std::vector<StudyAlbum> changed = albums_;
    const auto same = std::find_if(changed.begin(), changed.end(),
                                   [&](const StudyAlbum &stored) { return stored.id == album.id; });
    // An album with a known id is replaced whole, in its place; any other goes to the end.
    if (same != changed.end())
        *same = album;
    else
        changed.push_back(album);
    saveAlbums(changed);
}

void StudyDatabase::addStudiesToAlbum(const QSet<QString> &ids, const QUuid &albumID)
{
    finishLoading();
    const auto found = std::find_if(albums_.begin(), albums_.end(),
                                    [&](const StudyAlbum &album) { return album.id == albumID; });
    if (found == albums_.end())
        throw ImportError(text(albumRemoved));
    StudyAlbum album = *found;
    // An id is taken out of one set as it enters the other, so that a study is not both included
    // and excluded. removeStudiesFromAlbum does the reverse.
    if (album.excludedStudyIDs)
        album.excludedStudyIDs->subtract(ids);
    if (!album.includedStudyIDs)
        album.includedStudyIDs.emplace();
    album.includedStudyIDs->unite(ids);
    saveAlbum(album);
}

void StudyDatabase::removeStudiesFromAlbum(const QSet<QString> &ids, const QUuid &albumID)
{
    finishLoading();
    const auto found = std::find_if(albums_.begin(), albums_.end(),
                                    [&](const StudyAlbum &album) { return album.id == albumID; });
    if (found == albums_.end())
        throw ImportError(text(albumRemoved));
    StudyAlbum album = *found;
    if (album.includedStudyIDs)
        album.includedStudyIDs->subtract(ids);
    if (!album.excludedStudyIDs)
        album.excludedStudyIDs.emplace();
    // The exclusion is recorded even for ids that were not in the included set.
    album.excludedStudyIDs->unite(ids);
    saveAlbum(album);
}

void StudyDatabase::deleteAlbum(const QUuid &albumID)
{
    finishLoading();
    std::vector<StudyAlbum> kept;
    kept.reserve(albums_.size());
    // Leaving the album out of the list is what deletes it: writeAlbums compares the new list with
    // albums_ and removes the missing id from the disk's version too.
    for (const StudyAlbum &album : albums_)
        if (album.id != albumID)
            kept.push_back(album);
    saveAlbums(kept);
}

// --- status and user edits ----------------------------------------------------

StudyDatabase::StatusPalette StudyDatabase::statusColors() const
{
    StatusPalette palette;
    const auto stored = defaults_.json(QString::fromLatin1(statusColorsKey));
    if (stored && stored->isObject()) {
        const QJsonObject object = stored->toObject();
        // A single malformed entry discards the whole stored palette, which is then made up from
        // the colours in the records alone.
        bool wellFormed = true;
        for (auto it = object.begin(); it != object.end() && wellFormed; ++it) {
            if (!it.value().isArray()) {
                wellFormed = false;
                break;
            }
            std::vector<double> colour;
            for (const QJsonValue &component : it.value().toArray()) {
                if (!component.isDouble()) {
                    wellFormed = false;
                    break;
                }
                colour.push_back(component.toDouble());
            }
            palette.insert(it.key(), std::move(colour));
        }
        if (!wellFormed)
            palette.clear();
    }
    // Records only fill in names that the settings lack, so a stored colour wins over one that a
    // study still carries.
    for (const StudyRecord &record : latestRecords())
        if (record.statusName && record.statusRGB && !palette.contains(*record.statusName))
            palette.insert(*record.statusName, *record.statusRGB);
    return palette;
}

void StudyDatabase::storePalette(const StatusPalette &palette)
{
    // The store refuses a whole value holding a non-finite number, so such a
    // colour is left out rather than losing every other entry.
    QJsonObject object;
    for (auto it = palette.cbegin(); it != palette.cend(); ++it) {
        if (!allFinite(it.value()))
            continue;
        QJsonArray colour;
        for (double component : it.value())
            colour.append(component);
        object.insert(it.key(), colour);
    }
    // Every opening stores the palette again; the settings file is rewritten
    // (and flushed) only when that changes it.
    const QString key = QString::fromLatin1(statusColorsKey);
    if (defaults_.json(key) == QJsonValue(object))
        return;
    defaults_.setJson(key, object);
    defaults_.sync();
}

void StudyDatabase::setStatus(const std::optional<QString> &name,
                              const std::optional<std::vector<double>> &rgb, const QSet<QString> &ids)
{
    finishLoading();
    StatusPalette palette = statusColors();
    // The palette changes only when both a name and a colour are given. Clearing a status leaves
    // its name and colour there for later use.
    if (name && rgb)
        palette.insert(*name, *rgb);
    storePalette(palette);

    std::vector<StudyRecord> changed = latestRecords();
    for (StudyRecord &record : changed) {
        // Compared by group, so members merged into a chosen study take the same status.
        if (!ids.contains(groupOf(record)))
            continue;
        record.statusName = name;
        record.statusRGB = rgb;
    }
    save(std::move(changed));
}

void StudyDatabase::setStatusForStudy(const std::optional<QString> &name,
                                      const std::optional<std::vector<double>> &rgb, const QString &id)
{
    finishLoading();
    setStatus(name, rgb, QSet<QString>{id});
}

void StudyDatabase::setStudyType(const QString &value, const QString &id)
{
    finishLoading();
    const std::vector<StudyRecord> &latest = latestRecords();
    const auto found = std::find_if(latest.begin(), latest.end(),
                                    [&](const StudyRecord &record) { return record.id == id; });
    // An unknown study or an unchanged type returns without writing the catalogue.
    if (found == latest.end() || found->studyType() == value)
        return;
    std::vector<StudyRecord> changed = latest;
    StudyRecord &record = changed[std::size_t(found - latest.begin())];
    record.typeOverride = value;
    // ingested() applies the header edits last, so an old type left in them could come back when
    // the study is imported again.
    if (record.metadataOverride)
        record.metadataOverride->type = value;
    save(std::move(changed));
}

void StudyDatabase::setComment(const QString &value, const QString &id)
{
    finishLoading();
    const std::vector<StudyRecord> &latest = latestRecords();
    const auto found = std::find_if(latest.begin(), latest.end(),
                                    [&](const StudyRecord &record) { return record.id == id; });
    if (found == latest.end() || found->comment == value)
        return;
    std::vector<StudyRecord> changed = latest;
    StudyRecord &record = changed[std::size_t(found - latest.begin())];
    record.comment = value;
    // The stored header edits have to follow the new comment for the same reason as in
    // setStudyType.
    if (record.metadataOverride)
        record.metadataOverride->comment = value;
    save(std::move(changed));
}

void StudyDatabase::setOverrides(const QString &id, const StudyHeaderOverrides &overrides, Done done)
{
    finishLoading();
    const std::vector<StudyRecord> &latest = latestRecords();
    const bool known = std::any_of(latest.begin(), latest.end(),
                                   [&](const StudyRecord &record) { return record.id == id; });
    // Refused by throwing, before any write is requested; done is not called in that case.
    if (!known)
        throw ImportError(text(studyRemoved));

    std::vector<StudyRecord> changed = latest;
    bool first = true;
    for (StudyRecord &record : changed) {
        // Where a file holds one id twice, only the first record is taken as the study itself, as
        // withIngested does. Records merged into it get the edits as well.
        const bool own = first && record.id == id;
        if (!own && record.mergedInto != id)
            continue;
        if (own)
            first = false;
        record.metadataOverride = overrides;
        // Only the fields that are set replace the record's values. The caret separates the parts
        // of a DICOM person name, so "Doe^Jane" is listed as "Doe Jane", while the stored override
        // keeps the caret.
        if (overrides.patient)
            record.patient = QString(*overrides.patient).replace(u'^', u' ');
        if (overrides.age)
            record.age = *overrides.age;
        if (overrides.sex)
            record.sex = *overrides.sex;
        if (overrides.patientID)
            record.patientID = *overrides.patientID;
        if (overrides.date)
            record.date = *overrides.date;
        if (overrides.type)
            record.typeOverride = *overrides.type;
        if (overrides.comment)
            record.comment = *overrides.comment;
    }
    requestWrite(std::move(changed), false, done ? std::move(done) : reportToError());
}

void StudyDatabase::remove(const QSet<QString> &ids, Done done)
{
    finishLoading();
    std::vector<StudyRecord> kept;
    QSet<QString> files;
    QSet<QString> studies;
    const std::vector<StudyRecord> &latest = latestRecords();
    kept.reserve(latest.size());
    for (const StudyRecord &record : latest) {
        // Removing a listed study takes its merged members with it.
        if (!ids.contains(groupOf(record))) {
            kept.push_back(record);
            continue;
        }
        files.unite(record.files);
        studies.insert(record.id);
    }
    if (!done)
        done = reportToError();
    requestWrite(std::move(kept), true,
                 [this, files, studies, done = std::move(done)](const std::optional<QString> &failure) {
                     // After a failed write the catalogue on disk still names these files, so they
                     // must stay.
                     if (!failure)
                         removeLeftBehind(files, studies);
                     done(failure);
                 });
}

void StudyDatabase::removeLeftBehind(const QSet<QString> &files, const QSet<QString> &studies)
{
    // After the write, never before it: a crash in between leaves a copy that
    // nothing names (the next start removes it), never a record without its
    // file. A large catalogue is looked through on the pool.
    const RecordList written = records_;
    const QString folder = folderOf(file_);
    // finishWrite has already stored the written list when this runs, so the clean-up sees the
    // catalogue as it now is on disk, with other processes' records merged in. The lambda holds
    // copies only and may outlive the database.
    const auto remove = [files, studies, written, folder] {
        DatabaseFiles::removeLeftBehind(files, studies, *written, folder);
    };
    if (savingMode_ == Saving::atOnce)
        remove();
    else
        QThreadPool::globalInstance()->start(remove);
}

void StudyDatabase::removeSeries(const QString &seriesUID, const QString &studyID)
{
    finishLoading();
    std::vector<StudyRecord> changed = latestRecords();
    QSet<QString> files;
    for (StudyRecord &record : changed) {
        if (groupOf(record) != studyID || !record.series || !record.series->contains(seriesUID))
            continue;
        // take() removes the entry and returns it, so its file names are still at hand for the
        // record and for the clean-up.
        const SeriesIndex removed = record.series->take(seriesUID);
        for (const SeriesIndex::Instance &instance : removed.images) {
            record.files.remove(instance.file);
            files.insert(instance.file);
        }
        // Rebuilt from the remaining series, because another one may share the removed series'
        // modality. Taking CT and one of two MR series out of a study must still leave MR.
        record.modalities.clear();
        for (const SeriesIndex &remaining : *record.series)
            record.modalities.insert(StudyRecord::foldedModality(remaining.modality));
        // With the identifier gone, the next key image starts a new series instead of continuing
        // the removed one.
        if (record.keyImageSeriesUID == seriesUID)
            record.keyImageSeriesUID.reset();
    }

    const auto mergedIntoStudy = [&](const StudyRecord &record) { return record.mergedInto == studyID; };
    std::erase_if(changed, [&](const StudyRecord &record) {
        return mergedIntoStudy(record) && record.files.isEmpty();
    });
    // The study itself goes only when it has no files and no member left. With members remaining
    // it stays as an empty record, because their mergedInto still names it.
    if (std::none_of(changed.begin(), changed.end(), mergedIntoStudy))
        std::erase_if(changed, [&](const StudyRecord &record) {
            return !record.mergedInto && record.id == studyID && record.files.isEmpty();
        });
    // Files are removed only after the shorter catalogue is written; on failure save has already
    // reported the error and the files stay.
    save(std::move(changed), [this, files](bool saved) {
        if (saved)
            removeLeftBehind(files, {});
    });
}
