// The two background housekeeping jobs of the catalogue: re-indexing
// outdated records and the retention sweep. Both are declared in
// DatabaseFiles.h; they live apart from the import because they need the
// shared StudyDatabase.

#include "database/DatabaseFiles.h"

#include "database/StudyDatabase.h"
#include "platform/BackgroundTask.h"
#include "platform/UtilityPool.h"
#include "preferences/StationPreferences.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

namespace DatabaseFiles {
namespace {

using Scanner = std::function<StudyImport(const StudyRecord &)>;

// One run over a snapshot of the catalogue. It keeps itself alive through the
// continuation of the scan in flight.
struct RefreshRun : std::enable_shared_from_this<RefreshRun> {
    QPointer<StudyDatabase> database;
    std::vector<StudyRecord> outdated; // copies taken when the run started
    std::size_t next = 0;
    Scanner scanner;
    std::function<void()> done;

    void step()
    {
        if (!database)
            return;
        if (next == outdated.size()) {
            database->setIndexing(false);
            if (done)
                done();
            return;
        }
        const StudyRecord record = outdated[next++];
        auto self = shared_from_this();
        runInBackground(
            utilityPool(), database.data(),
            [record, scanner = scanner] {
                lowerThreadPriority();
                // A scan that fails in any way leaves the record as it is;
                // the run must still go on, or indexing would never end.
                try {
                    return std::move(scanner(record).catalog);
                } catch (...) {
                    return std::map<QString, StudyRecord>();
                }
            },
            [self, id = record.id](std::map<QString, StudyRecord> catalog) {
                self->ingest(id, std::move(catalog));
                self->step();
            });
    }

    // The study may have been removed while its files were scanned: then the
    // result belongs to nothing and is dropped.
    void ingest(const QString &id, std::map<QString, StudyRecord> catalog)
    {
        if (!database)
            return;
        const auto &records = database->latestRecords();
        const bool present = std::any_of(records.begin(), records.end(),
                                         [&id](const StudyRecord &record) { return record.id == id; });
        if (present)
            database->ingest(catalog);
    }
};

} // namespace

void refreshOutdatedRecords(StudyDatabase &database, std::function<void()> done, Scanner scanner)
{
    if (database.indexing()) {
        if (done)
            done();
        return;
    }
    database.finishLoading();
    database.setIndexing(true);
    auto run = std::make_shared<RefreshRun>();
    run->database = &database;
    run->scanner = scanner ? std::move(scanner) : Scanner(scanRecord);
    run->done = std::move(done);
    for (const StudyRecord &record : database.latestRecords())
        if (isOutdated(record))
            run->outdated.push_back(record);
    run->step();
}

void removeExpiredStudies(const QSet<QString> &spared, StudyDatabase &database)
{
    removeExpiredStudies(spared, database, StationPreferences::current().cleanup, catalogueSecondsNow());
}

void removeExpiredStudies(const QSet<QString> &spared, StudyDatabase &database, const QString &cleanup,
                          double now)
{
    // A sweep comes again; one over a catalogue still being read or written
    // would wait for it on the main thread.
    if (database.indexing() || database.loading() || database.saving())
        return;
    const std::optional<int> days = retentionDays(cleanup);
    if (!days)
        return;
    const double cutoff = now - double(*days) * 86400.0;
    const QSet<QString> removed = expiredStudies(database.records(), spared, cutoff);
    if (removed.isEmpty())
        return;

    std::vector<StudyRecord> kept;
    QSet<QString> candidates;
    for (const StudyRecord &record : database.records()) {
        if (removed.contains(record.id))
            candidates.unite(record.files);
        else
            kept.push_back(record);
    }
    // Files go only once a catalogue that no longer names them is on disk: a
    // failed save leaves every record, and so every file, referenced. What
    // was catalogued meanwhile keeps its files too.
    QPointer<StudyDatabase> owner(&database);
    database.save(std::move(kept), [owner, candidates, removed](bool saved) mutable {
        if (!saved || !owner)
            return;
        removeLeftBehind(std::move(candidates), removed, owner->latestRecords(),
                         QFileInfo(owner->file()).absolutePath());
    });
}

} // namespace DatabaseFiles
