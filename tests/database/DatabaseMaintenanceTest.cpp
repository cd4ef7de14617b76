/*
 * Checks two upkeep jobs on a study database: scanning outdated records again, and removing
 * studies older than the retention period. The fixture opens a database in a temporary folder; a
 * test saves its records, starts a job and compares the records in memory with the files on disk.
 * Refreshes scan away from the test's thread, so the tests run the event loop until the finish
 * callback fires. Sweeps take the current time as an argument, which lets a test choose the age of
 * a study. Inode numbers show whether the catalogue file was replaced.
 */
#include "database/DatabaseFiles.h"

#include "database/StudyDatabase.h"
#include "platform/FileLock.h"
#include "platform/UserDefaults.h"
#include "support/DicomBuilder.h"
#include "support/TestApplication.h"
#include "support/CatalogueSaving.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <memory>

namespace {


// Saving through a temporary file and a rename gives the path a new inode, so an unchanged number
// shows that no such save took place. A path that cannot be examined gives 0.
ino_t inode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Leaving version or importedAt empty makes a record without a classification or without a date.
// With withSeries the record gets an empty series table, which is not the same as having none. The
// default date is worked out anew at each call, so such a record counts as just imported. The
// paths under /studies are not created.
StudyRecord record(const QString &id, std::optional<std::int64_t> version, bool withSeries,
                   std::optional<double> importedAt = catalogueSecondsNow())
{
    StudyRecord r;
    r.id = id;
    r.folder = QStringLiteral("/studies/") + id;
    r.files = {r.folder + QStringLiteral("/1.dcm")};
    r.classificationVersion = version;
    if (withSeries)
        r.series = SeriesTable();
    r.importedAt = importedAt;
    return r;
}

class DatabaseMaintenanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dicomtest::ensureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        defaults = std::make_unique<UserDefaults>(folder.filePath("defaults.ini"));
        // The db folder does not exist yet; a database may be opened on a catalogue that is still
        // to be written.
        database = std::make_unique<StudyDatabase>(path("db/Studies.json"), *defaults);
    }

    QString path(const QString &name) const { return folder.filePath(name); }

    // Returns a value, so it has to use EXPECT_: the ASSERT_ macros work only in functions
    // returning void.
    QString touch(const QString &name) const
    {
        const QString target = path(name);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return target;
    }

    // Runs the refresh and the event loop until it reports its end.
    void refresh(std::function<StudyImport(const StudyRecord &)> scanner)
    {
        // The flag is shared with the callback instead of being captured by reference. If the wait
        // times out, this function returns, and a late callback still has a valid flag to write
        // to.
        auto finished = std::make_shared<bool>(false);
        DatabaseFiles::refreshOutdatedRecords(*database, [finished] { *finished = true; }, std::move(scanner));
        spinUntil([finished] { return *finished; });
    }

    // Gives up after 20 seconds so that a lost callback cannot hang the run. The condition is
    // evaluated once more at the end, and a failure does not stop the calling test.
    static void spinUntil(const std::function<bool()> &condition)
    {
        const QDeadlineTimer deadline(20000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(condition()) << "timed out";
    }

    // Sorted, so that tests can compare ids without depending on the catalogue's order.
    std::vector<QString> ids() const
    {
        std::vector<QString> result;
        for (const StudyRecord &r : database->records())
            result.push_back(r.id);
        std::sort(result.begin(), result.end());
        return result;
    }

    // Members are destroyed from the bottom up: the database first, then its defaults, and the
    // folder with the files last.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<StudyDatabase> database;
};

// A scanner that reads no file and answers with an up-to-date record carrying
// an "MR" modality, noting which studies it was asked for.
struct FakeScanner {
    // The scanner is copied when it is handed over as a function. The shared pointers make the
    // copies use one list and one mutex, so the test can read from its own copy what a worker
    // noted.
    std::shared_ptr<QMutex> lock = std::make_shared<QMutex>();
    std::shared_ptr<QStringList> scanned = std::make_shared<QStringList>();

    StudyImport operator()(const StudyRecord &r) const
    {
        {
            QMutexLocker locker(lock.get());
            scanned->append(r.id);
        }
        StudyImport result;
        StudyRecord fresh = r;
        // A series table together with the current version is what makes a record up to date;
        // without either, the refresh would leave it outdated.
        fresh.series = SeriesTable();
        fresh.classificationVersion = StudyRecord::currentClassificationVersion;
        fresh.modalities = {QStringLiteral("MR")};
        result.catalog.emplace(r.id, fresh);
        return result;
    }
};

// --- re-indexing -----------------------------------------------------------------

TEST_F(DatabaseMaintenanceTest, RefreshScansExactlyTheOutdatedRecordsAndHoldsIndexing)
{
    // One record per case: an older version, a missing series table, a missing version, and one
    // that is current. The current one has an empty table, which must count as present and not
    // cause a scan.
    ASSERT_TRUE(saveAndWait(*database, {
        record("v1-with-series", 1, true),
        record("v2-without-series", 2, false),
        record("v2-empty-series", 2, true),
        record("unversioned", std::nullopt, true),
    }));
    std::vector<bool> indexing;
    // Connected after the save, so the list holds just the changes made by the refresh: raised
    // once, then lowered once.
    QObject::connect(database.get(), &StudyDatabase::indexingChanged,
                     [&] { indexing.push_back(database->indexing()); });
    FakeScanner scanner;

    refresh(scanner);

    QStringList scanned = *scanner.scanned;
    scanned.sort();
    EXPECT_EQ(scanned, (QStringList{"unversioned", "v1-with-series", "v2-without-series"}));
    EXPECT_EQ(indexing, (std::vector<bool>{true, false}));
    for (const StudyRecord &r : database->records()) {
        EXPECT_FALSE(DatabaseFiles::isOutdated(r)) << r.id.toStdString();
        EXPECT_EQ(r.modalities.contains("MR"), r.id != "v2-empty-series") << r.id.toStdString();
    }
}

// bad_alloc stands for a failure that has nothing to do with DICOM content. It must be caught for
// each record: A stays outdated, so a later refresh can try it again, while B is still updated.
TEST_F(DatabaseMaintenanceTest, AScanThatThrowsLeavesItsRecordAndTheRunGoesOn)
{
    ASSERT_TRUE(saveAndWait(*database, {record("A", 1, true), record("B", 1, true)}));
    FakeScanner inner;
    const auto scanner = [inner](const StudyRecord &r) {
        if (r.id == "A")
            throw std::bad_alloc();
        return inner(r);
    };

    refresh(scanner);

    EXPECT_FALSE(database->indexing()) << "indexing ends";
    ASSERT_EQ(database->records().size(), 2u);
    for (const StudyRecord &r : database->records()) {
        EXPECT_EQ(DatabaseFiles::isOutdated(r), r.id == "A") << r.id.toStdString();
        EXPECT_EQ(r.modalities.contains("MR"), r.id == "B") << r.id.toStdString();
    }
}

// The run still raises and lowers the indexing flag and reports its end, but with nothing to
// update it must not save the catalogue.
TEST_F(DatabaseMaintenanceTest, RefreshWithNothingOutdatedTouchesNoFile)
{
    ASSERT_TRUE(saveAndWait(*database, {record("current", 2, true)}));
    const ino_t before = inode(database->file());
    std::vector<bool> indexing;
    QObject::connect(database.get(), &StudyDatabase::indexingChanged,
                     [&] { indexing.push_back(database->indexing()); });
    FakeScanner scanner;

    refresh(scanner);

    EXPECT_TRUE(scanner.scanned->isEmpty());
    EXPECT_EQ(indexing, (std::vector<bool>{true, false}));
    EXPECT_EQ(inode(database->file()), before);
}

TEST_F(DatabaseMaintenanceTest, SecondRefreshReturnsAtOnceAndARemovedStudysResultIsDropped)
{
    ASSERT_TRUE(saveAndWait(*database, {record("A", 1, true), record("B", 1, true)}));
    auto started = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    FakeScanner inner;
    // The two semaphores hold the scan of A at a known point: started tells the test that the
    // worker is inside it, and release lets it go on. Everything between them happens while the
    // first refresh is under way.
    auto scanner = [=](const StudyRecord &r) {
        if (r.id == "A") {
            started->release();
            release->acquire();
        }
        return inner(r);
    };
    auto finished = std::make_shared<bool>(false);
    DatabaseFiles::refreshOutdatedRecords(*database, [finished] { *finished = true; }, scanner);
    ASSERT_TRUE(started->tryAcquire(1, 20000));

    bool secondDone = false;
    // This callback must fire during the call itself, without the event loop. The flag stays
    // raised because it belongs to the first run.
    DatabaseFiles::refreshOutdatedRecords(*database, [&] { secondDone = true; }, scanner);
    EXPECT_TRUE(secondDone);
    EXPECT_TRUE(database->indexing());

    // A is removed before its scan may finish. In the other order the result could be stored
    // first, and the test would not show that a late result fails to bring a removed study back.
    database->remove({"A"});
    release->release();
    spinUntil([finished] { return *finished; });

    EXPECT_EQ(ids(), std::vector<QString>{"B"});
    EXPECT_TRUE(database->records().front().modalities.contains("MR"));
    // One entry for each study shows that the second call scanned nothing.
    EXPECT_EQ(*inner.scanned, (QStringList{"A", "B"}));
    EXPECT_FALSE(database->indexing());
}

TEST_F(DatabaseMaintenanceTest, RefreshReadsTheRecordsOwnFiles)
{
    dicomtest::DatasetBuilder b = dicomtest::imageHeader(2, 2, 16, 12);
    b.text(0x00080018, "UI", "1.2.826.0.1.44.1.1");
    // This is the Study Instance UID and has to equal the id of the stale record below, so that
    // the scan result is matched to it. The next element is the Series Instance UID, under which
    // the image is looked up at the end.
    b.text(0x0020000D, "UI", "1.2.826.0.1.44");
    b.text(0x0020000E, "UI", "1.2.826.0.1.44.1");
    b.nativePixels(dicomtest::packSamples({1, 2, 3, 4}, 2));
    const dicomtest::Bytes bytes = dicomtest::buildFile(b, TransferSyntax::explicitLE);
    QDir().mkpath(path("scan"));
    QFile file(path("scan/a.dcm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    // Closing flushes the buffered bytes, so the scanner finds the complete file.
    file.close();
    StudyRecord stale = record("1.2.826.0.1.44", std::nullopt, false);
    stale.folder = path("scan");
    stale.files = {path("scan/a.dcm")};
    stale.comment = QStringLiteral("kept");
    ASSERT_TRUE(saveAndWait(*database, {stale}));

    refresh(DatabaseFiles::scanRecord);

    ASSERT_EQ(database->records().size(), 1u);
    const StudyRecord &fresh = database->records().front();
    EXPECT_FALSE(DatabaseFiles::isOutdated(fresh));
    ASSERT_TRUE(fresh.series);
    ASSERT_TRUE(fresh.series->contains("1.2.826.0.1.44.1"));
    EXPECT_EQ(fresh.series->value("1.2.826.0.1.44.1").images.size(), 1);
    EXPECT_EQ(fresh.comment, QStringLiteral("kept"));
}

// --- retention sweep -------------------------------------------------------------

TEST_F(DatabaseMaintenanceTest, SweepRemovesExpiredStudiesAndOnlyTheirUnsharedStoreCopies)
{
    const double now = catalogueSecondsNow();
    const QString unique = touch("db/DICOM/aa/11/unique.dcm");
    const QString shared = touch("db/DICOM/aa/22/shared.dcm");
    const QString linked = touch("linked/outside.dcm");
    // With a limit of 30 days, 31 days is expired and 29 is not; a record without a date is kept.
    // The old study has three files: one is its own, one is shared with the young study, and one
    // lies outside the database's DICOM folder. Only the first may be deleted.
    StudyRecord old = record("old", 2, true, now - 31 * 86400.0);
    old.files = {unique, shared, linked};
    StudyRecord young = record("young", 2, true, now - 29 * 86400.0);
    young.files = {shared};
    StudyRecord undated = record("undated", 2, true, std::nullopt);
    ASSERT_TRUE(saveAndWait(*database, {old, young, undated}));

    DatabaseFiles::removeExpiredStudies({}, *database, "30 Days", now);

    EXPECT_EQ(ids(), (std::vector<QString>{"undated", "young"}));
    EXPECT_FALSE(QFileInfo::exists(unique));
    EXPECT_TRUE(QFileInfo::exists(shared));
    EXPECT_TRUE(QFileInfo::exists(linked));
    // The file holds what the database shows.
    StudyDatabase reopened(database->file(), *defaults);
    EXPECT_EQ(reopened.records().size(), 2u);
}

// Written on the pool, the catalogue without the expired study must be on
// disk before its store copies go; a failed write keeps them all.
TEST_F(DatabaseMaintenanceTest, ASweepDeletesStoreCopiesOnlyOnceItsCatalogueIsWritten)
{
    database = std::make_unique<StudyDatabase>(path("db/Studies.json"), *defaults, nullptr,
                                               StudyDatabase::Opening::atOnce, StudyDatabase::Saving::inBackground);
    const double now = catalogueSecondsNow();
    const QString copy = touch("db/DICOM/aa/11/old.dcm");
    StudyRecord old = record("old", 2, true, now - 31 * 86400.0);
    old.files = {copy};
    ASSERT_TRUE(saveAndWait(*database, {old}));

    {
        // Holding the catalogue's lock file makes the background save fail, and the short wait
        // lets it give up after 50 milliseconds.
        FileLock other(database->file() + ".lock");
        ASSERT_TRUE(other.lock(std::chrono::milliseconds(0)));
        database->setLockWait(std::chrono::milliseconds(50));
        DatabaseFiles::removeExpiredStudies({}, *database, "30 Days", now);
        EXPECT_TRUE(QFileInfo::exists(copy)) << "nothing goes before the catalogue is written";
        database->finishSaving();
        EXPECT_TRUE(database->error());
        EXPECT_TRUE(QFileInfo::exists(copy)) << "a failed write keeps every copy";
        // After the failed write the study is listed again, in line with the catalogue and the
        // copy still on disk.
        EXPECT_EQ(ids(), std::vector<QString>{"old"});
    }

    database->setLockWait(std::chrono::milliseconds(5000));
    DatabaseFiles::removeExpiredStudies({}, *database, "30 Days", now);
    // Even with the lock free, the copy outlives the call: it is deleted after the write, which
    // finishSaving waits for.
    EXPECT_TRUE(QFileInfo::exists(copy));
    database->finishSaving();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(ids().empty());
}

// A merged study and its target expire together, once the youngest of them is too old. At first
// they are 40 and 5 days old, so both stay. With the clock moved on by 26 days they are 66 and 31
// days old, and both go.
TEST_F(DatabaseMaintenanceTest, SweepKeepsAMergeGroupWhileOneMemberIsYoung)
{
    const double now = catalogueSecondsNow();
    StudyRecord target = record("target", 2, true, now - 40 * 86400.0);
    StudyRecord member = record("member", 2, true, now - 5 * 86400.0);
    member.mergedInto = QStringLiteral("target");
    ASSERT_TRUE(saveAndWait(*database, {target, member}));

    DatabaseFiles::removeExpiredStudies({}, *database, "30 Days", now);
    EXPECT_EQ(ids(), (std::vector<QString>{"member", "target"}));

    DatabaseFiles::removeExpiredStudies({}, *database, "30 Days", now + 26 * 86400.0);
    EXPECT_TRUE(ids().empty());
}

TEST_F(DatabaseMaintenanceTest, SweepDoesNothingWhenOffSparedOrIndexing)
{
    const double now = catalogueSecondsNow();
    const QString stored = touch("db/DICOM/aa/11/old.dcm");
    // At 400 days the study is past both "30 Days" and "1 Year". In those two cases it is
    // therefore the spared id and the raised indexing flag that keep it.
    StudyRecord old = record("old", 2, true, now - 400 * 86400.0);
    old.files = {stored};
    ASSERT_TRUE(saveAndWait(*database, {old}));
    const ino_t before = inode(database->file());

    struct Case {
        const char *cleanup;
        QSet<QString> spared;
        bool indexing;
    };
    const Case cases[] = {
        {"Never", {}, false}, {"", {}, false}, {"2 Years", {}, false},
        {"30 Days", {"old"}, false}, {"1 Year", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cleanup);
        database->setIndexing(c.indexing);
        DatabaseFiles::removeExpiredStudies(c.spared, *database, QString::fromLatin1(c.cleanup), now);
        // Lowered again so that the next case does not inherit the flag and pass for the wrong
        // reason.
        database->setIndexing(false);
        EXPECT_EQ(ids(), std::vector<QString>{"old"});
        EXPECT_EQ(inode(database->file()), before);
        EXPECT_TRUE(QFileInfo::exists(stored));
    }
}

} // namespace
