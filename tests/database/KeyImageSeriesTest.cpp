/*
 * Saves a small bitmap as a key image through a StudyDatabase on a temporary folder and checks the
 * outcome, the catalogue and the DICOM file under Derived Series. A test writes a catalogue with
 * the fixture's open and asks for the image with save. The first test reads the result back with
 * Python and dcmtk, so that an error shared by the program's own writer and reader would still
 * show. The tests of refused saves check the reverse: a failure text and no file left behind.
 */
#include "database/KeyImageSeries.h"

#include "database/StudyDatabase.h"
#include "dicom/DerivedCapture.h"
#include "dicom/DicomUID.h"
#include "platform/FileLock.h"
#include "platform/UserDefaults.h"
#include "support/DicomTools.h"
#include "support/EventLoop.h"
#include "support/TestApplication.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace keyimageseriestest {

using namespace dicomtest;


const QString studyUID = QStringLiteral("1.2.826.0.1.3680043.9.100");

// The record has no series and no keyImageSeriesUID, so the first key image saved for it has to
// start a series. The folder is named but not created.
StudyRecord study(const QString &id)
{
    StudyRecord record;
    record.id = id;
    record.patient = QStringLiteral("Doe Jane");
    record.folder = QStringLiteral("/data/") + id;
    record.importedAt = 800000000.5;
    return record;
}

// A 4 × 2 image: a grey ramp along each row, red in the second row.
Bitmap image()
{
    // In row 0 the pixel at x has 60x in its three colours: 0, 60, 120, 180. In row 1 red is 255,
    // so the pixel at x = 2 is 255, 120, 120. No two pixels are alike, so swapped rows, a mirrored
    // image or exchanged red and blue would show.
    auto rgba = std::make_shared<std::vector<std::uint8_t>>();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            rgba->insert(rgba->end(), {std::uint8_t(y ? 255 : 60 * x), std::uint8_t(60 * x), std::uint8_t(60 * x), 255});
    return Bitmap{4, 2, rgba};
}

ClinicalMetadata info()
{
    ClinicalMetadata metadata;
    metadata.patientPN = QStringLiteral("Doe^Jane");
    metadata.id = QStringLiteral("P-9");
    metadata.studyDate = QStringLiteral("20240301");
    return metadata;
}

// The files below a folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    // Hidden files count too, so a temporary file with a leading dot would show. The walk gives no
    // fixed order, hence the sort. A folder that does not exist gives an empty list, so an empty
    // result does not prove that the folder is absent.
    QStringList files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files.append(QDir(folder).relativeFilePath(walk.next()));
    files.sort();
    return files;
}

// Gives each test its own folder, with the catalogue in db and the settings beside it. The tests
// hold the database in a local variable, so it is gone before the settings object it was given and
// before the folder.
class KeyImageSeriesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("db"))));
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.ini")));
        catalogue = folder.filePath(QStringLiteral("db/Studies.json"));
    }

    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    std::unique_ptr<StudyDatabase> open(const std::vector<StudyRecord> &records,
                                        StudyDatabase::Saving saving = StudyDatabase::Saving::atOnce)
    {
        // Truncating replaces the catalogue of an earlier call in the same test, which the loop
        // over damaged UIDs relies on; images already in Derived Series stay.
        QFile file(catalogue);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(StudyRecord::encodeCatalogue(records));
        file.close();
        return std::make_unique<StudyDatabase>(catalogue, *defaults, nullptr, StudyDatabase::Opening::atOnce, saving);
    }

    // Saves a key image and waits for its outcome.
    KeyImageOutcome save(StudyDatabase &database, const QString &id)
    {
        // The callback may come during saveKeyImage or later from the event loop; both end in the
        // optional. After ten seconds without one the fallback has no saved image and a text that
        // the callers' assertions print.
        std::optional<KeyImageOutcome> outcome;
        database.saveKeyImage(image(), id, info(), [&outcome](KeyImageOutcome result) { outcome = std::move(result); });
        EXPECT_TRUE(testloop::spinUntil([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(KeyImageOutcome{std::nullopt, QStringLiteral("<no outcome>")});
    }

    QString derivedSeries() const { return folder.filePath(QStringLiteral("db/Derived Series")); }

    // What Python's own JSON reader finds in Studies.json for the study:
    // "<keyImageSeriesUID> <number of files>".
    QString pythonView(const QString &id, const QString &file) const
    {
        // The script gets path, id and file as arguments, so nothing needs quoting. It prints the
        // series UID, or None for a record without one, then True or False for whether the file is
        // among the record's files, for example "2.25.7 True". An id that no record has raises an
        // error in Python, and the result here is empty.
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import json,sys\n"
                                     "records = json.load(open(sys.argv[1]))\n"
                                     "r = [r for r in records if r['id'] == sys.argv[2]][0]\n"
                                     "print(r.get('keyImageSeriesUID'), sys.argv[3] in r['files'])"),
                      catalogue, id, file});
        EXPECT_TRUE(python.waitForFinished(30000));
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    QString catalogue;
};


TEST_F(KeyImageSeriesTest, TheFirstKeyImageStartsTheSeriesInItsOwnFolder)
{
    auto database = open({study(studyUID)});
    const KeyImageOutcome outcome = save(*database, studyUID);
    ASSERT_TRUE(outcome.saved) << outcome.failure.toStdString();
    const SavedKeyImage &saved = *outcome.saved;

    const QString seriesUID = saved.series.id;
    EXPECT_TRUE(seriesUID.startsWith(QStringLiteral("2.25.")));
    EXPECT_TRUE(isValidUID(seriesUID));
    const QFileInfo file(saved.file);
    EXPECT_EQ(file.absolutePath(), derivedSeries() + u'/' + seriesUID);
    static const QRegularExpression name(
        QStringLiteral("^Key Image 1 - [0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.dcm$"));
    EXPECT_TRUE(name.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
    // The comparison with a list of one also shows that no temporary file stayed in the folder.
    EXPECT_EQ(filesBelow(derivedSeries()), QStringList{seriesUID + u'/' + file.fileName()});

    // Python's reading of the catalogue: the record names the series and the file.
    EXPECT_EQ(pythonView(studyUID, saved.file), seriesUID + QStringLiteral(" True"));
    EXPECT_EQ(database->records().front().keyImageSeriesUID, seriesUID);

    // dcmtk's reading of the file.
    const ToolResult dump = runTool(QStringLiteral("dcmdump"), {QStringLiteral("-Un"), saved.file});
    ASSERT_EQ(dump.exitCode, 0) << dump.output.toStdString();
    for (const QString &expected :
         {QStringLiteral("(0020,0011) IS [99001]"), QStringLiteral("(0020,0013) IS [1]"),
          QStringLiteral("(0008,103e) LO [Key Images / Film Print]"), QStringLiteral("(0008,0060) CS [OT]"),
          QStringLiteral("(0028,0301) CS [YES]"),
          QStringLiteral("(0008,2111) ST [Workstation viewport key image for film printing.]"),
          QStringLiteral("(0020,000d) UI [") + studyUID + u']', QStringLiteral("(0020,000e) UI [") + seriesUID + u']',
          QStringLiteral("(0008,0018) UI [") + saved.capture.sop + u']'})
        EXPECT_TRUE(dump.output.contains(expected)) << expected.toStdString();
    // This attribute is the image position in the patient. A picture of the viewport has no such
    // position, and a viewer given one could place it among the scan's slices.
    EXPECT_FALSE(dump.output.contains(QStringLiteral("(0020,0032)")));
    EXPECT_EQ(dciodvfyErrors(saved.file), QStringList());
    const std::optional<PngPixels> shown = renderedByDcmtk(saved.file, folder.filePath(QStringLiteral("key.png")));
    ASSERT_TRUE(shown);
    const Bitmap original = image();
    // Eight pixels, with three bytes each in the PNG and four in the bitmap, whose alpha is
    // skipped. Pixel 5, the second of the red row, compares bytes 15 to 17 with bytes 20 to 22:
    // 255, 60, 60.
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(shown->rgb[std::size_t(3 * i + c)], (*original.rgba)[std::size_t(4 * i + c)]);

    // The series and the image as the browser lists them.
    EXPECT_EQ(saved.capture.instance, 1);
    EXPECT_EQ(saved.capture.clinical.patientPN, QStringLiteral("Doe^Jane"));
    EXPECT_EQ(saved.capture.image.width, 4);
    EXPECT_EQ(saved.series.number, QStringLiteral("99001"));
    EXPECT_EQ(saved.series.name, QStringLiteral("Key Images / Film Print"));
    EXPECT_EQ(saved.series.modality, QStringLiteral("OT"));
    EXPECT_EQ(saved.series.study, studyUID);
    ASSERT_EQ(saved.series.frames.size(), 1u);
    EXPECT_EQ(saved.series.frames.front().sop, saved.capture.sop);

    // The next one joins the series.
    const KeyImageOutcome second = save(*database, studyUID);
    ASSERT_TRUE(second.saved) << second.failure.toStdString();
    EXPECT_EQ(second.saved->series.id, seriesUID);
    EXPECT_EQ(second.saved->capture.instance, 2);
    EXPECT_TRUE(QFileInfo(second.saved->file).fileName().startsWith(QStringLiteral("Key Image 2 - ")));
    EXPECT_EQ(database->records().front().series->value(seriesUID).images.size(), 2);
}

// The stored numbers are 1, 2 and 5, so the next is 5 + 1 = 6. Counting the images would give 4,
// and taking the first gap 3. The test creates none of the listed files, so the numbers have to
// come from the catalogue.
TEST_F(KeyImageSeriesTest, NumbersContinueAboveTheHighestInTheSeries)
{
    StudyRecord record = study(studyUID);
    const QString seriesUID = QStringLiteral("2.25.77");
    record.keyImageSeriesUID = seriesUID;
    SeriesIndex index;
    index.id = seriesUID;
    index.name = QStringLiteral("Key Images / Film Print");
    index.modality = QStringLiteral("OT");
    for (const std::int64_t order : {1, 2, 5})
        index.images.insert(QStringLiteral("1.2.3.%1").arg(order), {QStringLiteral("/k/%1.dcm").arg(order), order, 1});
    record.series.emplace();
    record.series->insert(seriesUID, index);
    auto database = open({record});

    const KeyImageOutcome outcome = save(*database, studyUID);
    ASSERT_TRUE(outcome.saved) << outcome.failure.toStdString();
    EXPECT_EQ(outcome.saved->capture.instance, 6);
    EXPECT_EQ(outcome.saved->series.id, seriesUID);
    EXPECT_TRUE(QFileInfo(outcome.saved->file).fileName().startsWith(QStringLiteral("Key Image 6 - ")));
}

// With background saving there is a time in which the first image has been asked for but is in no
// written catalogue. The second must still count it and get number 2 in the same series, not
// another number 1.
TEST_F(KeyImageSeriesTest, KeyImagesAskedForWhileOneIsWrittenContinueItsSeries)
{
    auto database = open({study(studyUID)}, StudyDatabase::Saving::inBackground);
    // While the test holds the catalogue's lock the database cannot write, so both requests are
    // certain to wait. Resetting the pointer gives the lock back.
    auto lock = std::make_unique<FileLock>(catalogue + QStringLiteral(".lock"));
    ASSERT_TRUE(lock->lock(std::chrono::milliseconds(0)));
    std::vector<KeyImageOutcome> outcomes;
    for (int i = 0; i < 2; ++i)
        database->saveKeyImage(image(), studyUID, info(),
                               [&outcomes](KeyImageOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    EXPECT_TRUE(outcomes.empty()) << "listed only once the catalogue holds them";
    lock.reset();
    ASSERT_TRUE(testloop::spinUntil([&] { return outcomes.size() == 2; }, 10000));
    ASSERT_TRUE(outcomes[0].saved && outcomes[1].saved);
    EXPECT_EQ(outcomes[0].saved->capture.instance, 1);
    EXPECT_EQ(outcomes[1].saved->capture.instance, 2);
    EXPECT_EQ(outcomes[0].saved->series.id, outcomes[1].saved->series.id);
}

// An empty id and one that matches no record get the same refusal, and it comes before the Derived
// Series folder is created.
TEST_F(KeyImageSeriesTest, AnUnknownStudyWritesNothing)
{
    auto database = open({study(studyUID)});
    for (const QString &id : {QString(), QStringLiteral("1.2.3.4")}) {
        const KeyImageOutcome outcome = save(*database, id);
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(outcome.failure, QStringLiteral("The selected study is missing from the database."));
    }
    EXPECT_FALSE(QFileInfo::exists(derivedSeries()));
    EXPECT_FALSE(database->records().front().keyImageSeriesUID);
}

// The request passes the check against the records shown, because the removal ahead of it still
// waits for the lock. When its turn to be written comes, the study is gone. The failure text
// differs from that of an unknown study, which tells the two checks apart.
TEST_F(KeyImageSeriesTest, AStudyRemovedBeforeTheWriteKeepsNoFile)
{
    auto database = open({study(studyUID), study(QStringLiteral("1.2.5"))}, StudyDatabase::Saving::inBackground);
    auto lock = std::make_unique<FileLock>(catalogue + QStringLiteral(".lock"));
    ASSERT_TRUE(lock->lock(std::chrono::milliseconds(0)));
    // The removal is asked for but not yet written: the study is still listed.
    database->remove({studyUID});
    ASSERT_EQ(database->records().size(), 2u);
    std::optional<KeyImageOutcome> outcome;
    database->saveKeyImage(image(), studyUID, info(), [&outcome](KeyImageOutcome result) { outcome = result; });
    lock.reset();
    ASSERT_TRUE(testloop::spinUntil([&] { return outcome.has_value() && !database->saving(); }, 10000));
    EXPECT_FALSE(outcome->saved);
    EXPECT_EQ(outcome->failure, QStringLiteral("Current study is missing from the launcher."));
    EXPECT_EQ(filesBelow(derivedSeries()), QStringList());
}

// The lock is held during the whole save and the wait is cut to 50 ms, so the catalogue write soon
// gives up. The image must not stay behind as a file that no record names, nor may the record
// shown gain a series UID.
TEST_F(KeyImageSeriesTest, AFailedCatalogueWriteKeepsNoFile)
{
    auto database = open({study(studyUID)});
    database->setLockWait(std::chrono::milliseconds(50));
    FileLock lock(catalogue + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.lock(std::chrono::milliseconds(0)));
    const KeyImageOutcome outcome = save(*database, studyUID);
    EXPECT_FALSE(outcome.saved);
    EXPECT_FALSE(outcome.failure.isEmpty());
    EXPECT_EQ(filesBelow(derivedSeries()), QStringList());
    EXPECT_FALSE(database->records().front().keyImageSeriesUID);
}

// The series UID serves as a folder name, so a damaged one could point elsewhere: "../../x" below
// db/Derived Series would be x beside db. A UID that is not valid is replaced by a new one, in the
// path and in the record alike.
TEST_F(KeyImageSeriesTest, ADamagedSeriesUIDNeverLeadsOutOfDerivedSeries)
{
    for (const QString &damaged : {QStringLiteral("../../x"), QStringLiteral("/tmp/x"), QStringLiteral("1.2/../..")}) {
        SCOPED_TRACE(damaged.toStdString());
        StudyRecord record = study(studyUID);
        record.keyImageSeriesUID = damaged;
        auto database = open({record});
        const KeyImageOutcome outcome = save(*database, studyUID);
        ASSERT_TRUE(outcome.saved) << outcome.failure.toStdString();
        const QString seriesUID = outcome.saved->series.id;
        EXPECT_TRUE(isValidUID(seriesUID)) << seriesUID.toStdString();
        EXPECT_EQ(QFileInfo(outcome.saved->file).absolutePath(), derivedSeries() + u'/' + seriesUID);
        EXPECT_EQ(database->records().front().keyImageSeriesUID, seriesUID);
        // Images of earlier rounds stay in the folder, so both counts grow together: 1, 2, 3. A
        // DICOM file elsewhere in the temporary folder would raise the first count alone.
        EXPECT_EQ(filesBelow(folder.path()).filter(QStringLiteral(".dcm")).size(),
                  filesBelow(derivedSeries()).size())
            << "every DICOM file lies in Derived Series";
    }
}

// The id is a path, which cannot stand in a UID attribute. The file therefore carries
// exportStudyUID(id), while the series in the outcome keeps the path, under which the catalogue
// knows the study.
TEST_F(KeyImageSeriesTest, AStudyKnownByItsFolderIsWrittenWithADerivedUID)
{
    const QString id = QStringLiteral("/data/studies/Ann Smith");
    auto database = open({study(id)});
    const KeyImageOutcome outcome = save(*database, id);
    ASSERT_TRUE(outcome.saved) << outcome.failure.toStdString();
    EXPECT_EQ(outcome.saved->series.study, id) << "the catalogue's key";
    const ToolResult dump = runTool(QStringLiteral("dcmdump"), {QStringLiteral("-Un"), outcome.saved->file});
    EXPECT_TRUE(dump.output.contains(QStringLiteral("(0020,000d) UI [") + exportStudyUID(id) + u']'))
        << dump.output.toStdString();
    EXPECT_EQ(dciodvfyErrors(outcome.saved->file), QStringList());
    EXPECT_EQ(database->records().front().keyImageSeriesUID, outcome.saved->series.id);
}

} // namespace keyimageseriestest
