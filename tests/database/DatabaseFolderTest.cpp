/*
 * Checks byte-count text, disk usage, moving a study database to another folder and rebuilding its
 * index, using real files in temporary directories. The folder tests share a fixture that writes
 * an old database folder first and then opens a StudyDatabase on it. After a move they compare
 * three things: the database in memory, the target folder on disk and the old folder's bytes. The
 * rebuild tests pass in their own scanner, so no image is read, and run the event loop until the
 * finish callback has fired. A refused or failed move must leave the open database on its old
 * catalogue.
 */
#include "database/DatabaseFolder.h"

#include "database/StudyDatabase.h"
#include "base/ImportError.h"
#include "platform/UserDefaults.h"
#include "support/ImportErrors.h"
#include "support/TestApplication.h"
#include "support/CatalogueSaving.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

using dicomtest::errorOf;

namespace {

// Creates the parent folders first, because QFile::open does not. The ASSERT_ macros return from
// the enclosing function, so this helper has to return void; a failure is recorded here, but the
// caller carries on.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(text), text.size());
}

// A file that cannot be opened yields the marker "<missing>", so that a deleted file and an empty
// one differ when two results are compared.
QByteArray readText(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

// Lists one level, sorted by name, hidden and system entries included, so a leftover lock or dot
// file makes an exact comparison fail. Expected lists have to be written in name order.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// Builds a record without touching the disk: the files are full paths made from folder and name,
// and need not exist. The patientID takes the last character of the id, so "1.2.3" gives "P3". The
// import date is fixed, so records built from the same arguments do not differ by the time of the
// call.
StudyRecord studyRecord(const QString &id, const QString &folder, const QStringList &files)
{
    StudyRecord record;
    record.id = id;
    record.patient = QStringLiteral("Doe John");
    record.patientID = QStringLiteral("P") + id.right(1);
    record.folder = folder;
    for (const QString &file : files)
        record.files.insert(folder + u'/' + file);
    record.importedAt = 7.5e8;
    return record;
}

// The included study is the one the fixture puts into its catalogue; albums built here differ from
// each other by name alone.
StudyAlbum album(const QString &name)
{
    StudyAlbum result;
    result.name = name;
    result.includedStudyIDs = QSet<QString>{QStringLiteral("1.2.3")};
    return result;
}

// An old database folder with a catalogue, an album, reports and annotations.
struct DatabaseFolderFixture : ::testing::Test {
    // Declaration order matters: oldFolder is computed from root. Destruction runs the other way
    // round, so the database goes before the defaults it was built with, and the directory is
    // removed last.
    QTemporaryDir root;
    QString oldFolder = root.filePath(QStringLiteral("old"));
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<StudyDatabase> database;

    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(root.filePath(QStringLiteral("defaults.ini")));
        // The record points to linked/a.dcm, outside the old folder, and that file is not created.
        // The assertions at the end of SetUp thus also show that a catalogue opens without its
        // images being present.
        const std::vector<StudyRecord> records{
            studyRecord(QStringLiteral("1.2.3"), root.filePath(QStringLiteral("linked")), {QStringLiteral("a.dcm")})};
        writeText(oldFolder + QStringLiteral("/Studies.json"), StudyRecord::encodeCatalogue(records));
        writeText(oldFolder + QStringLiteral("/Albums.json"), StudyAlbum::encodeList({album(QStringLiteral("Old"))}));
        writeText(oldFolder + QStringLiteral("/Reports/1.2.3/report.docx"), "report");
        writeText(oldFolder + QStringLiteral("/Annotations Ovira/abc/Workspace.plist"), "plist");
        writeText(oldFolder + QStringLiteral("/DICOM/ab/cd.dcm"), "stored");
        // Opened after the files are written, because the constructor loads the catalogue: the
        // record count is checked straight away.
        database = std::make_unique<StudyDatabase>(oldFolder + QStringLiteral("/Studies.json"), *defaults);
        ASSERT_FALSE(database->error().has_value());
        ASSERT_EQ(database->records().size(), 1u);
    }

    // The old folder's files, which no move may change.
    std::map<QString, QByteArray> oldContents() const
    {
        // The names are the five files written by SetUp. An additional file in the old folder
        // would not show up here; tests that care about that compare entries() or snapshot() as
        // well.
        std::map<QString, QByteArray> contents;
        for (const char *name : {"Studies.json", "Albums.json", "Reports/1.2.3/report.docx",
                                 "Annotations Ovira/abc/Workspace.plist", "DICOM/ab/cd.dcm"})
            contents[QString::fromLatin1(name)] = readText(oldFolder + u'/' + QString::fromLatin1(name));
        return contents;
    }
};

} // namespace

// --- byte counts and disk usage ----------------------------------------------

TEST(ByteCount, ReadsLikeAFileSize)
{
    // The units are decimal and a value is rounded before its unit is settled: 999'499 gives 999
    // KB, while 999'500 would round to 1000 KB and so becomes 1 MB. KB has no decimals, with 1499
    // going down to 1 and 1500 up to 2. MB shows up to one decimal and GB up to two, without
    // trailing zeros, hence "2 MB". INT64_MAX checks that the largest input neither overflows nor
    // runs out of units.
    const std::vector<std::pair<std::int64_t, QString>> cases{
        {0, QStringLiteral("Zero KB")},
        {1, QStringLiteral("1 byte")},
        {999, QStringLiteral("999 bytes")},
        {1000, QStringLiteral("1 KB")},
        {1499, QStringLiteral("1 KB")},
        {1500, QStringLiteral("2 KB")},
        {999'499, QStringLiteral("999 KB")},
        {999'500, QStringLiteral("1 MB")},
        {1'500'000, QStringLiteral("1.5 MB")},
        {2'000'000, QStringLiteral("2 MB")},
        {1'234'567'890, QStringLiteral("1.23 GB")},
        {5'100'000'000'000, QStringLiteral("5.1 TB")},
        {INT64_MAX, QStringLiteral("9.22 EB")},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(DatabaseFiles::formatByteCount(bytes), text) << bytes;
}

TEST(DiskUsage, CountsVisibleItemsOnlyAndNeverFails)
{
    // The first group is the used size, the second the free space. The free space depends on the
    // machine, so it is required to be there but its value is not compared.
    const QRegularExpression form(QStringLiteral("^(.+) used \u00B7 (.+) available$"));
    QTemporaryDir folder;
    const QString empty = DatabaseFiles::diskUsage(folder.path());
    const auto emptyMatch = form.match(empty);
    ASSERT_TRUE(emptyMatch.hasMatch()) << empty.toStdString();
    EXPECT_EQ(emptyMatch.captured(1), QStringLiteral("Zero KB"));

    // Hidden items and everything below a hidden folder are left out.
    writeText(folder.filePath(QStringLiteral(".hidden/big.bin")), QByteArray(3'000'000, 'x'));
    writeText(folder.filePath(QStringLiteral(".cache.bin")), QByteArray(3'000'000, 'x'));
    // Had either hidden file been counted, 3'000'000 bytes would show up as megabytes rather than
    // "Zero KB".
    EXPECT_EQ(form.match(DatabaseFiles::diskUsage(folder.path())).captured(1), QStringLiteral("Zero KB"));

    writeText(folder.filePath(QStringLiteral("Reports/x/report.bin")), QByteArray(3'000'000, 'y'));
    const QString used = form.match(DatabaseFiles::diskUsage(folder.path())).captured(1);
    struct stat status {};
    // Usage means allocated blocks, not file length, so the expected value comes from stat, where
    // st_blocks counts units of 512 bytes. With 4096-byte blocks, for example, the 3'000'000 bytes
    // occupy 733 blocks, which is 5864 units or 3'002'368 bytes. The hidden files are still there
    // and must add nothing.
    ASSERT_EQ(::stat(QFile::encodeName(folder.filePath(QStringLiteral("Reports/x/report.bin"))).constData(),
                     &status),
              0);
    EXPECT_EQ(used, DatabaseFiles::formatByteCount(std::int64_t(status.st_blocks) * 512));

    // A folder that does not exist still gives text of the usual form, with nothing used and some
    // figure for the space available.
    const QString missing = DatabaseFiles::diskUsage(folder.filePath(QStringLiteral("missing")));
    const auto missingMatch = form.match(missing);
    ASSERT_TRUE(missingMatch.hasMatch()) << missing.toStdString();
    EXPECT_EQ(missingMatch.captured(1), QStringLiteral("Zero KB"));
}

// --- moving the database folder ---------------------------------------------

TEST_F(DatabaseFolderFixture, MoveToAnEmptyFolderCarriesTheCatalogueOver)
{
    // Neither "new" nor "nested" exists yet, so the move has to create the whole path.
    const QString newFolder = root.filePath(QStringLiteral("new/nested"));
    const auto before = oldContents();
    const auto records = database->records();

    DatabaseFiles::moveDatabase(newFolder, *database);

    EXPECT_EQ(database->file(), newFolder + QStringLiteral("/Studies.json"));
    EXPECT_EQ(database->records(), records);
    // DICOM is absent from the list: stored images stay in the old folder, and the catalogue,
    // albums, reports and annotations are what the new one receives. The exact match also rules
    // out leftover temporary or lock files.
    EXPECT_EQ(entries(newFolder), (QStringList{QStringLiteral("Albums.json"), QStringLiteral("Annotations Ovira"),
                                               QStringLiteral("Reports"), QStringLiteral("Studies.json")}));
    EXPECT_EQ(readText(newFolder + QStringLiteral("/Reports/1.2.3/report.docx")), QByteArray("report"));
    EXPECT_EQ(readText(newFolder + QStringLiteral("/Annotations Ovira/abc/Workspace.plist")), QByteArray("plist"));
    // The catalogue and the albums are compared after decoding, so the test fixes their content
    // and not the exact bytes of the JSON.
    EXPECT_EQ(StudyRecord::decodeCatalogue(readText(newFolder + QStringLiteral("/Studies.json"))), records);
    EXPECT_EQ(StudyAlbum::decodeList(readText(newFolder + QStringLiteral("/Albums.json"))), database->albums());
    // Records keep the paths they were indexed under; the old folder is untouched.
    EXPECT_EQ(*database->records()[0].files.begin(), root.filePath(QStringLiteral("linked/a.dcm")));
    EXPECT_EQ(oldContents(), before);
}

// A move to the current folder must be recognised before anything is copied, or the files would
// collide with themselves.
TEST_F(DatabaseFolderFixture, MoveToTheFolderInUseChangesNothing)
{
    const auto before = oldContents();
    // The four spellings name one directory but differ as strings, so comparing the raw paths
    // would miss three of them. The database must also keep its original file path instead of
    // taking over the new spelling.
    for (const QString &spelling : {oldFolder, oldFolder + QStringLiteral("/."), oldFolder + QStringLiteral("/"),
                                    oldFolder + QStringLiteral("/../old")}) {
        DatabaseFiles::moveDatabase(spelling, *database);
        EXPECT_EQ(database->file(), oldFolder + QStringLiteral("/Studies.json")) << spelling.toStdString();
    }
    EXPECT_EQ(entries(oldFolder), (QStringList{QStringLiteral("Albums.json"), QStringLiteral("Annotations Ovira"),
                                               QStringLiteral("DICOM"), QStringLiteral("Reports"),
                                               QStringLiteral("Studies.json")}));
    EXPECT_EQ(oldContents(), before);
}

// A Studies.json in the target decides the case: its records and albums replace those in memory,
// and nothing is merged or copied from the old folder. That is why neither Reports nor
// "Annotations Ovira" appears in the target afterwards.
TEST_F(DatabaseFolderFixture, MoveToAFolderWithACatalogueAdoptsIt)
{
    const QString newFolder = root.filePath(QStringLiteral("other"));
    const std::vector<StudyRecord> theirs{
        studyRecord(QStringLiteral("9.8.7"), newFolder, {QStringLiteral("x.dcm")})};
    const QByteArray catalogue = StudyRecord::encodeCatalogue(theirs);
    writeText(newFolder + QStringLiteral("/Studies.json"), catalogue);
    writeText(newFolder + QStringLiteral("/Albums.json"), StudyAlbum::encodeList({album(QStringLiteral("Theirs"))}));
    const auto before = oldContents();

    DatabaseFiles::moveDatabase(newFolder, *database);

    EXPECT_EQ(database->file(), newFolder + QStringLiteral("/Studies.json"));
    EXPECT_EQ(database->records(), theirs);
    ASSERT_EQ(database->albums().size(), 1u);
    EXPECT_EQ(database->albums()[0].name, QStringLiteral("Theirs"));
    EXPECT_EQ(entries(newFolder), (QStringList{QStringLiteral("Albums.json"), QStringLiteral("Studies.json")}));
    EXPECT_EQ(StudyRecord::decodeCatalogue(readText(newFolder + QStringLiteral("/Studies.json"))), theirs);
    EXPECT_EQ(oldContents(), before);
}

// Every file below a folder with its bytes, and every folder.
std::map<QString, QByteArray> snapshot(const QString &folder)
{
    std::map<QString, QByteArray> found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Folders get a marker as their value, so that even an empty folder created or removed by
        // a move changes the map. Keys are full paths, which means that only snapshots of the same
        // folder can be compared.
        found[path] = QFileInfo(path).isDir() ? QByteArray("<folder>") : readText(path);
    }
    return found;
}

// Adopting a folder's catalogue writes nothing anywhere: not the catalogue
// (whose members this version may not know, and whose records may lack an
// import date), not albums. The database shows the new folder's albums,
// none when it has no Albums.json, so that no later edit carries the old
// folder's albums over.
TEST_F(DatabaseFolderFixture, AdoptingAFolderWritesNothingInEitherFolder)
{
    const QString newFolder = root.filePath(QStringLiteral("adopted"));
    // The import date is swapped for an unknown member by editing the encoded text. The pattern
    // takes the key and its value up to the next comma or closing brace. Writing the catalogue
    // again from the decoded records would be likely to change these bytes, which the snapshots
    // would reveal.
    QByteArray catalogue = StudyRecord::encodeCatalogue({studyRecord(QStringLiteral("9.8.7"), newFolder, {QStringLiteral("x.dcm")})});
    // A member of a later version and no import date.
    catalogue = QString::fromUtf8(catalogue)
                    .replace(QRegularExpression(QStringLiteral("\"importedAt\":[^,}]*")),
                             QStringLiteral("\"importedFrom\":\"PACS\""))
                    .toUtf8();
    // The edit depends on how the encoder spells the key. Without this check, a change of format
    // would leave the catalogue unedited and the test would no longer cover its case.
    ASSERT_TRUE(catalogue.contains("importedFrom"));
    writeText(newFolder + QStringLiteral("/Studies.json"), catalogue);
    // Both snapshots are taken after the target is set up and before the move, so a difference can
    // come only from the move.
    const auto oldBefore = snapshot(oldFolder);
    const auto newBefore = snapshot(newFolder);

    DatabaseFiles::moveDatabase(newFolder, *database);

    EXPECT_EQ(database->file(), newFolder + QStringLiteral("/Studies.json"));
    ASSERT_EQ(database->records().size(), 1u);
    EXPECT_EQ(database->records()[0].id, QStringLiteral("9.8.7"));
    EXPECT_TRUE(database->albums().empty());
    EXPECT_EQ(snapshot(oldFolder), oldBefore);
    EXPECT_EQ(snapshot(newFolder), newBefore);

    // The first edit after adopting creates Albums.json in the new folder. It must hold "New"
    // alone; finding "Old" as well would mean the previous folder's albums had stayed in memory.
    database->saveAlbum(album(QStringLiteral("New")));
    const auto albums = StudyAlbum::decodeList(readText(newFolder + QStringLiteral("/Albums.json")));
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].name, QStringLiteral("New"));
}

// The target has a Reports folder but no Studies.json, so it is not adopted; the move starts
// copying and then collides with that folder. The test requires some error and leaves its wording
// open.
TEST_F(DatabaseFolderFixture, AFailedMoveTakesBackWhatItMovedAndKeepsTheDatabase)
{
    const QString newFolder = root.filePath(QStringLiteral("taken"));
    writeText(newFolder + QStringLiteral("/Reports/theirs.pdf"), "theirs");
    const auto before = oldContents();
    const auto records = database->records();
    const auto albums = database->albums();
    const QString file = database->file();

    EXPECT_NE(errorOf([&] { DatabaseFiles::moveDatabase(newFolder, *database); }), QStringLiteral("<no error>"));

    // "Albums.json" and "Annotations Ovira" went in before "Reports" failed.
    EXPECT_EQ(entries(newFolder), QStringList{QStringLiteral("Reports")});
    // Undoing the move must take away only what the move put there. The colliding Reports folder
    // belongs to the target, so it stays with its file.
    EXPECT_EQ(entries(newFolder + QStringLiteral("/Reports")), QStringList{QStringLiteral("theirs.pdf")});
    EXPECT_EQ(database->file(), file);
    EXPECT_EQ(database->records(), records);
    EXPECT_EQ(database->albums(), albums);
    EXPECT_EQ(oldContents(), before);
}

// The refusal has to come before any work on disk, which is why the target folder must not even
// have been created. The message is compared word for word.
TEST_F(DatabaseFolderFixture, MoveIsRefusedWhileIndexing)
{
    database->setIndexing(true);
    const QString newFolder = root.filePath(QStringLiteral("new"));
    EXPECT_EQ(errorOf([&] { DatabaseFiles::moveDatabase(newFolder, *database); }),
              QStringLiteral("Wait for indexing to finish before changing folders."));
    EXPECT_FALSE(QFileInfo::exists(newFolder));
    EXPECT_EQ(database->file(), oldFolder + QStringLiteral("/Studies.json"));
}

TEST_F(DatabaseFolderFixture, MoveToAFolderWithADamagedCatalogueFailsWithItsError)
{
    const QString newFolder = root.filePath(QStringLiteral("damaged"));
    // The JSON breaks off inside its first object, so it cannot be parsed. As the file exists, the
    // move must neither treat the folder as empty nor write over it.
    writeText(newFolder + QStringLiteral("/Studies.json"), "[{\"id\": 3");
    const QString message = errorOf([&] { DatabaseFiles::moveDatabase(newFolder, *database); });

    // A second database opened on the same file supplies the expected text, so the test holds the
    // move to the error that opening reports, without repeating its wording.
    StudyDatabase reference(newFolder + QStringLiteral("/Studies.json"), *defaults);
    ASSERT_TRUE(reference.error().has_value());
    EXPECT_EQ(message, *reference.error());
    EXPECT_EQ(database->file(), oldFolder + QStringLiteral("/Studies.json"));
    EXPECT_EQ(entries(newFolder), QStringList{QStringLiteral("Studies.json")});
}

// --- rebuilding the index ---------------------------------------------------

namespace {

// Runs the rebuild and waits for its end on this thread.
void rebuildAndWait(StudyDatabase &database, DatabaseFiles::RecordScanner scanner)
{
    // Declared before the call because the callback may fire before rebuildIndex returns, as it
    // does when indexing is already under way; the loop below is then skipped. Otherwise
    // processEvents lets queued work reach this thread, for at most 30 seconds.
    bool finished = false;
    DatabaseFiles::rebuildIndex(database, [&] { finished = true; }, std::move(scanner));
    QElapsedTimer waited;
    waited.start();
    while (!finished && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(finished);
}

// The catalog is keyed by study id, so a scanner's answer has to carry the id of the record it was
// asked about. A StudyImport with an empty catalog stands for a scan that found no study.
StudyImport scanned(const StudyRecord &fresh)
{
    StudyImport result;
    result.catalog[fresh.id] = fresh;
    return result;
}

} // namespace

TEST_F(DatabaseFolderFixture, RebuildReplacesRecordsKeepingTheUsersFields)
{
    dicomtest::ensureCoreApplication();
    // The fields set below are the user's own entries, which a scan of the image files cannot
    // bring back. Saving this list replaces the fixture's record, so a single study is rebuilt.
    StudyRecord stored = studyRecord(QStringLiteral("1.2.4"), root.filePath(QStringLiteral("linked")),
                                     {QStringLiteral("b.dcm"), QStringLiteral("c.dcm")});
    stored.statusName = QStringLiteral("Read");
    stored.statusRGB = std::vector<double>{0.1, 0.2, 0.3};
    stored.comment = QStringLiteral("check");
    stored.typeOverride = QStringLiteral("Bone");
    stored.metadataOverride = StudyHeaderOverrides{};
    stored.metadataOverride->patient = QStringLiteral("Roe^Jane");
    ASSERT_TRUE(saveAndWait(*database, {stored}));

    // The answer is a copy with the user's fields cleared, as if freshly read, so values found
    // afterwards must have been carried over from the stored record. The new title shows that the
    // scan result was really used.
    rebuildAndWait(*database, [](const StudyRecord &record) {
        StudyRecord fresh = record;
        fresh.statusName.reset();
        fresh.statusRGB.reset();
        fresh.comment.clear();
        fresh.typeOverride.reset();
        fresh.metadataOverride.reset();
        fresh.patient = QStringLiteral("Doe John");
        fresh.title = QStringLiteral("Rescanned");
        return scanned(fresh);
    });

    ASSERT_EQ(database->records().size(), 1u);
    const StudyRecord &rebuilt = database->records()[0];
    EXPECT_EQ(rebuilt.title, QStringLiteral("Rescanned"));
    EXPECT_EQ(rebuilt.statusName, stored.statusName);
    EXPECT_EQ(rebuilt.statusRGB, stored.statusRGB);
    EXPECT_EQ(rebuilt.comment, stored.comment);
    EXPECT_EQ(rebuilt.typeOverride, stored.typeOverride);
    EXPECT_EQ(rebuilt.importedAt, stored.importedAt);
    EXPECT_EQ(rebuilt.metadataOverride, stored.metadataOverride);
    // The override is applied again on top of the scanned "Doe John", with the ^ of the DICOM name
    // form turned into a space: "Roe^Jane" becomes "Roe Jane".
    EXPECT_EQ(rebuilt.patient, QStringLiteral("Roe Jane"));
    EXPECT_FALSE(database->error().has_value());
    EXPECT_FALSE(database->indexing());
    EXPECT_EQ(StudyRecord::decodeCatalogue(readText(database->file())), database->records());
}

TEST_F(DatabaseFolderFixture, RebuildKeepsRecordsThatCannotBeReadAgain)
{
    dicomtest::ensureCoreApplication();
    const QString linked = root.filePath(QStringLiteral("linked"));
    const std::vector<StudyRecord> stored{
        studyRecord(QStringLiteral("1.2.5"), linked, {QStringLiteral("a.dcm"), QStringLiteral("b.dcm")}),
        studyRecord(QStringLiteral("1.2.6"), linked, {QStringLiteral("c.dcm")}),
        studyRecord(QStringLiteral("1.2.7"), linked, {QStringLiteral("d.dcm")}),
    };
    ASSERT_TRUE(saveAndWait(*database, stored));

    std::vector<QString> order;
    // The three studies cover three outcomes: no record at all, a record without files, and a
    // normal result. The first two must leave the stored record exactly as it was, and neither may
    // stop the run before the third.
    rebuildAndWait(*database, [&](const StudyRecord &record) {
        order.push_back(record.id);
        StudyRecord fresh = record;
        fresh.title = QStringLiteral("Rescanned");
        if (record.id == QStringLiteral("1.2.5"))
            return StudyImport(); // no record for the study
        if (record.id == QStringLiteral("1.2.6"))
            fresh.files.clear(); // its file could not be read
        return scanned(fresh);
    });

    // Records are scanned one by one in catalogue order. The later success of 1.2.7 does not clear
    // the error that 1.2.6 left behind.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("1.2.5"), QStringLiteral("1.2.6"),
                                           QStringLiteral("1.2.7")}));
    ASSERT_EQ(database->records().size(), 3u);
    EXPECT_EQ(database->records()[0], stored[0]);
    EXPECT_EQ(database->records()[1], stored[1]);
    EXPECT_EQ(database->records()[2].title, QStringLiteral("Rescanned"));
    // The last problem met stays.
    EXPECT_EQ(database->error(), QStringLiteral("Some source images are unavailable. The existing index was "
                                                "kept for the affected study."));
    EXPECT_FALSE(database->indexing());
}

// The flag is raised by hand to stand for another run. The callback must fire before rebuildIndex
// returns, and the flag must stay up, because it belongs to that other run.
TEST_F(DatabaseFolderFixture, RebuildReturnsAtOnceWhileIndexing)
{
    dicomtest::ensureCoreApplication();
    database->setIndexing(true);
    bool scannedAnything = false;
    bool finished = false;
    DatabaseFiles::rebuildIndex(*database, [&] { finished = true; }, [&](const StudyRecord &record) {
        scannedAnything = true;
        return scanned(record);
    });
    EXPECT_TRUE(finished);
    // Gives a scan that had wrongly been queued the chance to run before the check that nothing
    // was scanned.
    QCoreApplication::processEvents();
    EXPECT_FALSE(scannedAnything);
    EXPECT_TRUE(database->indexing());
}
