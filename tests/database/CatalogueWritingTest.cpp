// The catalogue written on the thread pool: one write in flight, the newest
// list asked for meanwhile written next, and nothing lost on failure or close.
// A write is held in flight by keeping the catalogue's lock from the test.

#include "database/StudyDatabase.h"

#include "platform/FileLock.h"
#include "platform/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Fields other than id, folder and comment are fixed, so two calls with the same arguments give
// equal records and whole lists can be compared.
StudyRecord study(const QString &id, const QString &comment = QString())
{
    StudyRecord record;
    record.id = id;
    record.patient = QStringLiteral("Doe Jane");
    record.patientID = QStringLiteral("P1");
    record.folder = QStringLiteral("/data/") + id;
    record.comment = comment;
    record.importedAt = 800000000.5;
    return record;
}

QStringList idsOf(const std::vector<StudyRecord> &records)
{
    QStringList ids;
    for (const StudyRecord &record : records)
        ids.append(record.id);
    return ids;
}

// Gives each test its own temporary catalogue file and the means to stop a write halfway. The
// usual course is open, holdLock, one or more changes, checks while nothing can reach the disk,
// release of the lock, waitForWrites, and a comparison of the file with the published records.
class CatalogueWritingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dicomtest::ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath("db")));
        defaults = std::make_unique<UserDefaults>(folder.filePath("defaults.ini"));
        catalogue = folder.filePath("db/Studies.json");
    }

    // Runs after the test body has destroyed its database but before the folder member goes, so no
    // pool task can still be using the directory when it is removed.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    // Replaces the catalogue file with the given records and opens a database on it that saves in
    // the background. The file is closed first, so that its bytes are written out before the
    // database reads them.
    std::unique_ptr<StudyDatabase> open(const std::vector<StudyRecord> &records)
    {
        QFile file(catalogue);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(StudyRecord::encodeCatalogue(records));
        file.close();
        return std::make_unique<StudyDatabase>(catalogue, *defaults, nullptr, StudyDatabase::Opening::atOnce,
                                               StudyDatabase::Saving::inBackground);
    }

    // Decodes the file itself rather than asking the database, so a test can tell what is on disk
    // from what is published. A file that cannot be opened gives an empty list.
    std::vector<StudyRecord> stored() const
    {
        QFile file(catalogue);
        return file.open(QIODevice::ReadOnly) ? StudyRecord::decodeCatalogue(file.readAll())
                                              : std::vector<StudyRecord>();
    }

    // The result points into the list passed in and is valid only as long as that list. Tests that
    // keep the pointer therefore hold the list in a local variable first. An unknown id gives
    // nullptr.
    const StudyRecord *find(const std::vector<StudyRecord> &records, const QString &id) const
    {
        for (const StudyRecord &record : records)
            if (record.id == id)
                return &record;
        return nullptr;
    }

    // Holds the catalogue's lock as another process would: a write started
    // now stays in flight until it is let go.
    std::unique_ptr<FileLock> holdLock()
    {
        auto lock = std::make_unique<FileLock>(catalogue + ".lock");
        // With a wait of zero, a lock that is already taken fails the test at once instead of
        // stalling it.
        EXPECT_TRUE(lock->lock(std::chrono::milliseconds(0)));
        return lock;
    }

    void waitForWrites(StudyDatabase &database)
    {
        // A failed ASSERT leaves only this helper, so the calling test carries on with its own
        // checks.
        ASSERT_TRUE(testloop::spinUntil([&database] { return !database.saving(); }, 10000));
    }

    // Declared first and so destroyed last: the directory outlives the defaults whose file lies in
    // it.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    QString catalogue;
};

TEST_F(CatalogueWritingTest, AWriteRunsOnThePoolAndIsPublishedOnceWritten)
{
    auto database = open({study("A")});
    auto lock = holdLock();
    // Stays empty until the callback runs, which separates "not yet reported" from a reported
    // failure.
    std::optional<bool> saved;
    database->save({study("A"), study("B")}, [&saved](bool written) { saved = written; });

    EXPECT_TRUE(database->saving());
    EXPECT_EQ(idsOf(database->records()), QStringList{"A"}) << "published only once written";
    EXPECT_EQ(idsOf(database->latestRecords()), (QStringList{"A", "B"}));
    EXPECT_EQ(idsOf(stored()), QStringList{"A"});
    EXPECT_FALSE(saved);

    lock.reset();
    waitForWrites(*database);
    EXPECT_EQ(saved, true);
    EXPECT_EQ(idsOf(database->records()), (QStringList{"A", "B"}));
    EXPECT_EQ(idsOf(database->worklist()), (QStringList{"A", "B"}));
    EXPECT_EQ(stored(), database->records());
}

TEST_F(CatalogueWritingTest, ListsAskedForDuringAWriteAreWrittenOnceAsTheNewest)
{
    auto database = open({});
    QList<QStringList> published;
    QObject::connect(database.get(), &StudyDatabase::recordsChanged,
                     [&] { published.append(idsOf(database->records())); });
    // Taken before the first save, so that the list with A is in flight when the other two are
    // asked for. The list A, B then waits and is replaced by A, B, C.
    auto lock = holdLock();
    int reports = 0;
    // A failure counts 100, so a sum of 3 can only mean three successes; two successes and one
    // failure would give 102.
    const auto count = [&reports](bool written) { reports += written ? 1 : 100; };
    database->save({study("A")}, count);
    database->save({study("A"), study("B")}, count);
    database->save({study("A"), study("B"), study("C")}, count);

    lock.reset();
    waitForWrites(*database);
    EXPECT_EQ(published, (QList<QStringList>{{"A"}, {"A", "B", "C"}})) << "the list in between is never written";
    EXPECT_EQ(reports, 3) << "each caller hears its list was written, in the newest";
    EXPECT_EQ(idsOf(stored()), (QStringList{"A", "B", "C"}));
}

TEST_F(CatalogueWritingTest, ChangesDuringAWriteBuildOnTheChangesBeforeThem)
{
    auto database = open({study("A"), study("B")});
    // None of the three changes can reach the disk yet, so each must start from the latest list
    // and not from the published one. Otherwise the later change to the type of A would bring back
    // its old comment.
    auto lock = holdLock();
    database->setComment("first", "A");
    database->setComment("second", "B");
    database->setStudyType("Bone", "A");
    EXPECT_EQ(find(database->latestRecords(), "A")->comment, "first");

    lock.reset();
    waitForWrites(*database);
    const std::vector<StudyRecord> records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(find(records, "A")->comment, "first");
    EXPECT_EQ(find(records, "A")->typeOverride, "Bone");
    EXPECT_EQ(find(records, "B")->comment, "second");
    EXPECT_EQ(database->records(), records);
    EXPECT_FALSE(database->error());
}

TEST_F(CatalogueWritingTest, AFailedWriteDropsOnlyItsOwnChange)
{
    auto database = open({study("A"), study("B")});
    auto lock = holdLock();
    // The short wait is meant for the first write alone. It is raised again before the second
    // change, which has to outlast the time until the lock is released below.
    database->setLockWait(std::chrono::milliseconds(100));
    database->setComment("lost", "A"); // gives up waiting for the lock
    database->setLockWait(std::chrono::milliseconds(10000));
    database->setComment("kept", "B"); // asked for meanwhile: written after the failure

    // The lock is still held here, so the error can only come from the first write, and the second
    // cannot have been stored yet.
    ASSERT_TRUE(testloop::spinUntil([&] { return database->error().has_value(); }, 10000));
    EXPECT_EQ(*database->error(), QString::fromUtf8("The file \u201CStudies.json\u201D could not be saved "
                                                    "(another program is changing the database)."));
    EXPECT_EQ(find(database->records(), "A")->comment, "") << "nothing of the failed write is published";
    lock.reset();
    waitForWrites(*database);

    const std::vector<StudyRecord> records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(find(records, "A")->comment, "");
    EXPECT_EQ(find(records, "B")->comment, "kept");
    EXPECT_EQ(database->records(), records);
}

TEST_F(CatalogueWritingTest, AnotherProcesssStudiesSurviveTheWritesQueuedBehindTheMergingOne)
{
    auto database = open({study("A")});
    // Opened while the lock is free, since its ingest has to be on disk before the test goes on.
    // The first database has read the file already and knows only A.
    StudyDatabase other(catalogue, *defaults);
    other.ingest({{"X", study("X")}});
    ASSERT_EQ(idsOf(stored()), (QStringList{"A", "X"}));

    auto lock = holdLock();
    // The first write finds X on disk and merges it in; the second was made
    // from a list without X and must not take it out again.
    database->ingest({{"Y", study("Y")}});
    database->ingest({{"Z", study("Z")}});
    lock.reset();
    waitForWrites(*database);

    EXPECT_EQ(idsOf(stored()), (QStringList{"A", "X", "Y", "Z"}));
    EXPECT_EQ(database->records(), stored());
}

TEST_F(CatalogueWritingTest, ClosingFinishesTheWriteInFlightAndWritesTheNewestList)
{
    auto database = open({study("A")});
    auto lock = holdLock();
    // This write is stopped at the lock, and the next list waits behind it. Closing must therefore
    // carry out two writes, or C would be missing from the file.
    database->save({study("A"), study("B")});
    database->save({study("A"), study("B"), study("C")});
    // The close waits on this thread for the write held at the lock.
    std::thread release([&lock] {
        // The pause gives the main thread time to enter the close while the lock is still held.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lock.reset();
    });
    database.reset();
    // The thread refers to the local lock and must have ended before that goes out of scope.
    release.join();
    EXPECT_EQ(idsOf(stored()), (QStringList{"A", "B", "C"}));
}

TEST_F(CatalogueWritingTest, WaitingForWritesPublishesAndReportsEachOnThisThread)
{
    auto database = open({study("A")});
    // Starts with a text so that nullopt at the end proves the callback ran and reported success;
    // an empty start would look the same as no call.
    std::optional<QString> failure = QStringLiteral("not reported");
    database->update(study("A"), [&failure](std::optional<QString> reported) { failure = reported; });
    database->save({study("A"), study("B")});
    // Takes the place of waitForWrites here: when it returns, both writes must be published and
    // the callback must have run, without the test spinning the event loop.
    database->finishSaving();
    EXPECT_FALSE(database->saving());
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(idsOf(database->records()), (QStringList{"A", "B"}));
    EXPECT_EQ(stored(), database->records());
}

} // namespace

TEST_F(CatalogueWritingTest, AReportIsAddedToTheChangesStillBeingWrittenAndPublishedOnceWritten)
{
    auto database = open({study("A")});
    auto lock = holdLock();
    database->setComment("Reviewed", "A");
    // The outer optional tells whether the callback ran, the inner one holds its failure text. An
    // outer value with nullopt inside thus means success.
    std::optional<std::optional<QString>> heard;
    const StudyReport report{QUuid::createUuid(), "Scan.pdf"};
    database->attachReport(report, "A", folder.filePath("db"),
                           [&heard](std::optional<QString> failure) { heard = failure; });
    EXPECT_FALSE(find(database->records(), "A")->reports) << "published only once written";
    EXPECT_FALSE(heard);

    lock.reset();
    waitForWrites(*database);
    ASSERT_TRUE(heard);
    EXPECT_EQ(*heard, std::nullopt);
    // Kept in a local variable because the pointer found below refers into it.
    const std::vector<StudyRecord> onDisk = stored();
    const StudyRecord *written = find(onDisk, "A");
    ASSERT_TRUE(written);
    // The comment was still unwritten when the report was attached, so finding both shows that the
    // report was added to the latest list and not to the published one.
    EXPECT_EQ(written->comment, "Reviewed");
    EXPECT_EQ(written->reports, std::vector<StudyReport>{report});
    EXPECT_EQ(stored(), database->records());
}
