/*
 * Drives StudyDatabase on real files in a temporary folder and compares the records in memory with
 * the bytes on disk and the error reported. The fixture writes a catalogue and opens it; a test
 * then changes it and reads it back with stored(), and an unchanged inode number shows that
 * nothing was written. Merges run with fakeScanner in place of a real scan and deliver their
 * result through the event loop, so the helpers run that loop until the callback has come. Further
 * tests set the database against a second writer, held locks, links, FIFOs, oversized files and
 * failing writes.
 */
#include "database/StudyDatabase.h"

#include "base/Hashing.h"
#include "base/ImportError.h"
#include "database/DatabaseFiles.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/ProcessMark.h"
#include "platform/UserDefaults.h"
#include "support/TestApplication.h"
#include "support/CatalogueSaving.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>

namespace {

// The start time field of the parent process (the test runner's shell or
// CTest), which is running for the whole test: its mark names a running
// process other than this one.
unsigned long long parentStartTime()
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(::getppid()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The second field, the program's name in parentheses, may itself contain blanks and
    // parentheses, so the split starts two characters after the last closing one. The list then
    // begins with field 3, and index 19 is field 22, the start time.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

QByteArray readBytes(const QString &path)
{
    // A missing file and an empty one both give an empty array, so existence needs a check of its
    // own.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed assertion here marks the test as failed but ends this function only; the test goes on
// after the call.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every write replaces the file, so a new inode number shows a write even
// when the bytes come out the same.
ino_t inode(const QString &path)
{
    // A missing file gives 0. stat follows links, so for a linked file this is the number of its
    // target.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

SeriesIndex series(const QString &id, const QString &modality, const QStringList &files,
                   const QString &name = QString())
{
    // Instances are keyed by "sop-" and the path: /a/1 becomes sop-/a/1 in whatever series lists
    // it. The same path given to two series thus stands for one instance in both.
    SeriesIndex s;
    s.id = id;
    s.name = name.isEmpty() ? "Series " + id : name;
    s.modality = modality;
    for (const QString &file : files)
        s.images.insert("sop-" + file, SeriesIndex::Instance{file, 1, 1});
    return s;
}

// The import date is set, so a catalogue of these records has no gap to fill at load. Its fraction
// of .5 is exact in binary, so it can be compared for equality after a round trip.
StudyRecord study(const QString &id, const QString &patientID, std::optional<QString> mergedInto = std::nullopt)
{
    StudyRecord r;
    r.id = id;
    r.patient = "Doe John";
    r.patientID = patientID;
    r.folder = "/data/" + id;
    r.mergedInto = mergedInto;
    r.importedAt = 800000000.5;
    return r;
}

// Adds one series with its files and modality to the record.
StudyRecord withSeries(StudyRecord r, const QString &seriesID, const QString &modality, const QStringList &files)
{
    // Works on a copy, so calls can be nested to build up a record. Files and modalities add up,
    // but a series id used a second time replaces the earlier table entry. DX and CR are entered
    // as XR, the modality that the removal test expects back for a DX series.
    if (!r.series)
        r.series.emplace();
    r.series->insert(seriesID, series(seriesID, modality, files));
    for (const QString &file : files)
        r.files.insert(file);
    r.modalities.insert(modality == "DX" || modality == "CR" ? QString("XR") : modality);
    return r;
}

QStringList siblingsOf(const QString &folder, const QString &exceptName)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(exceptName);
    return names;
}

// Keeps the catalogue, the album list and the settings of one test in a temporary folder. The db
// folder exists but is empty at the start, so a test that writes no file there begins with a new
// database.
class StudyDatabaseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dicomtest::ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        defaults = std::make_unique<UserDefaults>(folder.filePath("defaults.ini"));
        catalogue = folder.filePath("db/Studies.json");
        albumsPath = folder.filePath("db/Albums.json");
        ASSERT_TRUE(QDir().mkpath(folder.filePath("db")));
    }

    void TearDown() override
    {
        // Merge re-scans still running must not outlive the fixture.
        QThreadPool::globalInstance()->waitForDone();
    }

    void writeCatalogue(const std::vector<StudyRecord> &records)
    {
        writeBytes(catalogue, StudyRecord::encodeCatalogue(records));
    }

    // Puts the records on disk before the database is constructed, so they are decoded like any
    // stored catalogue. The overload without arguments opens whatever is there, which is how tests
    // reopen a folder or open it a second time.
    std::unique_ptr<StudyDatabase> open(const std::vector<StudyRecord> &records)
    {
        writeCatalogue(records);
        return std::make_unique<StudyDatabase>(catalogue, *defaults);
    }

    std::unique_ptr<StudyDatabase> open() { return std::make_unique<StudyDatabase>(catalogue, *defaults); }

    // Decodes the file afresh on each call, so comparing it with records() checks that memory and
    // disk agree.
    std::vector<StudyRecord> stored() { return StudyRecord::decodeCatalogue(readBytes(catalogue)); }

    // The pointer leads into the vector passed in. With stored() as the argument it is good to the
    // end of that statement, so tests that use it longer keep the vector in a variable. An id that
    // is not found gives nullptr.
    const StudyRecord *find(const std::vector<StudyRecord> &records, const QString &id)
    {
        for (const StudyRecord &r : records)
            if (r.id == id)
                return &r;
        return nullptr;
    }

    // Runs a merge to its end and gives its failure, if any.
    std::optional<QString> mergeAndWait(StudyDatabase &db, const QStringList &ids)
    {
        // Two optionals are nested: the outer one is empty until the callback has come, the inner
        // one is empty when the merge succeeded. The callback shares their ownership because it
        // could still arrive after the 20 seconds, when this function has returned.
        auto result = std::make_shared<std::optional<std::optional<QString>>>();
        db.merge(ids, [result](std::optional<QString> failure) { *result = failure; });
        QElapsedTimer timer;
        timer.start();
        while (!result->has_value() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(result->has_value()) << "merge never finished";
        return result->value_or(QString("no result"));
    }

    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    QString catalogue;
    QString albumsPath;
};

// A scanner that reads no file: each study's scan gives the series the test
// put in for its id, with exactly the requested files.
StudyDatabase::Scanner fakeScanner(QHash<QString, SeriesTable> tables, QStringList issues = {})
{
    // The tables are captured by value, so the scanner can run on another thread after the
    // caller's variables have gone. An id without a table gives the issues but no catalogue entry,
    // as if the study had not been found; an empty table gives an entry without series.
    return [tables, issues](const QString &folder, const StudyImport::Request &request) {
        StudyImport result;
        result.issues = issues;
        const QString id = request.expectedStudy.value_or(QString());
        if (!tables.contains(id))
            return result;
        StudyRecord entry;
        entry.id = id;
        entry.folder = folder;
        // Repeats the requested files, because a merge refuses a scan whose files differ from
        // them. A test that wants such a mismatch has to add a file itself.
        for (const QString &file : request.files.value_or(QStringList()))
            entry.files.insert(file);
        entry.series = tables.value(id);
        result.catalog.emplace(id, entry);
        return result;
    };
}

// --- load and save ------------------------------------------------------------

TEST_F(StudyDatabaseTest, MissingCatalogueLoadsEmptyWithoutErrorOrWrite)
{
    // A folder without a catalogue is a new database, not a failure, and opening it must create
    // neither file.
    QFile::remove(catalogue);
    auto db = open();
    EXPECT_TRUE(db->records().empty());
    EXPECT_TRUE(db->worklist().empty());
    EXPECT_TRUE(db->albums().empty());
    EXPECT_FALSE(db->error());
    EXPECT_FALSE(QFile::exists(catalogue));
    EXPECT_FALSE(QFile::exists(albumsPath));
}

// Loading can save the catalogue to fill in import dates. With no record there is no date to fill
// in, so the file has to stay the same one.
TEST_F(StudyDatabaseTest, EmptyCatalogueIsNotRewrittenAtLoad)
{
    writeBytes(catalogue, "[]");
    const ino_t before = inode(catalogue);
    auto db = open();
    EXPECT_TRUE(db->records().empty());
    EXPECT_FALSE(db->error());
    EXPECT_EQ(inode(catalogue), before);
}

// Covers both halves of the rule: a catalogue with complete dates keeps its inode, and in one with
// a gap the missing date is filled in while the other stays at 800000000.5.
TEST_F(StudyDatabaseTest, LoadStampsMissingImportDatesOnceAndOnlyThen)
{
    StudyRecord dated = study("1.2.1", "P1");
    StudyRecord undated = study("1.2.2", "P1");
    undated.importedAt.reset();

    {
        writeCatalogue({dated});
        const ino_t before = inode(catalogue);
        auto db = open();
        EXPECT_EQ(inode(catalogue), before) << "a complete catalogue was rewritten";
    }

    writeCatalogue({dated, undated});
    // Taken before the load, so the new stamp should not be earlier; the check allows one second
    // of slack.
    const double start = catalogueSecondsNow();
    auto db = open();
    const auto onDisk = stored();
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(find(onDisk, "1.2.1")->importedAt, dated.importedAt);
    ASSERT_TRUE(find(onDisk, "1.2.2")->importedAt);
    EXPECT_GE(*find(onDisk, "1.2.2")->importedAt, start - 1);
    EXPECT_EQ(db->records(), onDisk);
}

TEST_F(StudyDatabaseTest, LoadBuildsTheWorklistFromMergedRecords)
{
    // The second record points at the first through mergedInto. Both remain separate records, but
    // the worklist folds them into one entry with the files of both, and sourceRecords holds the
    // two it was made from.
    auto db = open({withSeries(study("1.2.1", "P1"), "S1", "PT", {"/a/1"}),
                    withSeries(study("1.2.2", "P1", "1.2.1"), "S2", "CT", {"/b/1"})});
    ASSERT_EQ(db->records().size(), 2u);
    ASSERT_EQ(db->worklist().size(), 1u);
    EXPECT_EQ(db->worklist()[0].files, (QSet<QString>{"/a/1", "/b/1"}));
    ASSERT_TRUE(db->worklist()[0].sourceRecords);
    EXPECT_EQ(db->worklist()[0].sourceRecords->size(), 2u);
}

TEST_F(StudyDatabaseTest, UnreadableCatalogueIsKeptAsideBeforeTheNextWrite)
{
    // The cases run from bytes that are no JSON to a correct encoding without its last 7 bytes.
    // Each must set the error and leave the records empty: a partial list shown as the catalogue
    // would be written back as such at the next save.
    const QByteArray cases[] = {
        "not json at all",
        "{\"id\":\"1.2.3\"}",       // an object, not an array
        "[{\"id\":\"1.2.3\"}]",     // records without their required members
        StudyRecord::encodeCatalogue({study("1.2.3", "P1")}).chopped(7), // cut short
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        // Files kept aside in the case before would be counted again, so each case begins with a
        // new folder.
        QDir(folder.filePath("db")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder.filePath("db")));
        writeBytes(catalogue, bytes);
        writeBytes(albumsPath, "[]");

        auto db = open();
        ASSERT_TRUE(db->error());
        EXPECT_TRUE(db->records().empty());
        EXPECT_TRUE(db->albums().empty());
        EXPECT_EQ(readBytes(catalogue), bytes) << "the load touched the file";

        // This is the first write after the failed load. It has to move the unread file away
        // before the new catalogue takes its name, or the studies listed in it would be lost.
        db->ingest({{"9.9", withSeries(study("9.9", "P2"), "S", "CT", {"/n/1"})}});
        ASSERT_EQ(stored().size(), 1u);
        EXPECT_TRUE(db->error()) << "the failure must stay visible";

        // The unread file is still beside the new catalogue, whole.
        QStringList kept = siblingsOf(folder.filePath("db"), "Studies.json");
        kept.removeAll("Albums.json");
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(kept[0].startsWith("Studies (unreadable ")) << kept[0].toStdString();
        EXPECT_EQ(readBytes(folder.filePath("db/" + kept[0])), bytes);

        // The albums were never read either: an album edit keeps that file too.
        EXPECT_EQ(readBytes(albumsPath), "[]");
        StudyAlbum album;
        album.name = "Mine";
        db->saveAlbum(album);
        EXPECT_EQ(StudyAlbum::decodeList(readBytes(albumsPath)).size(), 1u);
        EXPECT_EQ(siblingsOf(folder.filePath("db"), "Albums.json").filter("Albums (unreadable ").size(), 1);
    }
}

TEST_F(StudyDatabaseTest, UnreadableAlbumsKeepRecordsAndAreKeptAside)
{
    // Without a date this record would be stamped at load. Because the album list cannot be read,
    // the catalogue has to stay untouched, although its own records were read and are shown.
    StudyRecord undated = study("1.2.1", "P1");
    undated.importedAt.reset();
    writeCatalogue({undated});
    writeBytes(albumsPath, "[{broken");
    const ino_t before = inode(catalogue);

    auto db = open();
    ASSERT_TRUE(db->error());
    EXPECT_EQ(db->records().size(), 1u);
    EXPECT_EQ(db->worklist().size(), 1u);
    EXPECT_TRUE(db->albums().empty());
    EXPECT_EQ(inode(catalogue), before) << "no date repair after a failed album load";
    EXPECT_FALSE(defaults->contains(StudyDatabase::statusColorsKey)) << "no palette refresh either";

    StudyAlbum album;
    album.name = "New";
    db->saveAlbum(album);
    ASSERT_EQ(db->albums().size(), 1u);
    const QStringList kept = siblingsOf(folder.filePath("db"), "Albums.json").filter("Albums (unreadable ");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readBytes(folder.filePath("db/" + kept[0])), "[{broken");
}

TEST_F(StudyDatabaseTest, FailedSaveKeepsRecordsAndSetsError)
{
    // A plain file where the folder would have to be: nothing can be created there.
    writeBytes(folder.filePath("blocker"), "x");
    // Nothing can exist below a plain file, so the load counts the catalogue as missing and
    // reports no error; the save is what fails.
    StudyDatabase db(folder.filePath("blocker/Studies.json"), *defaults);
    ASSERT_FALSE(db.error());

    // A failed ingest is reported through error(), a failed album edit by an exception. In both
    // cases the list shown stays as it was, here empty.
    db.ingest({{"1.2.1", withSeries(study("1.2.1", "P1"), "S", "CT", {"/a"})}});
    EXPECT_TRUE(db.error());
    EXPECT_TRUE(db.records().empty());
    EXPECT_THROW(db.saveAlbum(StudyAlbum()), ImportError);
    EXPECT_TRUE(db.albums().empty());
}

TEST_F(StudyDatabaseTest, SaveCreatesTheFolderAndLeavesNoTemporaryFiles)
{
    const QString deep = folder.filePath("new/deeper/Studies.json");
    StudyDatabase db(deep, *defaults);
    // The save creates both missing levels of the path. The listing below includes hidden files,
    // so neither a lock nor a temporary file may remain.
    db.ingest({{"1.2.1", withSeries(study("1.2.1", "P1"), "S", "CT", {"/a"})}});
    EXPECT_FALSE(db.error());
    EXPECT_EQ(StudyRecord::decodeCatalogue(readBytes(deep)), db.records());
    EXPECT_EQ(QDir(folder.filePath("new/deeper")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Studies.json"});
}

// --- opening in the background -------------------------------------------------

namespace {

// Runs the event loop until the background load has been published.
void waitForLoad(StudyDatabase &db)
{
    // The load is published from the event loop, so waiting without running the loop would not see
    // it arrive. After 20 seconds the assertion ends this helper, not the test that called it.
    QElapsedTimer timer;
    timer.start();
    while (db.loading() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(db.loading()) << "the load never arrived";
}

} // namespace

// Whatever the folder holds, a background open ends where an open at once
// does: the same records, worklist, albums and failure, and nothing written.
TEST_F(StudyDatabaseTest, ABackgroundOpenPublishesWhatAnOpenAtOnceReads)
{
    StudyAlbum album;
    album.name = "Teaching";
    album.includedStudyIDs = QSet<QString>{"1.2.1"};
    const QByteArray records = StudyRecord::encodeCatalogue(
        {withSeries(study("1.2.1", "P1"), "S1", "PT", {"/a/1"}), withSeries(study("1.2.2", "P1", "1.2.1"), "S2", "CT", {"/b/1"}),
         withSeries(study("1.2.3", "P2"), "S3", "MR", {"/c/1"})});
    // An empty optional means that the file is not created in that case.
    struct Case {
        const char *name;
        std::optional<QByteArray> studies;
        std::optional<QByteArray> albums;
    };
    const Case cases[] = {
        {"records and albums", records, StudyAlbum::encodeList({album})},
        {"no files", std::nullopt, std::nullopt},
        {"unreadable catalogue", QByteArray("[{cut"), QByteArray("[]")},
        {"unreadable albums", records, QByteArray("{")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.filePath("db")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder.filePath("db")));
        if (c.studies)
            writeBytes(catalogue, *c.studies);
        if (c.albums)
            writeBytes(albumsPath, *c.albums);
        // Taken before either database opens. The same names are expected at the end, so no lock,
        // temporary file or file kept aside may have been added.
        const QStringList files = QDir(folder.filePath("db")).entryList(QDir::Files | QDir::Hidden);

        // This is the reference for the comparison. The records have import dates, so opening it
        // changes nothing that the background load reads after it.
        const StudyDatabase atOnce(catalogue, *defaults);
        StudyDatabase background(catalogue, *defaults, nullptr, StudyDatabase::Opening::inBackground);
        int published = 0;
        // Connecting after the constructor misses nothing: the load is published by the event
        // loop, which has not run since.
        QObject::connect(&background, &StudyDatabase::loadingChanged, [&] { ++published; });
        ASSERT_TRUE(background.loading());
        EXPECT_TRUE(background.records().empty());
        waitForLoad(background);

        EXPECT_EQ(published, 1);
        EXPECT_EQ(background.records(), atOnce.records());
        EXPECT_EQ(background.worklist(), atOnce.worklist());
        EXPECT_EQ(background.albums(), atOnce.albums());
        EXPECT_EQ(background.error(), atOnce.error());
        EXPECT_EQ(QDir(folder.filePath("db")).entryList(QDir::Files | QDir::Hidden), files);
        if (c.studies)
            EXPECT_EQ(readBytes(catalogue), *c.studies);
    }
}

// A change asked for before the load arrived waits for it: it is made to the
// catalogue as read and written with every record, and the load that arrives
// afterwards changes nothing. An undated record is stamped as at once.
TEST_F(StudyDatabaseTest, AChangeBeforeTheBackgroundLoadArrivesIsMadeToTheLoadedCatalogue)
{
    StudyRecord undated = withSeries(study("1.2.2", "P2"), "S2", "CT", {"/b/1"});
    undated.importedAt.reset();
    writeCatalogue({withSeries(study("1.2.1", "P1"), "S1", "PT", {"/a/1"}), undated});

    StudyDatabase db(catalogue, *defaults, nullptr, StudyDatabase::Opening::inBackground);
    int published = 0;
    QObject::connect(&db, &StudyDatabase::loadingChanged, [&] { ++published; });
    // The change cannot be made to a catalogue that is not there yet, so this call takes in the
    // load itself: loading is over when it returns, without the event loop having run.
    db.setComment("Read first", "1.2.1");

    EXPECT_FALSE(db.loading());
    ASSERT_EQ(db.records().size(), 2u);
    EXPECT_EQ(find(db.records(), "1.2.1")->comment, "Read first");
    EXPECT_TRUE(find(db.records(), "1.2.2")->importedAt);
    EXPECT_EQ(stored(), db.records());

    // The watcher's late signal must not publish the load a second time.
    QThreadPool::globalInstance()->waitForDone();
    // Two rounds, so that an event posted during the first is handled too.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(find(db.records(), "1.2.1")->comment, "Read first");
    EXPECT_EQ(stored(), db.records());
}

TEST_F(StudyDatabaseTest, ADatabaseClosedBeforeItsBackgroundLoadArrivesDropsIt)
{
    writeCatalogue({study("1.2.1", "P1")});
    // Each database is destroyed right after its load was started, so a load may finish when its
    // owner is gone. The result then has to be dropped without a crash and without a write.
    for (int i = 0; i < 4; ++i)
        std::make_unique<StudyDatabase>(catalogue, *defaults, nullptr, StudyDatabase::Opening::inBackground).reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(stored().size(), 1u);
}

// --- ingest ---------------------------------------------------------------------

TEST_F(StudyDatabaseTest, IngestKeepsTheUsersFieldsAndTheFirstImportDate)
{
    // This is the stored side. What the user set (status, comment, type, reports, header
    // overrides), the key series UID and the first import date have to outlive the new scan, while
    // title, series names, files and modalities follow the scan.
    StudyRecord old = withSeries(study("1.2.1", "P1"), "S1", "PT", {"/a/1", "/a/2"});
    old.series->find("S1")->name = "Old name";
    old.statusName = "Read";
    old.statusRGB = std::vector<double>{0.1, 0.2, 0.3};
    old.comment = "follow up";
    old.typeOverride = "Bone";
    old.reports = std::vector<StudyReport>{{QUuid::createUuid(), "report.docx"}};
    old.keyImageSeriesUID = "KEY";
    old.importedAt = 700000000.25;
    StudyHeaderOverrides overrides;
    overrides.patient = "Roe^Jane";
    overrides.patientID = "FIXED";
    old.apply(overrides);
    auto db = open({old});

    // The scan has the two stored files and two more. S1 gains /a/3 and ends with 3 images, S2 is
    // new, and the later import date 900000000 has to give way to the stored 700000000.25.
    StudyRecord fresh = withSeries(study("1.2.1", "P1"), "S1", "PT", {"/a/1", "/a/2", "/a/3"});
    fresh.series->find("S1")->name = "Fresh name";
    fresh = withSeries(fresh, "S2", "CT", {"/a/4"});
    fresh.patient = "Doe^John from the file";
    fresh.title = "New title";
    fresh.importedAt = 900000000;
    db->ingest({{"1.2.1", fresh}});

    const auto onDisk = stored();
    ASSERT_EQ(onDisk.size(), 1u);
    const StudyRecord &r = onDisk[0];
    EXPECT_EQ(r.statusName, old.statusName);
    EXPECT_EQ(r.statusRGB, old.statusRGB);
    EXPECT_EQ(r.comment, "follow up");
    EXPECT_EQ(r.typeOverride, "Bone");
    EXPECT_EQ(r.reports, old.reports);
    EXPECT_EQ(r.keyImageSeriesUID, "KEY");
    EXPECT_EQ(r.importedAt, 700000000.25);
    EXPECT_EQ(r.metadataOverride, overrides);
    EXPECT_EQ(r.patient, "Roe Jane") << "the stored name override shows over the fresh name";
    EXPECT_EQ(r.patientID, "FIXED");
    EXPECT_EQ(r.title, "New title");
    EXPECT_EQ(r.files, (QSet<QString>{"/a/1", "/a/2", "/a/3", "/a/4"}));
    EXPECT_EQ(r.modalities, (QSet<QString>{"PT", "CT"}));
    ASSERT_TRUE(r.series);
    EXPECT_EQ(r.series->value("S1").name, "Fresh name") << "a fresh scan names the series";
    EXPECT_EQ(r.series->value("S1").images.size(), 3);
    EXPECT_TRUE(r.series->contains("S2"));
    EXPECT_EQ(db->records(), onDisk);
}

TEST_F(StudyDatabaseTest, IngestOfAPartialScanKeepsTheStrongerType)
{
    // The stored study has 2 files and the type PSMA. A scan of 1 of them has not seen the whole
    // study, so it may not change the type; a scan of the same 2 files, or of 3, replaces it with
    // FDG.
    struct Case {
        const char *name;
        QStringList freshFiles;
        const char *expected;
    };
    const Case cases[] = {
        {"partial re-scan keeps PSMA", {"/a/1"}, "PSMA"},
        {"full re-scan sets FDG", {"/a/1", "/a/2"}, "FDG"},
        {"larger re-scan sets FDG", {"/a/1", "/a/2", "/a/3"}, "FDG"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StudyRecord old = withSeries(study("1.2.1", "P1"), "S1", "PT", {"/a/1", "/a/2"});
        old.detectedType = "PSMA";
        auto db = open({old});
        StudyRecord fresh = withSeries(study("1.2.1", "P1"), "S1", "PT", c.freshFiles);
        fresh.detectedType = "FDG";
        db->ingest({{"1.2.1", fresh}});
        ASSERT_EQ(db->records().size(), 1u);
        EXPECT_EQ(db->records()[0].detectedType, c.expected);
    }
}

TEST_F(StudyDatabaseTest, IngestAddsNewStudiesInCatalogueOrderWithoutOverrides)
{
    // Ids are ordered as text, not by number: in the third component the "1" of 1.2.10 sorts
    // before the "5" of 1.2.5, so the new study comes first.
    auto db = open({study("1.2.5", "P1"), study("1.2.9", "P1")});
    StudyRecord fresh = withSeries(study("1.2.10", "P2"), "S", "CT", {"/n/1"});
    // Header overrides are the user's corrections, so one that arrives with the scan of a new
    // study is dropped.
    StudyHeaderOverrides stray;
    stray.patient = "Stray";
    fresh.metadataOverride = stray;
    db->ingest({{"1.2.10", fresh}});

    QStringList ids;
    for (const StudyRecord &r : stored())
        ids << r.id;
    EXPECT_EQ(ids, (QStringList{"1.2.10", "1.2.5", "1.2.9"}));
    EXPECT_FALSE(find(db->records(), "1.2.10")->metadataOverride);
}

// An empty scan must cause neither a save nor the signal that tells listeners to take in changed
// records.
TEST_F(StudyDatabaseTest, IngestOfNothingWritesNothing)
{
    auto db = open({study("1.2.1", "P1")});
    const ino_t before = inode(catalogue);
    int changes = 0;
    QObject::connect(db.get(), &StudyDatabase::recordsChanged, [&] { ++changes; });
    db->ingest({});
    EXPECT_EQ(inode(catalogue), before);
    EXPECT_EQ(changes, 0);
}

// --- update ---------------------------------------------------------------------

TEST_F(StudyDatabaseTest, UpdateOfAnUnknownStudyThrowsAndWritesNothing)
{
    auto db = open({study("1.2.1", "P1")});
    const ino_t before = inode(catalogue);
    // Ingest adds a study it does not know, update does not. The error comes as an exception from
    // the call itself, before anything is saved.
    try {
        db->update(withSeries(study("7.7", "P1"), "K", "SC", {"/k/1"}));
        FAIL() << "no error";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, "Current study is missing from the launcher.");
    }
    EXPECT_EQ(inode(catalogue), before);
    EXPECT_EQ(db->records().size(), 1u);
}

// A fresh scan in ingest renames a series, but update keeps the name in the catalogue. Files,
// modalities and images are united: S1 ends with /a/1 and /a/2, and the series E1 is added. The
// incoming patient name is ignored.
TEST_F(StudyDatabaseTest, UpdateAddsFilesModalitiesAndSeriesKeepingStoredNames)
{
    StudyRecord stored0 = withSeries(study("1.2.1", "P1"), "S1", "PT", {"/a/1"});
    stored0.series->find("S1")->name = "Catalogue name";
    stored0.keyImageSeriesUID = "OLDKEY";
    stored0.comment = "kept";
    auto db = open({stored0});

    StudyRecord exported;
    exported.id = "1.2.1";
    exported.patient = "Ignored";
    exported = withSeries(exported, "S1", "PT", {"/a/2"});
    exported.series->find("S1")->name = "Incoming name";
    exported = withSeries(exported, "E1", "SC", {"/e/1"});
    db->update(exported);

    StudyRecord r = stored()[0];
    EXPECT_EQ(r.files, (QSet<QString>{"/a/1", "/a/2", "/e/1"}));
    EXPECT_EQ(r.modalities, (QSet<QString>{"PT", "SC"}));
    EXPECT_EQ(r.series->value("S1").name, "Catalogue name");
    EXPECT_EQ(r.series->value("S1").images.size(), 2);
    EXPECT_TRUE(r.series->contains("E1"));
    EXPECT_EQ(r.keyImageSeriesUID, "OLDKEY") << "replaced only when given";
    EXPECT_EQ(r.patient, "Doe John");
    EXPECT_EQ(r.comment, "kept");

    // A record with just an id and a key series UID is enough to replace the stored UID; it needs
    // no series or files of its own.
    StudyRecord key;
    key.id = "1.2.1";
    key.keyImageSeriesUID = "NEWKEY";
    db->update(key);
    EXPECT_EQ(stored()[0].keyImageSeriesUID, "NEWKEY");
    EXPECT_EQ(db->records(), stored());
}

TEST_F(StudyDatabaseTest, UpdateDoesNotCreateAMissingFolder)
{
    auto db = open({study("1.2.1", "P1")});
    // The folder goes after the database has read it, as when a drive is disconnected. Ingest
    // creates a missing folder when it saves; an update has to fail, or it would start a new
    // catalogue at a place where the real one has gone missing.
    ASSERT_TRUE(QDir(folder.filePath("db")).removeRecursively());
    std::optional<QString> failure;
    db->update(study("1.2.1", "P1"), [&failure](std::optional<QString> reported) { failure = reported; });
    // Completes the save here, so that the callback has run before its result is looked at.
    db->finishSaving();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(QStringLiteral("The file \u201CStudies.json\u201D could not be saved")))
        << failure->toStdString();
    EXPECT_FALSE(db->error()) << "the caller shows its own failure";
    EXPECT_FALSE(QDir(folder.filePath("db")).exists());
    EXPECT_EQ(db->records().size(), 1u);
}

// --- merge ----------------------------------------------------------------------

TEST_F(StudyDatabaseTest, MergeRefusesAChangedSelection)
{
    // C already points at B and is no worklist entry of its own, so it cannot be selected for a
    // merge. Selecting B would bring it along.
    auto db = open({study("A", "P1"), study("B", "P1"), study("C", "P1", "B")});
    const QStringList cases[] = {
        {"A", "A"},      // one study listed twice
        {"A"},           // a single study
        {"A", "X"},      // an id that matches no record
        {"A", "C"},      // a study already merged into another
    };
    for (const QStringList &ids : cases) {
        SCOPED_TRACE(ids.join(",").toStdString());
        EXPECT_EQ(mergeAndWait(*db, ids), "The selection changed. Select the studies again.");
    }
}

TEST_F(StudyDatabaseTest, MergeChecksPatientIdentifiersThenNames)
{
    // Identifiers decide first, without the blanks around them: P1 and P1 between a blank and a
    // line break merge although the names are Doe and Other. Names count when both identifiers are
    // empty, and then case and outer blanks are ignored. Two blank names are no match, since they
    // say nothing about whether the patient is the same.
    struct Case {
        const char *name;
        QString idA, idB, nameA, nameB;
        bool merges;
    };
    const Case cases[] = {
        {"different IDs", "P1", "P2", "Doe", "Doe", false},
        {"same ID up to blanks", " P1\n", "P1", "Doe", "Other", true},
        {"one ID empty", "P1", "", "Doe", "Doe", false},
        {"no IDs, names equal ignoring case and blanks", "", "", "Doe^John", " doe^JOHN ", true},
        {"no IDs, names differ", "", "", "Doe", "Roe", false},
        {"no IDs, no names", "", "", "", "  ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StudyRecord a = withSeries(study("A", c.idA), "SA", "CT", {"/a/1"});
        StudyRecord b = withSeries(study("B", c.idB), "SB", "PT", {"/b/1"});
        a.patient = c.nameA;
        b.patient = c.nameB;
        auto db = open({a, b});
        // These scans agree with the records, so that a refusal can come from the patient check
        // alone.
        db->setScanner(fakeScanner({{"A", *a.series}, {"B", *b.series}}));
        const auto failure = mergeAndWait(*db, {"A", "B"});
        if (c.merges) {
            EXPECT_FALSE(failure) << failure->toStdString();
        } else {
            EXPECT_EQ(failure, "The patient identifiers must match before these studies can be merged.");
            EXPECT_EQ(stored(), (std::vector<StudyRecord>{a, b}));
        }
    }
}

TEST_F(StudyDatabaseTest, MergePointsEveryMemberAtTheFirstStudy)
{
    StudyRecord a = withSeries(study("A", "P1"), "SA", "CT", {"/a/1"});
    StudyRecord b = withSeries(study("B", "P1"), "SB", "PT", {"/b/1"});
    // C was merged into B earlier. The selection below names B and A, yet C belongs to the group:
    // it keeps pointing at B, and its file is part of the merged worklist entry.
    StudyRecord c = withSeries(study("C", "P1", "B"), "SC", "NM", {"/c/1"});
    StudyRecord other = withSeries(study("D", "P9"), "SD", "MR", {"/d/1"});
    auto db = open({a, b, c, other});

    SeriesTable rescannedB;
    // The scan gives SB another name than the catalogue does, by which the test can tell that the
    // merged record holds the scan's table and not the stored one.
    rescannedB.insert("SB", series("SB", "PT", {"/b/1"}, "Rescanned"));
    db->setScanner(fakeScanner({{"A", *a.series}, {"B", rescannedB}, {"C", *c.series}}));
    int changes = 0;
    QObject::connect(db.get(), &StudyDatabase::recordsChanged, [&] { ++changes; });

    // The first id given becomes the target, so A is pointed at B although A comes first in the
    // catalogue.
    ASSERT_FALSE(mergeAndWait(*db, {"B", "A"}).has_value());
    const auto onDisk = stored();
    EXPECT_EQ(onDisk, db->records());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(find(onDisk, "B")->mergedInto);
    EXPECT_EQ(find(onDisk, "A")->mergedInto, "B");
    EXPECT_EQ(find(onDisk, "C")->mergedInto, "B");
    EXPECT_EQ(find(onDisk, "B")->series->value("SB").name, "Rescanned");
    EXPECT_EQ(*find(onDisk, "D"), other);
    ASSERT_EQ(db->worklist().size(), 2u);
    const StudyRecord *entry = find(db->worklist(), "B");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->files, (QSet<QString>{"/a/1", "/b/1", "/c/1"}));
}

TEST_F(StudyDatabaseTest, MergeFailsWhenTheRescanDisagrees)
{
    StudyRecord a = withSeries(study("A", "P1"), "SA", "CT", {"/a/1"});
    StudyRecord b = withSeries(study("B", "P1"), "SB", "PT", {"/b/1"});

    // Study A has series SA as CT. This scan makes study B claim the same series id as MR.
    SeriesTable sameSeriesOtherModality;
    sameSeriesOtherModality.insert("SA", series("SA", "MR", {"/b/1"}));
    SeriesTable sameInstanceOtherSeries;
    // Study A holds the instance sop-/a/1 in series SA. Here the same instance turns up in SB
    // under the file /b/1, so the merged study would have it in two series.
    SeriesIndex stolen = series("SB", "PT", {});
    stolen.images.insert("sop-/a/1", SeriesIndex::Instance{"/b/1", 1, 1});
    sameInstanceOtherSeries.insert("SB", stolen);

    struct Case {
        const char *name;
        StudyDatabase::Scanner scanner;
        const char *message;
    };
    const Case cases[] = {
        {"a notice", fakeScanner({{"A", *a.series}, {"B", *b.series}}, {"b · Truncated value"}),
         "A source series is missing or unreadable. Restore its files before merging."},
        {"no entry for a study", fakeScanner({{"A", *a.series}}),
         "A source series is missing or unreadable. Restore its files before merging."},
        {"no series", fakeScanner({{"A", *a.series}, {"B", SeriesTable()}}),
         "A source series is missing or unreadable. Restore its files before merging."},
        {"files changed",
         [](const QString &f, const StudyImport::Request &r) {
             // Adds a file that was not requested, so the scanned files differ from those in the
             // record.
             StudyImport result = fakeScanner({{"A", SeriesTable{{"SA", series("SA", "CT", {"/a/1"})}}},
                                               {"B", SeriesTable{{"SB", series("SB", "PT", {"/b/1"})}}}})(f, r);
             for (auto &[id, entry] : result.catalog)
                 entry.files.insert("/extra");
             return result;
         },
         "A source series is missing or unreadable. Restore its files before merging."},
        {"a throwing scanner",
         [](const QString &, const StudyImport::Request &) -> StudyImport { throw std::runtime_error("x"); },
         "A source series is missing or unreadable. Restore its files before merging."},
        {"series with two modalities", fakeScanner({{"A", *a.series}, {"B", sameSeriesOtherModality}}),
         "Conflicting modalities share a series identifier."},
        {"instance in two series", fakeScanner({{"A", *a.series}, {"B", sameInstanceOtherSeries}}),
         "A DICOM instance belongs to two different series."},
    };
    // Whether the scan reports an issue, lacks an entry, throws or contradicts itself, the records
    // and the file must stay as they were: a merge is made whole or not at all.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto db = open({a, b});
        const ino_t before = inode(catalogue);
        db->setScanner(c.scanner);
        EXPECT_EQ(mergeAndWait(*db, {"A", "B"}), c.message);
        EXPECT_EQ(inode(catalogue), before);
        EXPECT_EQ(db->records(), (std::vector<StudyRecord>{a, b}));
    }
}

TEST_F(StudyDatabaseTest, MergeSkipsAnEmptyTargetRecord)
{
    StudyRecord a = study("A", "P1");
    StudyRecord b = withSeries(study("B", "P1"), "SB", "PT", {"/b/1"});
    auto db = open({a, b});
    // A has no files, so there is nothing to scan for it and the count must end at 1. A still
    // becomes the target. The counter is atomic because scans may run on other threads.
    std::atomic<int> scans{0};
    const auto inner = fakeScanner({{"B", *b.series}});
    db->setScanner([&scans, inner](const QString &f, const StudyImport::Request &r) {
        ++scans;
        return inner(f, r);
    });
    ASSERT_FALSE(mergeAndWait(*db, {"A", "B"}).has_value());
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(find(db->records(), "B")->mergedInto, "A");
}

TEST_F(StudyDatabaseTest, MergeIsDroppedWhenTheCatalogueChangesDuringTheRescan)
{
    StudyRecord a = withSeries(study("A", "P1"), "SA", "CT", {"/a/1"});
    StudyRecord b = withSeries(study("B", "P1"), "SB", "PT", {"/b/1"});

    struct Case {
        const char *name;
        std::function<void(StudyDatabase &)> change;
    };
    const Case cases[] = {
        {"a status change", [](StudyDatabase &db) { db.setStatusForStudy("Read", std::vector<double>{1, 0, 0}, "B"); }},
        {"a moved database folder", [this](StudyDatabase &db) { db.setFile(folder.filePath("elsewhere/Studies.json")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto db = open({a, b});
        // Starts without permits, so a scan waits until the test releases one. The scanner gives
        // its permit straight back, so this single release lets the scans of both studies through.
        auto release = std::make_shared<QSemaphore>();
        const auto inner = fakeScanner({{"A", *a.series}, {"B", *b.series}});
        db->setScanner([release, inner](const QString &f, const StudyImport::Request &r) {
            release->acquire();
            release->release();
            return inner(f, r);
        });
        auto result = std::make_shared<std::optional<std::optional<QString>>>();
        db->merge({"A", "B"}, [result](std::optional<QString> failure) { *result = failure; });

        // The scan cannot finish at this point, so the change falls between the start of the merge
        // and its result.
        c.change(*db);
        // Read after the change, because this state, and not the one before it, is what the
        // dropped merge has to leave alone.
        const QByteArray afterChange = readBytes(catalogue);
        const ino_t changedInode = inode(catalogue);
        const auto changedRecords = db->records();
        release->release();

        QElapsedTimer timer;
        timer.start();
        while (!result->has_value() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ(**result, "The worklist changed during the merge. Select the studies again.");
        EXPECT_EQ(inode(catalogue), changedInode) << "the merge wrote the catalogue";
        EXPECT_EQ(readBytes(catalogue), afterChange);
        EXPECT_EQ(db->records(), changedRecords);
        EXPECT_FALSE(find(db->records(), "B")->mergedInto);
        EXPECT_FALSE(QFile::exists(folder.filePath("elsewhere/Studies.json")));
    }
}

TEST_F(StudyDatabaseTest, MergeResultIsDroppedWithTheDatabase)
{
    StudyRecord a = withSeries(study("A", "P1"), "SA", "CT", {"/a/1"});
    StudyRecord b = withSeries(study("B", "P1"), "SB", "PT", {"/b/1"});
    auto db = open({a, b});
    auto release = std::make_shared<QSemaphore>();
    const auto inner = fakeScanner({{"A", *a.series}, {"B", *b.series}});
    db->setScanner([release, inner](const QString &f, const StudyImport::Request &r) {
        release->acquire();
        release->release();
        return inner(f, r);
    });
    bool called = false;
    db->merge({"A", "B"}, [&called](std::optional<QString>) { called = true; });
    const ino_t before = inode(catalogue);
    // Returns while the scan is still blocked, so the destructor cannot be waiting for it;
    // otherwise the test would hang before the release. The scanner shares the semaphore, which
    // therefore outlives the database.
    db.reset();
    release->release();
    QThreadPool::globalInstance()->waitForDone();
    // Would deliver a result still in the queue; the callback has to stay silent even so.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_EQ(inode(catalogue), before);
}

// --- albums ---------------------------------------------------------------------

TEST_F(StudyDatabaseTest, AlbumEditsIncludeExcludeAndPersist)
{
    auto db = open({study("1.2.1", "P1")});
    StudyAlbum album;
    album.name = "Rules";
    album.automaticallyIncludesMatches = true;
    db->saveAlbum(album);

    // The album takes matching studies by itself, so removing one has to record an exclusion.
    // Without it the study would match again at once.
    db->removeStudiesFromAlbum({"1.2.1"}, album.id);
    StudyAlbum stored0 = db->albums().at(0);
    EXPECT_EQ(stored0.excludedStudyIDs, QSet<QString>{"1.2.1"});
    EXPECT_FALSE(stored0.contains(db->worklist().at(0)));

    // Adding lifts the exclusion and lists the study among the included ones. 1.2.2 is in no
    // record and is accepted all the same: the ids are not checked against the catalogue.
    db->addStudiesToAlbum({"1.2.1", "1.2.2"}, album.id);
    stored0 = db->albums().at(0);
    EXPECT_EQ(stored0.excludedStudyIDs, QSet<QString>()) << "emptied, still present";
    EXPECT_EQ(stored0.includedStudyIDs, (QSet<QString>{"1.2.1", "1.2.2"}));
    EXPECT_TRUE(stored0.contains(db->worklist().at(0)));
    EXPECT_EQ(StudyAlbum::decodeList(readBytes(albumsPath)), db->albums());

    auto reopened = open();
    EXPECT_EQ(reopened->albums(), db->albums());
}

TEST_F(StudyDatabaseTest, SaveAlbumReplacesInPlaceOrAppends)
{
    auto db = open({});
    StudyAlbum first, second;
    first.name = "First";
    second.name = "Second";
    // Albums are matched by id, not by name: after the rename the first album keeps its place, and
    // an album with a new id goes to the end.
    db->saveAlbums({first, second});
    first.name = "Renamed";
    db->saveAlbum(first);
    StudyAlbum third;
    third.name = "Third";
    db->saveAlbum(third);
    QStringList names;
    for (const StudyAlbum &a : StudyAlbum::decodeList(readBytes(albumsPath)))
        names << a.name;
    EXPECT_EQ(names, (QStringList{"Renamed", "Second", "Third"}));
}

TEST_F(StudyDatabaseTest, EditingARemovedAlbumFailsAndWritesNothing)
{
    auto db = open({});
    StudyAlbum album;
    db->saveAlbum(album);
    const ino_t before = inode(albumsPath);
    // An id that no album has, as if the album had been deleted elsewhere in the meantime. The two
    // rounds try both kinds of edit, and each has to fail before anything is saved.
    const QUuid gone = QUuid::createUuid();
    for (int remove = 0; remove < 2; ++remove) {
        try {
            if (remove)
                db->removeStudiesFromAlbum({"1"}, gone);
            else
                db->addStudiesToAlbum({"1"}, gone);
            ADD_FAILURE() << "no error";
        } catch (const ImportError &error) {
            EXPECT_EQ(error.message, "This album was removed.");
        }
    }
    EXPECT_EQ(inode(albumsPath), before);
}

TEST_F(StudyDatabaseTest, DeletingTheLastAlbumWritesAnEmptyList)
{
    auto db = open({});
    StudyAlbum album;
    db->saveAlbum(album);
    // An id that matches no album is passed over without an error. After the real deletion the
    // file stays as an empty list instead of being removed.
    db->deleteAlbum(QUuid::createUuid());
    EXPECT_EQ(db->albums().size(), 1u);
    db->deleteAlbum(album.id);
    EXPECT_TRUE(db->albums().empty());
    EXPECT_EQ(readBytes(albumsPath), "[]");
}

// --- status ---------------------------------------------------------------------

TEST_F(StudyDatabaseTest, StatusReachesMergedRecordsAndTheStoredPalette)
{
    auto db = open({study("A", "P1"), study("B", "P1", "A"), study("C", "P1")});
    const std::vector<double> green{0, 1, 0}, blue{0, 0, 1};
    // B is merged into A, so a status set on A is written to both records. C stands alone and gets
    // none.
    db->setStatus("Read", green, {"A"});
    EXPECT_EQ(find(stored(), "A")->statusName, "Read");
    EXPECT_EQ(find(stored(), "B")->statusRGB, green);
    EXPECT_FALSE(find(stored(), "C")->statusName);
    // The default of -1 makes a value that is no number fail the test; without it such a value
    // would read as 0 and pass for a stored 0.
    const QJsonArray storedRead = defaults->json(StudyDatabase::statusColorsKey)->toObject().value("Read").toArray();
    ASSERT_EQ(storedRead.size(), 3);
    EXPECT_EQ(storedRead[0].toDouble(-1), 0.0);
    EXPECT_EQ(storedRead[1].toDouble(-1), 1.0);
    EXPECT_EQ(storedRead[2].toDouble(-1), 0.0);

    // The palette holds one colour for a name, so setting Read in blue on C replaces the green
    // that A brought in.
    db->setStatusForStudy("Read", blue, "C");
    EXPECT_EQ(db->statusColors().value("Read"), blue) << "the last colour of a name wins";

    // Clears name and colour in both records of the merged study.
    db->setStatus(std::nullopt, std::nullopt, {"A"});
    EXPECT_FALSE(find(db->records(), "A")->statusName);
    EXPECT_FALSE(find(db->records(), "B")->statusRGB);
    EXPECT_EQ(db->statusColors().value("Read"), blue) << "clearing keeps the palette";
}

TEST_F(StudyDatabaseTest, StatusPaletteFallsBackToTheRecordsInOrder)
{
    // Two records give Pending different colours. Without a usable stored palette the first in
    // catalogue order wins: red from study 1, not blue from study 2.
    StudyRecord first = study("1", "P");
    first.statusName = "Pending";
    first.statusRGB = std::vector<double>{1, 0, 0};
    StudyRecord second = study("2", "P");
    second.statusName = "Pending";
    second.statusRGB = std::vector<double>{0, 0, 1};
    StudyRecord third = study("3", "P");
    third.statusName = "Urgent";
    third.statusRGB = std::vector<double>{1, 1, 0};

    struct Case {
        const char *name;
        std::optional<QByteArray> stored;
        std::vector<double> pending;
    };
    // In the third case the correct grey is dropped together with the text value, since the
    // palette is taken whole or not at all. The records then supply Pending, in red.
    const Case cases[] = {
        {"nothing stored", std::nullopt, {1, 0, 0}},
        {"stored palette wins", QByteArray(R"({"Pending":[0.5,0.5,0.5]})"), {0.5, 0.5, 0.5}},
        {"a text value spoils the whole palette", QByteArray(R"({"Pending":[0.5,0.5,0.5],"Odd":"red"})"), {1, 0, 0}},
        {"not an object", QByteArray("[1,2]"), {1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Opening writes a palette into the settings, so the one left by the case before has to go
        // first.
        defaults->remove(StudyDatabase::statusColorsKey);
        if (c.stored)
            defaults->setJsonText(StudyDatabase::statusColorsKey, *c.stored);
        // Opening refreshes the stored palette, so the cases read it through one database.
        writeCatalogue({first, second, third});
        StudyDatabase db(catalogue, *defaults);
        const auto palette = db.statusColors();
        EXPECT_EQ(palette.value("Pending"), c.pending);
        EXPECT_EQ(palette.value("Urgent"), third.statusRGB);
        EXPECT_FALSE(palette.contains("Odd"));
        // The two entries are Pending and Urgent: the refreshed palette takes in what the records
        // add and keeps nothing of an unusable one.
        EXPECT_EQ(defaults->json(StudyDatabase::statusColorsKey)->toObject().size(), 2);
    }
}

// --- type, comment and header overrides -----------------------------------------

TEST_F(StudyDatabaseTest, StudyTypeIsWrittenOnlyWhenItChanges)
{
    StudyRecord r = study("A", "P1");
    r.detectedType = "FDG";
    StudyRecord plain = study("B", "P1");
    plain.detectedType = "FDG";
    r.metadataOverride = StudyHeaderOverrides();
    auto db = open({r, plain});
    const ino_t before = inode(catalogue);
    // FDG is already the type detected for A, so asking for it changes nothing. An id that no
    // record has is passed over. Neither call may write.
    db->setStudyType("FDG", "A");
    db->setStudyType("PSMA", "missing");
    EXPECT_EQ(inode(catalogue), before);

    // A carries a header override, so the type is entered there as well; B has none, so
    // typeOverride alone is set. What the scan detected for A stays beside the user's choice.
    db->setStudyType("PSMA", "A");
    db->setStudyType("Bone", "B");
    const auto onDisk = stored();
    EXPECT_EQ(find(onDisk, "A")->typeOverride, "PSMA");
    EXPECT_EQ(find(onDisk, "A")->detectedType, "FDG");
    EXPECT_EQ(find(onDisk, "A")->metadataOverride->type, "PSMA");
    EXPECT_EQ(find(onDisk, "B")->typeOverride, "Bone");
    EXPECT_FALSE(find(onDisk, "B")->metadataOverride) << "no override is made up";
}

TEST_F(StudyDatabaseTest, CommentChangesTheStudysOwnRecordOnly)
{
    StudyRecord a = study("A", "P1");
    a.metadataOverride = StudyHeaderOverrides();
    StudyRecord b = study("B", "P1", "A");
    b.comment = "source note";
    auto db = open({a, b});
    // A status spreads to merged records, a comment does not, since that would overwrite the note
    // B brought along. As with the type, an existing header override receives the text too.
    db->setComment("checked", "A");
    const auto onDisk = stored();
    EXPECT_EQ(find(onDisk, "A")->comment, "checked");
    EXPECT_EQ(find(onDisk, "A")->metadataOverride->comment, "checked");
    EXPECT_EQ(find(onDisk, "B")->comment, "source note");

    const ino_t before = inode(catalogue);
    // The same text a second time makes no difference to the record, so there is nothing to write.
    db->setComment("checked", "A");
    EXPECT_EQ(inode(catalogue), before);
}

TEST_F(StudyDatabaseTest, OverridesReachTheStudyAndItsMergedRecords)
{
    StudyRecord a = study("A", "P1");
    a.typeOverride = "Bone";
    a.detectedType = "FDG";
    StudyRecord b = study("B", "P1", "A");
    StudyRecord c = study("C", "P1", "A");
    StudyRecord d = study("D", "P1");
    auto db = open({a, b, c, d});

    // Patient, date, comment and modalities are given, the rest is absent. The given fields go to
    // A and to B and C, which are merged into it. Absent ones leave the stored values, so the
    // patient ID stays P1 and the type of A stays Bone.
    StudyHeaderOverrides overrides;
    overrides.patient = "Roe^Jane^Q";
    overrides.date = "2024-02-03";
    overrides.comment = "corrected";
    overrides.modalities = QStringList{"PT", "CT"};
    db->setOverrides("A", overrides);

    const auto onDisk = stored();
    for (const char *id : {"A", "B", "C"}) {
        SCOPED_TRACE(id);
        const StudyRecord *r = find(onDisk, id);
        EXPECT_EQ(r->metadataOverride, overrides);
        EXPECT_EQ(r->patient, "Roe Jane Q");
        EXPECT_EQ(r->date, "2024-02-03");
        EXPECT_EQ(r->comment, "corrected");
        EXPECT_EQ(r->patientID, "P1") << "absent fields stay";
    }
    EXPECT_EQ(find(onDisk, "A")->typeOverride, "Bone") << "type absent keeps the override";
    EXPECT_EQ(*find(onDisk, "D"), d);

    // Once the overrides carry a type, typeOverride follows it, while the type detected by the
    // scan is kept.
    overrides.type = "PSMA";
    db->setOverrides("A", overrides);
    EXPECT_EQ(find(stored(), "A")->typeOverride, "PSMA");
    EXPECT_EQ(find(stored(), "A")->detectedType, "FDG");

    const ino_t before = inode(catalogue);
    // An unknown study is an error here, whereas setStudyType passes over it.
    try {
        db->setOverrides("gone", overrides);
        FAIL() << "no error";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, "The study was removed from the database.");
    }
    EXPECT_EQ(inode(catalogue), before);
}

// --- removal --------------------------------------------------------------------

TEST_F(StudyDatabaseTest, RemovingAStudyTakesItsMergedRecordsButNoFiles)
{
    const QString dicom = folder.filePath("image.dcm");
    writeBytes(dicom, "DICM");
    auto db = open({withSeries(study("A", "P1"), "S", "CT", {dicom}), study("B", "P1", "A"), study("C", "P1")});
    // One call takes A and with it B, which is merged into A; the unknown id does not stop the
    // rest. The image lies outside the database's own store, so it is the user's file and stays.
    db->remove({"A", "unknown"});
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].id, "C");
    EXPECT_TRUE(QFile::exists(dicom));
}

TEST_F(StudyDatabaseTest, RemovingSeriesUpdatesFilesModalitiesAndDropsEmptyRecords)
{
    StudyRecord a = withSeries(study("A", "P1"), "SHARED", "PT", {"/a/1"});
    a = withSeries(a, "DXS", "DX", {"/a/2"});
    a.keyImageSeriesUID = "DXS";
    StudyRecord b = withSeries(study("B", "P1", "A"), "SHARED", "PT", {"/b/1"});
    auto db = open({a, b});

    // SHARED is in both records of the study. B has nothing else and is dropped; A keeps /a/2 and
    // with it XR, the entry for DX. The key series UID stays because it names the other series.
    db->removeSeries("SHARED", "A");
    auto onDisk = stored();
    ASSERT_EQ(onDisk.size(), 1u) << "the merged record left without files goes";
    EXPECT_EQ(onDisk[0].files, QSet<QString>{"/a/2"});
    EXPECT_EQ(onDisk[0].modalities, QSet<QString>{"XR"});
    EXPECT_EQ(onDisk[0].keyImageSeriesUID, "DXS");

    db->removeSeries("NOT-THERE", "A");
    EXPECT_EQ(stored().size(), 1u);

    // Now A is left without files and no record is merged into it, so it goes as well.
    db->removeSeries("DXS", "A");
    EXPECT_TRUE(stored().empty()) << "the study goes with its last series";
}

TEST_F(StudyDatabaseTest, RemovingASeriesKeepsAStudyWhileAMergedRecordRemains)
{
    StudyRecord a = withSeries(study("A", "P1"), "KEY", "SC", {"/a/1"});
    a.keyImageSeriesUID = "KEY";
    StudyRecord b = withSeries(study("B", "P1", "A"), "OTHER", "CT", {"/b/1"});
    auto db = open({a, b});
    // A loses its last file, but B still points at it, so the emptied record stays; without it B
    // would be merged into a study that does not exist. The modality and the key series UID go
    // with the series they belonged to.
    db->removeSeries("KEY", "A");
    const auto onDisk = stored();
    ASSERT_EQ(onDisk.size(), 2u);
    const StudyRecord *own = find(onDisk, "A");
    EXPECT_TRUE(own->files.isEmpty());
    EXPECT_TRUE(own->modalities.isEmpty());
    EXPECT_FALSE(own->keyImageSeriesUID);
    EXPECT_EQ(*find(onDisk, "B"), b);
}

// --- what goes with removed records ------------------------------------------------

namespace {

// A file of the given age (0: made now) below the test's folder.
void plantFile(const QString &path, std::int64_t ageSeconds = 0)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    writeBytes(path, "copy of a patient's image");
    if (ageSeconds > 0) {
        // The first entry, the access time, is left alone; the second sets back the modification
        // time. An age of 7200 makes the file two hours old.
        const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - ageSeconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
}

} // namespace

// Deleting studies in copy mode takes their copies in the store with them,
// once the catalogue without them is written, and the studies' annotation
// files (marks, their cards and notes): a copy another record still names,
// a file linked in place and the annotations of the other study stay.
TEST_F(StudyDatabaseTest, RemovingStudiesTakesTheirUnnamedCopiesAndAnnotations)
{
    // Copies lie in folders named by the hash of a study id. The copy that B names lies in A's
    // folder too, so what goes has to be found from the files in the records.
    const QString store = folder.filePath("db/DICOM/" + sha256Hex(QString("A")) + "/ab/");
    const QString own = store + "own.dcm";
    const QString merged = store + "merged.dcm";
    const QString shared = store + "shared.dcm";
    const QString linked = folder.filePath("source/linked.dcm");
    for (const QString &file : {own, merged, shared, linked})
        plantFile(file);
    // Annotations have a folder for the id of each record. The merged B therefore has one of its
    // own, which has to go with A.
    const QString annotations = folder.filePath("db/Annotations Ovira/");
    const QString marks = annotations + sha256Hex(QString("A")) + "/stack/1.mark";
    const QString mergedMarks = annotations + sha256Hex(QString("B")) + "/stack/2.boxes";
    const QString otherMarks = annotations + sha256Hex(QString("C")) + "/stack/3.mark";
    for (const QString &file : {marks, mergedMarks, otherMarks})
        plantFile(file);

    // shared is named by A and C, and linked lies outside the store. Both have to survive the
    // removal of A.
    auto db = open({withSeries(study("A", "P1"), "S", "CT", {own, shared, linked}),
                    withSeries(study("B", "P1", "A"), "T", "CT", {merged}),
                    withSeries(study("C", "P2"), "U", "CT", {shared})});
    db->remove({"A"});
    ASSERT_FALSE(db->error()) << db->error()->toStdString();

    EXPECT_FALSE(QFile::exists(own));
    EXPECT_FALSE(QFile::exists(merged));
    EXPECT_TRUE(QFile::exists(shared));
    EXPECT_TRUE(QFile::exists(linked));
    EXPECT_FALSE(QFileInfo::exists(annotations + sha256Hex(QString("A"))));
    EXPECT_FALSE(QFileInfo::exists(annotations + sha256Hex(QString("B"))));
    EXPECT_TRUE(QFile::exists(otherMarks));

    // The series of the other study goes with its last copy, and its folder.
    db->removeSeries("U", "C");
    EXPECT_FALSE(QFile::exists(shared));
    EXPECT_FALSE(QFileInfo::exists(store));
    EXPECT_TRUE(QFile::exists(linked));
}

// A delete whose catalogue cannot be written keeps its records, and so every
// copy and annotation file they have.
TEST_F(StudyDatabaseTest, ARemovalThatIsNotWrittenTakesNoFile)
{
    const QString copy = folder.filePath("db/DICOM/" + sha256Hex(QString("A")) + "/ab/own.dcm");
    const QString marks = folder.filePath("db/Annotations Ovira/" + sha256Hex(QString("A")) + "/k/1.mark");
    plantFile(copy);
    plantFile(marks);
    auto db = open({withSeries(study("A", "P1"), "S", "CT", {copy})});
    {
        // While this object lives, writes of Studies.json fail as on a full disk. Both ways of
        // removing are tried under it: if files were deleted before the catalogue is written, the
        // copy would be missing at the end.
        const FileSystem::InjectedWriteFailure full(ENOSPC, "Studies.json");
        db->remove({"A"});
        db->removeSeries("S", "A");
    }
    EXPECT_TRUE(db->error());
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(marks));
}

// The start-up sweep takes the copies that no record names and that are
// older than the program (what cancelled, failed or killed imports and
// deletes of before left); a copy a record names, one made since the start,
// and every copy while another running program imports into the store, stay.
// Over a catalogue that cannot be read nothing goes.
TEST_F(StudyDatabaseTest, TheStartUpSweepTakesOnlyOldCopiesThatNothingNames)
{
    const QString studyFolder = folder.filePath("db/DICOM/" + sha256Hex(QString("A")));
    // The four copies are one that the record names, one old and unnamed, one unnamed but made
    // now, and one old in the folder of a study that no record has. An age of 7200 seconds puts
    // the old ones before the start of this test program.
    const QString named = studyFolder + "/ab/named.dcm";
    const QString orphan = studyFolder + "/ab/orphan.dcm";
    const QString fresh = studyFolder + "/cd/fresh.dcm";
    const QString lonely = folder.filePath("db/DICOM/" + sha256Hex(QString("Z")) + "/ef/lonely.dcm");
    plantFile(named, 7200);
    plantFile(orphan, 7200);
    plantFile(fresh);
    plantFile(lonely, 7200);

    // The catalogue spells the database folder through a link.
    ASSERT_EQ(::symlink(QFile::encodeName(folder.filePath("db")).constData(),
                        QFile::encodeName(folder.filePath("alias")).constData()),
              0);
    // The record names its copy through the link, while the file lies in db itself. Compared as
    // text the two paths differ, and the copy in use would be taken for one that nothing names.
    const QString spelled = folder.filePath("alias/DICOM/" + sha256Hex(QString("A")) + "/ab/named.dcm");
    writeCatalogue({withSeries(study("A", "P1"), "S", "CT", {spelled})});

    // Another program importing into the store: nothing goes.
    const QString otherMark = folder.filePath("db/DICOM/.imports/") + QString::number(::getppid()) + '.'
                              + QString::number(parentStartTime()) + "-1";
    // The mark's name holds the process id and start time of the parent process, which is running,
    // so an import counts as under way in the store. The call below therefore has to remove 0
    // copies.
    plantFile(otherMark);
    const std::vector<StudyRecord> records = stored();
    EXPECT_EQ(DatabaseFiles::removeUnreferencedCopies(folder.filePath("db"), records), 0);
    EXPECT_TRUE(QFile::exists(orphan));
    ASSERT_TRUE(QFile::remove(otherMark));

    // A catalogue that cannot be read is no list of what the store holds,
    // nor is the one begun after it while it is kept aside.
    writeBytes(catalogue, "{ not a catalogue");
    // The database is gone at the end of this statement, but the work it started goes on in the
    // pool. Waiting for the pool makes sure that the sweep had its chance before the files are
    // checked.
    open();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFile::exists(orphan));
    // The presence of this file beside a readable catalogue is enough to hold back the sweep. Its
    // studies are missing from the new catalogue, so their copies would look unnamed.
    const QString aside = folder.filePath("db/Studies (unreadable 2024-01-01 10.00.00).json");
    ASSERT_TRUE(QFile::rename(catalogue, aside));
    writeCatalogue(records);
    open();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFile::exists(orphan));
    ASSERT_TRUE(QFile::remove(aside));

    // With no other import, no file kept aside and a readable catalogue the sweep goes ahead. It
    // takes orphan and lonely, the latter together with the folder it leaves empty.
    writeCatalogue(records);
    open();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFile::exists(named));
    EXPECT_FALSE(QFile::exists(orphan));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(lonely).absolutePath()));
}

} // namespace

// --- several writers and hostile files -------------------------------------------

namespace {

// Runs work on a thread and waits at most a second for it; a FIFO it waits
// on is then given a writer, so that the thread can end.
template <typename Work>
bool finishesWithinASecond(Work work, const QString &fifo)
{
    // Called directly, the work could block the test for good. A thread stuck in opening the FIFO
    // also has to be freed before this returns, because the future's destructor waits for it;
    // opening the FIFO for writing ends that wait.
    auto running = std::async(std::launch::async, std::move(work));
    if (running.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
        return true;
    ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY));
    running.wait();
    return false;
}

} // namespace

// Two databases on one folder stand for two processes: each applies its own
// changes to what the other wrote instead of writing over it.
TEST_F(StudyDatabaseTest, TwoWritersOfOneFolderKeepEachOthersChanges)
{
    auto first = open({});
    auto second = open();

    first->ingest({{"1.2.1", withSeries(study("1.2.1", "P1"), "S1", "CT", {"/a/1"})}});
    // second opened an empty catalogue and has not been told of 1.2.1. Saving just its own list
    // would erase that study, so the change has to be applied to what is on disk now.
    second->ingest({{"1.2.2", withSeries(study("1.2.2", "P2"), "S2", "PT", {"/b/1"})}});
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(second->records().size(), 2u) << "the second writer shows what it merged with";

    // A change of a study the other one does not know about, then a removal
    // by the other one: neither undoes the first.
    first->setComment("read", "1.2.1");
    // The comment was set through first and the removal comes from second. If second wrote back
    // the copy of 1.2.1 that it had in memory, the comment would be lost.
    second->remove({"1.2.2"});
    const std::vector<StudyRecord> records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "1.2.1");
    EXPECT_EQ(records[0].comment, "read");
    EXPECT_EQ(second->records(), records);

    StudyAlbum mine, theirs;
    mine.name = "Mine";
    theirs.name = "Theirs";
    first->saveAlbum(mine);
    second->saveAlbum(theirs);
    EXPECT_EQ(StudyAlbum::decodeList(readBytes(albumsPath)).size(), 2u);
    EXPECT_EQ(siblingsOf(folder.filePath("db"), "Studies.json"), QStringList{"Albums.json"}) << "no lock file left";
}

TEST_F(StudyDatabaseTest, AWriterThatCannotTakeTheLockWritesNothing)
{
    auto db = open({study("1.2.1", "P1")});
    const ino_t before = inode(catalogue);
    // Takes the lock file that the database itself uses, without waiting, since nobody holds it
    // yet. The database then tries for 100 ms and gives up.
    FileLock other(catalogue + ".lock");
    ASSERT_TRUE(other.lock(std::chrono::milliseconds(0)));
    db->setLockWait(std::chrono::milliseconds(100));

    // Saving an empty list would delete the study, so the record count and the inode show whether
    // any of the refused save came through.
    EXPECT_FALSE(saveAndWait(*db, std::vector<StudyRecord>{}));
    EXPECT_EQ(db->error(),
              QString::fromUtf8("The file \u201CStudies.json\u201D could not be saved (another program is changing the database)."));
    EXPECT_EQ(db->records().size(), 1u);
    EXPECT_EQ(inode(catalogue), before);
    // Album edits need the same lock, and here the failure comes as an exception instead of a
    // return value.
    EXPECT_THROW(db->saveAlbum(StudyAlbum()), ImportError);
    EXPECT_FALSE(QFile::exists(albumsPath));

    other.unlock();
    EXPECT_TRUE(saveAndWait(*db, std::vector<StudyRecord>{}));
}

// A FIFO under the catalogue's name would make an ordinary read wait for a
// writer forever.
TEST_F(StudyDatabaseTest, AFifoInPlaceOfACatalogueFileFailsAtOnce)
{
    // Each of the two files in turn is replaced by a FIFO. The error text is copied out inside the
    // work because the database ends with that statement. The message names the last part of the
    // path, Studies.json or Albums.json.
    for (const QString &fifo : {catalogue, albumsPath}) {
        SCOPED_TRACE(fifo.toStdString());
        QDir(folder.filePath("db")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder.filePath("db")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        std::optional<QString> error;
        EXPECT_TRUE(finishesWithinASecond([&] { error = open()->error(); }, fifo));
        EXPECT_EQ(error, QStringLiteral("The file \u201C%1\u201D could not be read (Not a regular file).")
                             .arg(fifo.section(u'/', -1)));
    }
}

// A file beyond its bound is refused before a byte of it is read, with the
// notice of any unreadable catalogue file, and kept aside before the next
// write. The files are sparse: they take no room.
TEST_F(StudyDatabaseTest, CatalogueFilesBeyondTheirBoundAreRefusedUnread)
{
    const std::vector<std::pair<QString, std::uint64_t>> cases{{catalogue, StudyDatabase::largestCatalogue},
                                                                {albumsPath, StudyDatabase::largestAlbumList}};
    for (const auto &[path, bound] : cases) {
        SCOPED_TRACE(path.toStdString());
        QDir(folder.filePath("db")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder.filePath("db")));
        QFile big(path);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // For a bound of n the file has n + 1 bytes, the smallest size that has to be refused. A
        // refusal by size needs no reading, so the second allowed below is ample.
        ASSERT_TRUE(big.resize(qint64(bound) + 1));
        big.close();
        std::optional<QString> error;
        EXPECT_TRUE(finishesWithinASecond([&] { error = open()->error(); }, path));
        EXPECT_EQ(error, QStringLiteral("The file \u201C%1\u201D could not be read (The file is too large).")
                             .arg(path.section(u'/', -1)));
    }
}

// The catalogue's bound opens 100 000 studies of three series of 100 images
// each, the size of a large department's years of studies.
TEST(StudyDatabaseBounds, TheCatalogueBoundOpensAHundredThousandStudies)
{
    // One study is measured and multiplied by 100 000. It has 3 series of 100 files, and each of
    // the 300 paths is entered twice: in its series and in the record's own file list.
    StudyRecord record = study("1.2.826.0.1.3680043.8.498.12345", "PATIENT 123");
    record.folder = "/data/studies/12345";
    SeriesTable table;
    for (int s = 1; s <= 3; ++s) {
        QStringList files;
        for (int i = 1; i <= 100; ++i)
            files << QStringLiteral("%1/S%2/IM%3.dcm").arg(record.folder).arg(s).arg(i);
        const SeriesIndex one = series(record.id + QStringLiteral(".%1").arg(s), "CT", files);
        table.insert(one.id, one);
        for (const QString &file : files)
            record.files.insert(file);
    }
    record.series = table;
    const std::uint64_t perStudy = std::uint64_t(StudyRecord::encodeCatalogue({record}).size());
    // The product is formed in 64 bits, because from 21475 bytes a study on it would no longer fit
    // an int of 32 bits.
    EXPECT_LT(100000 * perStudy, StudyDatabase::largestCatalogue) << perStudy << " bytes a study";
}

// Studies.json as a symbolic link: a save replaces the link, and never
// creates or rewrites the file it points to.
TEST_F(StudyDatabaseTest, ALinkedCatalogueIsReplacedNotWrittenThrough)
{
    ASSERT_TRUE(QDir().mkpath(folder.filePath("elsewhere")));
    const QString other = folder.filePath("elsewhere/Studies.json");
    writeBytes(other, StudyRecord::encodeCatalogue({study("7.7.7", "P7")}));
    const QByteArray otherBytes = readBytes(other);

    // First comes a target that does not exist, which writing through the link would create, then
    // one with a catalogue, which writing through the link would overwrite.
    for (const QString &target : {folder.filePath("elsewhere/absent.json"), other}) {
        SCOPED_TRACE(target.toStdString());
        QFile::remove(catalogue);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(catalogue).constData()), 0);
        auto db = open();
        EXPECT_FALSE(db->error());
        db->ingest({{"1.2.1", withSeries(study("1.2.1", "P1"), "S", "CT", {"/a"})}});
        EXPECT_FALSE(db->error());
        struct stat status {};
        // lstat looks at the name itself. stat would follow a link still in place and could report
        // a regular file even though nothing had been replaced.
        ASSERT_EQ(::lstat(QFile::encodeName(catalogue).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(StudyRecord::decodeCatalogue(readBytes(catalogue)), db->records());
    }
    EXPECT_FALSE(QFile::exists(folder.filePath("elsewhere/absent.json")));
    EXPECT_EQ(readBytes(other), otherBytes);
    // The listing also shows that no temporary or lock file was made beside the target.
    EXPECT_EQ(QDir(folder.filePath("elsewhere")).entryList(QDir::Files | QDir::Hidden), QStringList{"Studies.json"});
}

// A save that the system refuses says why in the system's words; a limit on
// the file size stands in for a full disk.
TEST_F(StudyDatabaseTest, AFailedSaveGivesTheSystemsReason)
{
    auto db = open({});
    std::vector<StudyRecord> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(study(QStringLiteral("1.2.%1").arg(i), "P1"));
    // By default this signal ends the process when a write goes over the limit. With the signal
    // ignored the write fails with EFBIG, which the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // The 200 records take more than 4096 bytes. The soft limit alone is lowered; the hard one
    // stays, so the process is allowed to raise the limit again.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is checked after the limit and the handler have been put back, because the test's
    // own output could otherwise run into the limit.
    const bool saved = saveAndWait(*db, many);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(db->error(), QStringLiteral("The file \u201CStudies.json\u201D could not be saved (%1).")
                               .arg(QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_TRUE(db->records().empty());
}

// A full disk that refuses the bytes only when they are flushed: the
// catalogue on disk stays byte for byte, the records shown stay, and the
// system's words reach the error.
TEST_F(StudyDatabaseTest, AFullDiskKeepsTheCatalogueByteForByte)
{
    auto db = open({study("1.2.1", "P1")});
    const QByteArray before = readBytes(catalogue);
    const std::vector<StudyRecord> shown = db->records();
    {
        const FileSystem::InjectedWriteFailure full(ENOSPC);
        db->setComment(QStringLiteral("lost to the full disk"), QStringLiteral("1.2.1"));
        // Makes the write happen while the injected failure is in force; after the block it could
        // succeed.
        db->finishSaving();
    }
    EXPECT_EQ(readBytes(catalogue), before);
    EXPECT_EQ(db->records(), shown);
    EXPECT_EQ(db->error(), QStringLiteral("The file \u201CStudies.json\u201D could not be saved (%1).")
                               .arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_EQ(QDir(folder.filePath("db")).entryList(QDir::Files | QDir::Hidden), QStringList{"Studies.json"});
}

// What imports whose process is gone left behind goes at the next load:
// copies on their way into the store and work folders in the temporary
// folder. Those of a running process (here this one) stay.
TEST_F(StudyDatabaseTest, LeftoversOfGoneImportsDisappearAtTheNextLoad)
{
    const QString tmp = folder.filePath("tmp");
    const QString store = folder.filePath("db/DICOM/" + QString(64, u'a'));
    ASSERT_TRUE(QDir().mkpath(store + "/ab") && QDir().mkpath(tmp));
    const QString alive = processMark();
    // A mark is the process id, a dot and the start time. Adding 1 to the time, say from 42.1000
    // to 42.1001, gives the mark of a process that had the same id but started at another moment.
    // An id in use again must not keep such leftovers.
    const QString gone = alive.section(u'.', 0, 0) + u'.' + QString::number(alive.section(u'.', 1).toULongLong() + 1);
    const auto plant = [](const QString &path, bool old) {
        writeBytes(path, "partial copy");
        if (old) {
            // Sets the modification time back by three days, 3 * 86400 = 259200 seconds. A
            // leftover without a mark has no process to look for, so its age has to decide.
            const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3 * 86400, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        }
    };
    plant(store + "/ab/.incoming-" + gone + "-1", false);
    plant(store + "/.incoming-" + gone + "-2", false);           // a large file streamed one level up
    plant(store + "/ab/.incoming-1B2C3D4E-OLD", true);           // from before marks, days old
    plant(store + "/ab/.incoming-" + alive + "-3", false);
    plant(store + "/ab/.incoming-5E6F7A8B-NEW", false);          // from before marks, recent
    // This name is that of a finished copy, not one on its way. No record names it, but it was
    // made just now, so it stays.
    plant(store + "/ab/0123.dcm", false);
    // One work folder belongs to the gone process and one to this one. The file lies a level down,
    // so the removal has to take the whole tree.
    for (const QString &owner : {gone, alive}) {
        ASSERT_TRUE(QDir().mkpath(tmp + "/tarnwell-import-" + owner + "-Xy12Ab/inner"));
        plant(tmp + "/tarnwell-import-" + owner + "-Xy12Ab/inner/patient.dcm", false);
    }
    ASSERT_TRUE(QDir().mkpath(tmp + "/unrelated"));

    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Sends the clean-up to the test's own temporary folder. The variable may be put back only
    // when the pool is done, or the work could look into the system's real one.
    qputenv("TMPDIR", QFile::encodeName(tmp));
    open();
    QThreadPool::globalInstance()->waitForDone();
    // A null array means that the variable was not set at all, which differs from one set to an
    // empty text.
    if (savedTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemp);

    const QStringList kept = QDir(store + "/ab").entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(QSet<QString>(kept.begin(), kept.end()),
              (QSet<QString>{".incoming-" + alive + "-3", ".incoming-5E6F7A8B-NEW", "0123.dcm"}));
    EXPECT_EQ(QDir(store).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(tmp).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"tarnwell-import-" + alive + "-Xy12Ab", "unrelated"}));
}

// --- reports -------------------------------------------------------------------

namespace {

const QString notInActiveDatabase = "The study is no longer in the active database.";

// Registers a report and gives what done heard: nothing for success.
std::optional<QString> attachAndWait(StudyDatabase &db, const StudyReport &report, const QString &id,
                                     const QString &base)
{
    // The outer optional tells whether done was called, the inner one whether it brought a
    // failure. finishSaving completes the save before this function returns, so the callback can
    // work with a reference to a local variable.
    std::optional<std::optional<QString>> heard;
    db.attachReport(report, id, base, [&heard](std::optional<QString> failure) { heard = failure; });
    db.finishSaving();
    EXPECT_TRUE(heard.has_value()) << "done was never called";
    return heard.value_or(QString("no result"));
}

} // namespace

TEST_F(StudyDatabaseTest, AReportJoinsTheEndOfItsStudysListAsIdAndFilename)
{
    // A has no report list yet and B has two reports, so the test covers both starting a list and
    // adding to the end of one.
    StudyRecord withTwo = study("B", "P2");
    withTwo.reports = std::vector<StudyReport>{{QUuid::createUuid(), "One.docx"}, {QUuid::createUuid(), "Two.pdf"}};
    auto db = open({study("A", "P1"), withTwo});
    const StudyReport scan{QUuid::createUuid(), "Scan.PDF"};
    const StudyReport third{QUuid::createUuid(), "Three.docx"};
    EXPECT_EQ(attachAndWait(*db, scan, "A", folder.filePath("db")), std::nullopt);
    EXPECT_EQ(attachAndWait(*db, third, "B", folder.filePath("db")), std::nullopt);

    EXPECT_EQ(find(db->records(), "A")->reports, std::vector<StudyReport>{scan});
    ASSERT_TRUE(find(db->records(), "B")->reports);
    EXPECT_EQ(find(db->records(), "B")->reports->size(), 3u);
    EXPECT_EQ(find(db->records(), "B")->reports->back(), third);
    EXPECT_EQ(stored(), db->records());

    // As another reader of Studies.json sees it.
    const QJsonArray records = QJsonDocument::fromJson(readBytes(catalogue)).array();
    QJsonValue reports;
    for (const QJsonValue &record : records)
        if (record.toObject().value("id").toString() == "A")
            reports = record.toObject().value("reports");
    // The id is written in upper case without braces: 32 digits and 4 hyphens make 36 characters.
    // Comparing the whole array also rules out further members, such as a path.
    const QString id = scan.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(reports, QJsonValue(QJsonArray{QJsonObject{{"id", id}, {"filename", "Scan.PDF"}}}));
}

TEST_F(StudyDatabaseTest, AReportForAnotherFolderOrAGoneStudyChangesNoCatalogue)
{
    auto db = open({study("A", "P1")});
    const QString other = folder.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    // The other folder holds the same study A, so a refusal there can come from the folder alone
    // and not from a missing study.
    writeBytes(other + "/Studies.json", StudyRecord::encodeCatalogue({study("A", "P1")}));
    const QByteArray before = readBytes(catalogue);
    const QByteArray otherBefore = readBytes(other + "/Studies.json");
    const ino_t written = inode(catalogue);

    const StudyReport report{QUuid::createUuid(), "Scan.pdf"};
    const struct {
        QString id;
        QString base;
    } cases[] = {
        {"A", other},                           // the database moved while the report was made
        {"A", folder.filePath("missing")},      // a base that cannot be resolved
        {"A", QString()},                       // nor an empty one
        {"Z", folder.filePath("db")},           // the study left the catalogue
        {"a", folder.filePath("db")},           // ids match exactly
    };
    // The requests get one and the same answer, through done and not as an exception. The
    // unchanged inode shows that a refusal does not even write the same bytes again.
    for (const auto &c : cases)
        EXPECT_EQ(attachAndWait(*db, report, c.id, c.base), notInActiveDatabase) << c.base.toStdString();
    EXPECT_EQ(readBytes(catalogue), before);
    EXPECT_EQ(inode(catalogue), written);
    EXPECT_EQ(readBytes(other + "/Studies.json"), otherBefore);
    EXPECT_FALSE(find(db->records(), "A")->reports);
}

TEST_F(StudyDatabaseTest, AReportsBaseIsComparedWithLinksResolved)
{
    auto db = open({study("A", "P1")});
    const QString link = folder.filePath("linked-db");
    ASSERT_TRUE(QFile::link(folder.filePath("db"), link));
    // The base goes through a link and ends in a slash, so as text it differs from the database's
    // folder; with links resolved it is the same one.
    EXPECT_EQ(attachAndWait(*db, {QUuid::createUuid(), "Scan.pdf"}, "A", link + "/"), std::nullopt);
    EXPECT_TRUE(find(stored(), "A")->reports);
}
