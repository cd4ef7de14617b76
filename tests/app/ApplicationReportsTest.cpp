// The report commands as the launcher runs them, over the application's own
// report code: a real catalogue in a temporary database folder, real Word
// templates read back with Python's zipfile and xml.etree, and a recording
// opener in place of xdg-open.

#include "app/ApplicationReports.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "database/StudyDatabase.h"
#include "platform/UserDefaults.h"
#include "reports/ReportFiles.h"
#include "support/EventLoop.h"
#include "support/TestApplication.h"
#include "support/WordFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// Named, not anonymous: the tests of a folder are compiled together in batches.
namespace application_reports_test {

const QString goneStudy = QStringLiteral("The study is no longer in the active database.");

// Fixture for one report road over a catalogue with a single study. The database lives in folder,
// the files a user would pick lie in chosen, and temporary takes the place of the system's
// temporary folder. A test that needs other seams changes them before it calls makeRoad.
class ApplicationReportsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dicomtest::ensureCoreApplication(); }

    // The order matters: the catalogue has to be on disk before the database is constructed over
    // it, and its folder has to exist before the catalogue can be written. A failed assertion here
    // keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid() && chosen.isValid() && temporary.isValid());
        previousTemporary = qgetenv("TMPDIR");
        // Qt takes its temporary path on Unix from TMPDIR, so working files land in a folder a
        // test can inspect for leftovers.
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        ASSERT_TRUE(QDir().mkpath(base()));
        record.id = QStringLiteral("1.2.3");
        record.patient = QStringLiteral("Doe^Jane");
        record.patientID = QStringLiteral("P1");
        record.folder = QStringLiteral("/data/1.2.3");
        ASSERT_TRUE(wordtest::writeBytes(catalogue(), StudyRecord::encodeCatalogue({record})));
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.ini")));
        database = std::make_unique<StudyDatabase>(catalogue(), *defaults);
        // Starts from the application's own seams and replaces just the two that would launch a
        // desktop program, so filling and attaching run for real unless a test swaps them.
        seams = applicationReportSeams();
        // Answers within the call itself. The value of opens is read at that moment through this,
        // so a test can change the outcome between two calls on the same road.
        seams.openFile = [this](QString path, std::function<void(bool)> done) {
            opened << path;
            done(opens);
        };
        seams.reveal = [this](QString path) { revealed << path; };
    }

    // The road goes first so that it starts nothing more, then the pool runs dry. TMPDIR is put
    // back last, because a job still running could otherwise switch to the real temporary folder
    // halfway.
    void TearDown() override
    {
        road.reset();
        QThreadPool::globalInstance()->waitForDone();
        qputenv("TMPDIR", previousTemporary);
    }

    QString base() const { return folder.filePath(QStringLiteral("db")); }
    QString catalogue() const { return base() + QStringLiteral("/Studies.json"); }

    // Builds the road from the seams as they stand now. A second call destroys the previous road,
    // so a reference from an earlier call must not be used afterwards.
    ReportRoad &makeRoad()
    {
        road = std::make_unique<ReportRoad>(*database, seams);
        return *road;
    }

    // Runs one command and waits until the road is no longer busy.
    template <typename Command>
    void runAndWait(Command command)
    {
        // Needs a road, so makeRoad has to come first.
        command(*road);
        // A timeout ends this helper but not the calling test, which goes on to its own
        // expectations.
        ASSERT_TRUE(testloop::spinUntil([this] { return !road->busy(); }));
        // The tests compare the catalogue file, not just the records in memory, so a pending save
        // has to reach the disk before they look.
        database->finishSaving();
    }

    // Lists hidden entries and plain files too, so that a forgotten staging file would show up. A
    // Reports folder that does not exist gives an empty list.
    QStringList reportFolders() const
    {
        return QDir(base() + QStringLiteral("/Reports")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Decodes the file on disk instead of asking the database, which proves that the change was
    // saved. An empty catalogue and a study without a report list both give an empty vector.
    std::vector<StudyReport> storedReports() const
    {
        const std::vector<StudyRecord> stored =
            StudyRecord::decodeCatalogue(wordtest::fileBytes(catalogue()));
        return stored.empty() ? std::vector<StudyReport>() : stored.front().reports.value_or(std::vector<StudyReport>());
    }

    QTemporaryDir folder;
    QTemporaryDir chosen;
    QTemporaryDir temporary;
    // The value of TMPDIR before the test, which TearDown restores.
    QByteArray previousTemporary;
    StudyRecord record;
    std::unique_ptr<UserDefaults> defaults;
    // Declared before road and therefore destroyed after it, as the road is built on a reference
    // to this database.
    std::unique_ptr<StudyDatabase> database;
    ReportSeams seams;
    std::unique_ptr<ReportRoad> road;
    QStringList opened;
    QStringList revealed;
    // What the recording opener reports back: true for a file that opened, false for no usable
    // editor.
    bool opens = true;
};

TEST_F(ApplicationReportsTest, AFilledReportIsAttachedToItsStudyAndOpened)
{
    const QString templatePath = chosen.filePath(QStringLiteral("Clinic Report.docx"));
    ASSERT_TRUE(wordtest::writeArchive(templatePath, wordtest::minimalEntries(wordtest::paragraph(
                                                         {QStringLiteral("Patient: {{PatientName}}")}))));
    ReportRoad &reports = makeRoad();
    // The spy is connected before the command starts, otherwise the change to busy would be
    // missed.
    QSignalSpy busy(&reports, &ReportRoad::busyChanged);
    runAndWait([&](ReportRoad &r) { r.writeReport(templatePath, record); });

    EXPECT_EQ(busy.count(), 2); // on, then off
    EXPECT_EQ(reports.message(), QStringLiteral("Attached Clinic Report.docx"));
    const std::vector<StudyReport> stored = storedReports();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().filename, QStringLiteral("Clinic Report.docx"));
    // The records in memory have to agree with what was just decoded from the file.
    EXPECT_EQ(database->records().front().reports, stored);
    // Resolves the stored report against the database folder. The result is the same path that the
    // opener received.
    const QString file = *ReportFiles::fileURL(stored.front(), base());
    EXPECT_EQ(opened, QStringList{file});

    // The filled report as another reader sees it: the archive and its text.
    const std::vector<wordtest::Entry> entries = wordtest::readArchive(file);
    ASSERT_EQ(entries.size(), 2u);
    const auto text = wordtest::textAndBreaks(file, QStringLiteral("word/document.xml"));
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text.front().second, QStringLiteral("Patient: Doe^Jane"));
    // Filling the template may use the temporary folder but must leave nothing in it.
    EXPECT_TRUE(QDir(temporary.path()).isEmpty());
}

TEST_F(ApplicationReportsTest, AnAttachedFileIsNotOpenedAndADamagedTemplateLeavesNothing)
{
    // The upper-case extension is deliberate: the type check has to accept it, and the stored name
    // keeps its spelling.
    const QString scan = chosen.filePath(QStringLiteral("Scan.PDF"));
    ASSERT_TRUE(wordtest::writeBytes(scan, "%PDF-1.4\n"));
    ReportRoad &reports = makeRoad();
    runAndWait([&](ReportRoad &r) { r.attachExistingReport(scan, record); });
    EXPECT_EQ(reports.message(), QStringLiteral("Attached Scan.PDF"));
    // Attaching stores a copy without opening it, unlike writeReport in the test above.
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(storedReports().size(), 1u);
    EXPECT_EQ(wordtest::fileBytes(*ReportFiles::fileURL(storedReports().front(), base())), QByteArray("%PDF-1.4\n"));

    // A Word file without its content types: the template's sentence, and the
    // catalogue and the Reports folder as they were.
    const QString damaged = chosen.filePath(QStringLiteral("Damaged.docx"));
    ASSERT_TRUE(wordtest::writeArchive(damaged, {{QStringLiteral("word/document.xml"),
                                                  wordtest::document(wordtest::paragraph({QStringLiteral("x")}))}}));
    // Taken after the scan was attached, so the comparison below also proves that a failed job
    // leaves the earlier report alone.
    const QByteArray before = wordtest::fileBytes(catalogue());
    const QStringList foldersBefore = reportFolders();
    runAndWait([&](ReportRoad &r) { r.writeReport(damaged, record); });
    EXPECT_EQ(reports.message(), QStringLiteral("This file is missing the main Word document."));
    EXPECT_EQ(wordtest::fileBytes(catalogue()), before);
    EXPECT_EQ(reportFolders(), foldersBefore);
    EXPECT_TRUE(opened.isEmpty());

    // An unsupported type is refused with its own sentence and adds no folder either.
    const QString notes = chosen.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(wordtest::writeBytes(notes, "x"));
    runAndWait([&](ReportRoad &r) { r.attachExistingReport(notes, record); });
    EXPECT_EQ(reports.message(), QStringLiteral("Choose a Word, PDF, or Pages report."));
    EXPECT_EQ(reportFolders(), foldersBefore);
}

TEST_F(ApplicationReportsTest, AReportForAStudyThatLeftTheCatalogueIsRemovedAgain)
{
    const QString scan = chosen.filePath(QStringLiteral("Scan.pdf"));
    ASSERT_TRUE(wordtest::writeBytes(scan, "%PDF-1.4\n"));
    // Same patient, but an id the catalogue does not hold: it knows 1.2.3, not 9.9.9.
    StudyRecord gone = record;
    gone.id = QStringLiteral("9.9.9");
    const QByteArray before = wordtest::fileBytes(catalogue());
    ReportRoad &reports = makeRoad();
    runAndWait([&](ReportRoad &r) { r.attachExistingReport(scan, gone); });
    EXPECT_EQ(reports.message(), goneStudy);
    // The scan itself is valid, so the failure comes from the missing study. No copy may stay
    // behind that no record refers to.
    EXPECT_TRUE(reportFolders().isEmpty());
    EXPECT_EQ(wordtest::fileBytes(catalogue()), before);
}

TEST_F(ApplicationReportsTest, APagesTemplateStartsNothingWithoutPages)
{
    const QString pages = chosen.filePath(QStringLiteral("Letter.pages"));
    // This template is a folder with files in it, not a single file.
    ASSERT_TRUE(QDir().mkpath(pages));
    ASSERT_TRUE(wordtest::writeBytes(pages + QStringLiteral("/index.xml"), "<x/>"));
    ReportRoad &reports = makeRoad();
    QSignalSpy busy(&reports, &ReportRoad::busyChanged);
    // Called directly instead of through runAndWait: the refusal has to come within the call, so
    // the message is there at once and busy does not change.
    reports.writeReport(pages, record);
    EXPECT_EQ(busy.count(), 0);
    EXPECT_EQ(reports.message(), QStringLiteral("Pages is required to fill a .pages template. You can also import a "
                                                "Word copy of the template."));
    // Even the Reports folder is not created for a refused template.
    EXPECT_FALSE(QDir(base() + QStringLiteral("/Reports")).exists());
}

// A stop leaves no report and says so: whether the maker unwinds, or it had
// finished its file when the stop came.
TEST_F(ApplicationReportsTest, ACancelledJobLeavesNoReport)
{
    const QString scan = chosen.filePath(QStringLiteral("Scan.pdf"));
    ASSERT_TRUE(wordtest::writeBytes(scan, "%PDF-1.4\n"));
    // With false the maker notices the stop, removes its file and unwinds. With true it returns a
    // finished report after the stop, and the road has to remove that one.
    for (const bool finishesItsFile : {false, true}) {
        std::atomic<bool> started = false;
        // The lambda holds a reference to started, a local of this round. That works because the
        // round waits below until the road is no longer busy.
        seams.attach = [&started, finishesItsFile](QString source, QString into, std::stop_token stop) {
            // The copy gets an empty stop token, so it completes and a real file exists by the
            // time the stop arrives.
            const StudyReport made = ReportFiles::attach(source, into, {});
            started = true;
            while (!stop.stop_requested())
                QThread::yieldCurrentThread();
            if (!finishesItsFile) {
                ReportFiles::discard(made, into);
                throw Cancelled();
            }
            return made;
        };
        ReportRoad &reports = makeRoad();
        // An older message, to show that the cancellation replaces it.
        reports.setMessage(QStringLiteral("earlier"));
        reports.attachExistingReport(scan, record);
        // Busy must be set as soon as the call returns, before the event loop has run.
        ASSERT_TRUE(reports.busy());
        // Cancelling earlier could stop the job before it made its file, and the test would then
        // prove nothing about cleaning up.
        ASSERT_TRUE(testloop::spinUntil([&] { return started.load(); }));
        reports.cancel();
        ASSERT_TRUE(testloop::spinUntil([&] { return !reports.busy(); }));
        database->finishSaving();
        EXPECT_EQ(reports.message(), QStringLiteral("Report cancelled.")) << finishesItsFile;
        EXPECT_TRUE(reportFolders().isEmpty()) << finishesItsFile;
        EXPECT_TRUE(storedReports().empty()) << finishesItsFile;
    }
}

TEST_F(ApplicationReportsTest, TemplateImportsNameEachFailureOrCountTheAdded)
{
    // Stands in for the template folder and grows across the cases: A, then B and C, then D.
    QStringList library;
    seams.listTemplates = [&library] { return library; };
    seams.importTemplate = [&library](QString source, std::stop_token) {
        // Both names with "Bad" in them fail, which lets one run mix successes and failures.
        if (source.contains(QStringLiteral("Bad")))
            throw ImportError(QStringLiteral("Word template parts must use standard Office XML."));
        library << QFileInfo(source).fileName();
        return source;
    };
    ReportRoad &reports = makeRoad();
    QSignalSpy listed(&reports, &ReportRoad::templatesChanged);
    // When something fails, the message names each failed file with its reason and leaves out the
    // count, although D.docx was added in the same run.
    const struct {
        QStringList chosen;
        QString message;
    } cases[] = {
        {{QStringLiteral("/t/A.docx")}, QStringLiteral("Added 1 report template.")},
        {{QStringLiteral("/t/B.docx"), QStringLiteral("/t/C.pages")}, QStringLiteral("Added 2 report templates.")},
        {{QStringLiteral("/t/D.docx"), QStringLiteral("/t/Bad.docx"), QStringLiteral("/t/Bad 2.docx")},
         QStringLiteral("Bad.docx \u2014 Word template parts must use standard Office XML. \u00B7 Bad 2.docx \u2014 "
                        "Word template parts must use standard Office XML.")},
    };
    for (const auto &c : cases) {
        runAndWait([&](ReportRoad &r) { r.importTemplates(c.chosen); });
        EXPECT_EQ(reports.message(), c.message);
        EXPECT_EQ(reports.templates(), library);
    }
    // One announcement per import command, three in all, however many files it brought and also
    // when some of them failed.
    EXPECT_EQ(listed.count(), 3);
    // The good file of the mixed run was kept.
    EXPECT_EQ(library.last(), QStringLiteral("D.docx"));
}

TEST_F(ApplicationReportsTest, ACancelledTemplateImportKeepsWhatWasCopiedAndSkipsTheRest)
{
    QStringList library;
    std::atomic<bool> firstDone = false;
    std::atomic<bool> goOn = false;
    seams.listTemplates = [&library] { return library; };
    // Holds the first import until goOn is set. The event loop keeps spinning in the meantime, so
    // this has to run off the main thread.
    seams.importTemplate = [&](QString source, std::stop_token) {
        library << QFileInfo(source).fileName();
        firstDone = true;
        while (!goOn)
            QThread::yieldCurrentThread();
        return source;
    };
    ReportRoad &reports = makeRoad();
    reports.importTemplates({QStringLiteral("/t/A.docx"), QStringLiteral("/t/B.docx")});
    ASSERT_TRUE(testloop::spinUntil([&] { return firstDone.load(); }));
    // The stop is requested while A.docx is still held. Setting goOn first would let the import
    // move on to B.docx before the stop arrived.
    reports.cancel();
    goOn = true;
    ASSERT_TRUE(testloop::spinUntil([&] { return !reports.busy(); }));
    // Read after busy has ended, when the import no longer appends to the list. A.docx stays
    // although the run was cancelled, and B.docx was not started.
    EXPECT_EQ(library, QStringList{QStringLiteral("A.docx")});
    EXPECT_EQ(reports.templates(), library);
    EXPECT_EQ(reports.message(), QStringLiteral("Template import cancelled."));
}

TEST_F(ApplicationReportsTest, OpeningAReportTellsAMissingFileOrEditor)
{
    const QString scan = chosen.filePath(QStringLiteral("Scan.PDF"));
    ASSERT_TRUE(wordtest::writeBytes(scan, "%PDF-1.4\n"));
    ReportRoad &reports = makeRoad();
    runAndWait([&](ReportRoad &r) { r.attachExistingReport(scan, record); });
    // A missing report makes at() throw, which ends the test here instead of reading past the end.
    const StudyReport attached = storedReports().at(0);
    const QString file = *ReportFiles::fileURL(attached, base());

    // An upper-case extension opens through the default road like any other.
    reports.setMessage(std::nullopt);
    reports.openAttachedReport(attached);
    EXPECT_EQ(reports.message(), std::nullopt);
    EXPECT_EQ(opened, QStringList{file});
    EXPECT_TRUE(revealed.isEmpty());

    // The opener failed: the file is shown in the file manager.
    opens = false;
    // The same report as before, so the opener's answer alone makes the difference.
    reports.openAttachedReport(attached);
    EXPECT_EQ(reports.message(), QStringLiteral("The report is attached. No compatible editor was found."));
    EXPECT_EQ(revealed, QStringList{file});

    const QString notFound = QStringLiteral("The attached report could not be found.");
    reports.setMessage(std::nullopt);
    // A fresh id that no stored report has.
    reports.openAttachedReport({QUuid::createUuid(), QStringLiteral("Gone.pdf")});
    EXPECT_EQ(reports.message(), notFound);

    // Names that would leave the report's folder, and a link in it to a file
    // outside: never handed to an application.
    const QString folderOfReport = QFileInfo(file).absolutePath();
    // The link leads to the catalogue, a file that exists, so the refusal is due to where it
    // points and not to a missing target.
    ASSERT_TRUE(QFile::link(catalogue(), folderOfReport + QStringLiteral("/Linked.pdf")));
    for (const QString &name : {QStringLiteral("../Studies.json"), QStringLiteral("../../Studies.json"),
                                QStringLiteral(".."), QStringLiteral("Linked.pdf")}) {
        reports.setMessage(std::nullopt);
        // Each name is paired with the id of a report that really exists, so it is the name that
        // gets refused.
        reports.openAttachedReport({attached.id, name});
        EXPECT_EQ(reports.message(), notFound) << name.toStdString();
    }
    // The catalogue still lists the report, but its file is gone. The user gets the same sentence
    // as for an unknown one.
    QFile::remove(file);
    reports.setMessage(std::nullopt);
    reports.openAttachedReport(attached);
    EXPECT_EQ(reports.message(), notFound);
    // Two calls reached the opener: the one that succeeded and the one answered with false. None
    // of the refused names added a third.
    EXPECT_EQ(opened.size(), 2);
}

} // namespace application_reports_test
