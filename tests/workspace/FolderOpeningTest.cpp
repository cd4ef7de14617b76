/*
 * Drives folder and archive loading through a whole workspace. The tests write synthetic studies,
 * ZIP files or junk into a temporary home folder, start an import with chooseFolder or loadFolder,
 * and pump the event loop until the workspace stops loading before they look at volumes, notices
 * and recorded folders. The fixture points the station's database into that same folder and owns
 * one fake chooser, which is handed to a workspace through its importer. Loads are asynchronous:
 * loading() is true right after a start, and the result reaches the workspace only while events
 * are processed.
 */
#include "workspace/Workspace.h"

#include "database/StudyDatabase.h"
#include "import/StudyImport.h"
#include "platform/FolderChooser.h"
#include "platform/UserDefaults.h"
#include "support/FileOpens.h"
#include "support/PetCtStudy.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>

#include <unistd.h>

namespace {

using namespace workspacetest;

// Answers every request with the path it was given, and keeps the requests.
class FakeChooser final : public FolderChooser
{
public:
    // Empty stands for a cancelled panel, after which no load may start.
    std::optional<QString> answer;
    std::vector<Request> requests;

    // Answers at once on the caller's thread, so a test can check requests and loading() on the
    // line after chooseFolder.
    std::optional<QString> choose(const Request &request) override
    {
        requests.push_back(request);
        return answer;
    }
};

// Keeps the database and the studies it writes under one temporary folder that is removed with the
// fixture.
class FolderOpening : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test builds paths on an
        // invalid folder.
        ASSERT_TRUE(home_.isValid());
        useArchives(true);
        chooser_ = std::make_shared<FakeChooser>();
    }

    // Imports run on the global thread pool and may still be using files under home_, which
    // deletes its folder when the fixture is destroyed. Waiting here keeps that removal from
    // happening under a running job.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    // The workspace asks the fake chooser, as a window's asks its panel.
    void giveChooser(Workspace &workspace) const { workspace.studies().importer = StudyImporter({.chooser = chooser_}); }

    // Writes the database path along with the switch, so turning archives off in mid-test leaves
    // the database in the home folder.
    void useArchives(bool on)
    {
        const QString database = home_.filePath(QStringLiteral("Database"));
        usePreferences([&](StationConfiguration &station) {
            station.databasePath = database;
            station.archives = on;
        });
    }

    // A PET/CT study in a folder of its own.
    QString studyFolder(const QString &name = QStringLiteral("study"))
    {
        // The same name gives the same path, so a test that needs two folders must name at least
        // one of them, as the truncated archive test does with "packed".
        const QString folder = home_.filePath(name);
        // The helpers that return a value use EXPECT, because gtest's fatal assertions can only be
        // used in functions returning void.
        EXPECT_TRUE(QDir().mkpath(folder));
        // The study written here has 36 files and loads as two volumes, the counts the tests rely
        // on.
        EXPECT_TRUE(dicomtest::writePetCtStudy(folder));
        return folder;
    }

    // The folder packed into a ZIP archive of the home folder.
    QString zipOf(const QString &folder, const QString &name)
    {
        const QString zip = home_.filePath(name);
        QProcess packer;
        // Packing "." from inside the folder stores entry names relative to it, so the archive
        // carries no home folder path. The output path must therefore be valid from this working
        // directory too.
        packer.setWorkingDirectory(folder);
        packer.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zip, QStringLiteral(".")});
        // Needs the zip command on the PATH. If it cannot be started, or runs longer than 30
        // seconds, waitForFinished returns false and the failure is reported here, close to its
        // cause.
        EXPECT_TRUE(packer.waitForFinished(30000));
        EXPECT_EQ(packer.exitCode(), 0);
        return zip;
    }

    // Polls loading() while queued events run. A wait that merely slept would never see the load
    // end, because the result is delivered through the event loop of this same thread. Returns
    // true immediately when nothing is loading, and false after 30 seconds without an end.
    static bool waitForLoad(Workspace &workspace)
    {
        QElapsedTimer waited;
        waited.start();
        while (workspace.studies().loading() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asks the workspace again instead of reporting the timeout, so a load that ended in the
        // last round of events still counts as finished.
        return !workspace.studies().loading();
    }

    QTemporaryDir home_;
    // Shared by every workspace given it through giveChooser: an answer set here applies to the
    // next request from any of them, and requests pile up across them.
    std::shared_ptr<FakeChooser> chooser_;
};

// A comparison folder that was already read is not imported twice; the browser is shown with its
// studies expanded instead. The flag is true when a folder is added for comparison and false for a
// fresh load.
TEST_F(FolderOpening, ChosenFolderLoadsAndTheSameComparisonFolderIsOnlyShownAgain)
{
    const QString folder = studyFolder();
    chooser_->answer = folder;
    Workspace workspace;
    giveChooser(workspace);
    workspace.studies().chooseFolder(false);
    ASSERT_EQ(chooser_->requests.size(), 1u);
    // The fixture turns archive import on, so the panel has to offer files as well as folders.
    EXPECT_TRUE(chooser_->requests[0].filesToo);
    EXPECT_FALSE(chooser_->requests[0].confirmLabel.has_value());
    EXPECT_TRUE(workspace.studies().loading());
    ASSERT_TRUE(waitForLoad(workspace));
    ASSERT_FALSE(workspace.studies().browserStudies->empty());
    EXPECT_EQ(workspace.volumes->size(), 2u);
    EXPECT_TRUE(workspace.studies().issues->isEmpty()) << workspace.studies().issues->join(u'\n').toStdString();
    // Folders are recorded under their canonical path. The temporary folder may itself lie behind
    // a link, so the expected key is resolved as well.
    EXPECT_EQ(workspace.studies().importedFolders.count(QFileInfo(folder).canonicalFilePath()), 1u);

    // Hides the browser and collapses every study first, so the checks after the second choice can
    // pass only if that choice brought them back.
    workspace.studies().browserVisible.set(false);
    workspace.studies().browserStudies.modify([](auto &studies) {
        for (BrowserStudy &study : studies)
            study.expanded = false;
    });
    workspace.studies().chooseFolder(true);
    ASSERT_EQ(chooser_->requests.size(), 2u);
    EXPECT_EQ(chooser_->requests[1].confirmLabel, std::optional<QString>(QStringLiteral("Add Comparison")));
    EXPECT_FALSE(workspace.studies().loading()); // nothing imported
    EXPECT_TRUE(workspace.studies().browserVisible());
    for (const BrowserStudy &study : workspace.studies().browserStudies())
        EXPECT_TRUE(study.expanded);

    // A fresh load of the same folder imports it again.
    workspace.studies().loadFolder(folder, false);
    EXPECT_TRUE(workspace.studies().loading());
    ASSERT_TRUE(waitForLoad(workspace));
    EXPECT_EQ(workspace.volumes->size(), 2u);
}

// Covers the two cases in which a request leads to no import: the panel was cancelled, or another
// load is still running.
TEST_F(FolderOpening, NoPanelWhileAFolderLoadsAndCancellingDoesNothing)
{
    const QString folder = studyFolder();
    Workspace workspace;
    giveChooser(workspace);
    workspace.studies().chooseFolder(false); // cancelled: no answer
    EXPECT_EQ(chooser_->requests.size(), 1u);
    EXPECT_FALSE(workspace.studies().loading());

    workspace.studies().loadFolder(folder, false);
    ASSERT_TRUE(workspace.studies().loading());
    workspace.studies().chooseFolder(false);
    // This path does not exist, but the call is expected to do nothing while the first load runs,
    // so it never gets as far as reading it.
    workspace.studies().loadFolder(home_.filePath(QStringLiteral("elsewhere")), false);
    // Still the single request from the cancelled choice: the second chooseFolder asked no panel.
    EXPECT_EQ(chooser_->requests.size(), 1u);
    ASSERT_TRUE(waitForLoad(workspace));
    EXPECT_EQ(workspace.studies().importedFolders.size(), 1u);
}

TEST_F(FolderOpening, AFolderReachedThroughALinkIsRecordedUnderItsResolvedPath)
{
    const QString folder = studyFolder();
    const QString link = home_.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(folder, link));
    Workspace workspace;
    // The trailing "/./" adds a second odd spelling on top of the link, and both must be resolved
    // before the folder is recorded.
    workspace.studies().loadFolder(link + QStringLiteral("/./"), false);
    ASSERT_TRUE(waitForLoad(workspace));
    ASSERT_EQ(workspace.studies().importedFolders.size(), 1u);
    EXPECT_EQ(workspace.studies().importedFolders.begin()->first, QFileInfo(folder).canonicalFilePath());

    // Reached directly, it is the folder already read.
    workspace.studies().loadFolder(folder, true);
    // The comparison is looked up under the resolved path and finds the entry made through the
    // link. If the path were kept as typed, the same study would be read a second time.
    EXPECT_FALSE(workspace.studies().loading());
}

TEST_F(FolderOpening, AFolderThatCannotBeReadBecomesItsReasonUnderTheHeadline)
{
    // Never created, so the missing folder is covered on every run, while the locked one is added
    // only where permissions count.
    std::vector<QString> folders{home_.filePath(QStringLiteral("vanished"))};
    // Permissions do not stop the superuser.
    if (::geteuid() != 0) {
        const QString locked = home_.filePath(QStringLiteral("locked"));
        EXPECT_TRUE(QDir().mkpath(locked));
        // An empty permission set takes read and search rights from the owner too, so the folder
        // exists but cannot be listed.
        EXPECT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
        folders.push_back(locked);
    }
    for (const QString &folder : folders) {
        // A new workspace for each folder keeps the notices of one failure out of the count for
        // the next.
        Workspace workspace;
        workspace.studies().loadFolder(folder, false);
        ASSERT_TRUE(waitForLoad(workspace));
        ASSERT_EQ(workspace.studies().issues->size(), 2) << folder.toStdString();
        EXPECT_EQ(workspace.studies().issues->front(), QStringLiteral("No DICOM studies found."));
        // section with -1 takes the last path component, such as "vanished". The reason has to
        // name the folder, but its wording is left open.
        EXPECT_TRUE(workspace.studies().issues->back().contains(folder.section(u'/', -1))) << workspace.studies().issues->back().toStdString();
        EXPECT_TRUE(workspace.studies().details()) << folder.toStdString();
        EXPECT_TRUE(workspace.volumes->empty());
    }
}

TEST_F(FolderOpening, WithArchivesOnAZipIsImportedLikeAFolder)
{
    const QString zip = zipOf(studyFolder(), QStringLiteral("study.zip"));

    Workspace workspace;
    giveChooser(workspace);
    chooser_->answer = zip;
    workspace.studies().chooseFolder(false);
    ASSERT_TRUE(waitForLoad(workspace));
    EXPECT_EQ(workspace.volumes->size(), 2u);
    EXPECT_TRUE(workspace.studies().issues->isEmpty()) << workspace.studies().issues->join(u'\n').toStdString();

    // Without archive import the panel offers folders only, and an archive
    // handed in anyway is refused with a notice.
    useArchives(false);
    Workspace refusing;
    giveChooser(refusing);
    // The fake still answers with the ZIP although the panel now offers folders only, which is how
    // an archive reaches the refusal.
    refusing.studies().chooseFolder(false);
    EXPECT_FALSE(chooser_->requests.back().filesToo);
    ASSERT_TRUE(waitForLoad(refusing));
    EXPECT_TRUE(refusing.volumes->empty());
    EXPECT_EQ(refusing.studies().issues(), (QStringList{QStringLiteral("No DICOM studies found."),
                                              QStringLiteral("Enable automatic ZIP extraction to import this archive.")}));
}

// A folder of files that are not DICOM imports nothing: its notices say so
// first, then why for each file, and the notice list opens. The next import
// that finds a study shows only its own notices, and no list opens unasked.
TEST_F(FolderOpening, AFolderOfGarbageSaysNoStudyWasFoundAndWhy)
{
    const QString garbage = home_.filePath(QStringLiteral("garbage"));
    ASSERT_TRUE(QDir().mkpath(garbage));
    for (const char *name : {"notes.txt", "photo.jpg"}) {
        QFile file(garbage + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Long enough to reach past the DICM marker that follows a DICOM file's 128-byte preamble,
        // so the marker is absent rather than cut off. The file is flushed and closed as it goes
        // out of scope at the end of each pass, before the load starts.
        file.write(QByteArray(4096, 'x'));
    }
    Workspace workspace;
    workspace.studies().loadFolder(garbage, false);
    ASSERT_TRUE(waitForLoad(workspace));
    QStringList expected{QStringLiteral("No DICOM studies found."),
                         QStringLiteral("notes.txt \u00B7 Not a DICOM file"),
                         QStringLiteral("photo.jpg \u00B7 Not a DICOM file")};
    QStringList notices = workspace.studies().issues();
    // The order in which files are reported is not part of the contract, so the reasons are
    // sorted. The headline is left out of the sort because it has to come first as delivered.
    std::sort(notices.begin() + 1, notices.end());
    EXPECT_EQ(notices, expected);
    EXPECT_TRUE(workspace.studies().details());

    workspace.studies().loadFolder(studyFolder(), false);
    EXPECT_FALSE(workspace.studies().details()) << "the list of the run before closes as the next one starts";
    ASSERT_TRUE(waitForLoad(workspace));
    EXPECT_TRUE(workspace.studies().issues->isEmpty()) << workspace.studies().issues->join(u'\n').toStdString();
    EXPECT_FALSE(workspace.studies().details());
    EXPECT_EQ(workspace.volumes->size(), 2u);
}

// Builds up state beyond the defaults, with a grid, a circle mark and a focused pane, records it,
// and compares it piece by piece after the failed import.
TEST_F(FolderOpening, ATruncatedArchiveOverAnOpenStudyShowsItsNoticeAndChangesNothing)
{
    // The archive cut inside its first entry: nothing in it can be read.
    const QString whole = zipOf(studyFolder(QStringLiteral("packed")), QStringLiteral("whole.zip"));
    QFile full(whole);
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QString broken = home_.filePath(QStringLiteral("broken.zip"));
    QFile cut(broken);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    ASSERT_GT(cut.write(full.read(3000)), 0);
    // Closing writes out what QFile still buffers; otherwise the import could find fewer bytes
    // than were cut.
    cut.close();

    Workspace workspace;
    giveChooser(workspace);
    // Uses the default name "study", which folderName is compared with at the end.
    chooser_->answer = studyFolder();
    workspace.studies().chooseFolder(false);
    ASSERT_TRUE(waitForLoad(workspace));
    ASSERT_TRUE(workspace.anatomy() && workspace.nuclear());
    workspace.rows().applyPreset(PaneGridPreset{2, 3, false});
    workspace.marks().addMeasurement(circleOn(workspace.nuclear(), workspace.nuclear()->center()), false);
    workspace.focus(Pane::emission);
    // The mark's statistics arrive first: the comparison is of a settled study.
    QElapsedTimer measured;
    measured.start();
    // A result arriving after the snapshot would change the marks and fail the comparison for a
    // reason unrelated to the import.
    while (!workspace.marks().statisticsTasks.empty() && measured.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(workspace.marks().statisticsTasks.empty());
    const Workspace::SavedPane before = workspace.captureSavedPane();
    const auto slots = workspace.rows().assignedPanes();
    const auto marks = workspace.marks().measurements();
    // Collects ids in list order: a study added, removed or moved counts as a change, its expanded
    // flag does not.
    const auto studyIDs = [&workspace] {
        QStringList ids;
        for (const BrowserStudy &study : workspace.studies().browserStudies())
            ids.push_back(study.id);
        return ids;
    };
    const QStringList studies = studyIDs();
    // The elements are pointers, so equality later means the very same volume objects, not a
    // reload with equal contents.
    const auto volumes = workspace.volumes();

    chooser_->answer = broken;
    // A fresh load is requested, not a comparison, so the open study stays because the import
    // failed and not because the archive was being added to it.
    workspace.studies().chooseFolder(false);
    ASSERT_TRUE(waitForLoad(workspace));

    // The headline and the reason, each named after the archive as an added
    // folder's notices are.
    ASSERT_EQ(workspace.studies().issues->size(), 2) << workspace.studies().issues->join(u'\n').toStdString();
    EXPECT_EQ(workspace.studies().issues->front(), QStringLiteral("broken.zip \u00B7 No DICOM studies found."));
    EXPECT_TRUE(workspace.studies().issues->back().startsWith(QStringLiteral("broken.zip \u00B7 Could not extract broken.zip")))
        << workspace.studies().issues->back().toStdString();
    EXPECT_TRUE(workspace.studies().details());
    EXPECT_EQ(workspace.captureSavedPane(), before) << "panes, views and marks as they were";
    EXPECT_EQ(workspace.rows().assignedPanes(), slots);
    EXPECT_EQ(workspace.marks().measurements(), marks);
    EXPECT_EQ(studyIDs(), studies);
    EXPECT_EQ(workspace.volumes(), volumes);
    EXPECT_EQ(workspace.studies().folderName(), QStringLiteral("study"));
}

TEST_F(FolderOpening, AResultForAWorkspaceThatWentIsDropped)
{
    const QString folder = studyFolder();
    // A fresh load that is applied records its study here.
    UserDefaults::standard().setString(QStringLiteral("lastStudyUID"), QStringLiteral("before"));
    auto workspace = std::make_unique<Workspace>();
    workspace->studies().loadFolder(folder, false);
    ASSERT_TRUE(workspace->studies().loading());
    // Destroys the workspace before any event was processed, so the load's result cannot have been
    // applied yet.
    workspace.reset();
    // The order matters: the pool has to finish first so that the result is queued, and
    // processEvents then delivers it. The other way round, the result could arrive after the check
    // and the test would pass without having tried anything.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("lastStudyUID")),
              std::optional<QString>(QStringLiteral("before")));

    // The same load, applied, does record it.
    Workspace kept;
    kept.studies().loadFolder(folder, false);
    ASSERT_TRUE(waitForLoad(kept));
    // Without this half, the check above would hold even if no load ever wrote the key.
    EXPECT_NE(UserDefaults::standard().string(QStringLiteral("lastStudyUID")),
              std::optional<QString>(QStringLiteral("before")));
}

// A folder opened in the workstation is parsed once: the pass that finds its
// studies for the catalogue also builds what the panes show, and the
// catalogue then holds the study with every file. Each file is opened to be
// parsed and once more when its slice is decoded (the reader defers pixel
// bytes); a second parse would open it a third time.
TEST_F(FolderOpening, AnOpenedFolderIsReadOnceThenCatalogued)
{
    const QString folder = studyFolder();
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 36);
    StudyDatabase database(home_.filePath(QStringLiteral("Database/Studies.json")));
    Workspace workspace;
    // The importer gets a database object the test can read back; no chooser is needed because
    // loadFolder is called directly. The importer holds a plain pointer, so the database is
    // declared before the workspace and outlives it.
    workspace.studies().importer = StudyImporter({.database = &database});
    // Created after the study is written and listed, so that only opens made by the load are
    // counted.
    FileOpens opens(folder);
    ASSERT_TRUE(opens.watching());
    workspace.studies().loadFolder(folder, false);
    ASSERT_TRUE(waitForLoad(workspace));
    EXPECT_EQ(workspace.volumes->size(), 2u);
    EXPECT_TRUE(workspace.studies().issues->isEmpty()) << workspace.studies().issues->join(u'\n').toStdString();

    // Two opens are expected for each of the 36 files separately, so one file read three times
    // cannot be balanced by another read once.
    EXPECT_EQ(opens.counts(), FileOpens::each(files, 2));

    database.finishSaving();
    // Both series belong to one study, hence one record holding all 36 files and not one record
    // per series.
    ASSERT_EQ(database.records().size(), 1u);
    EXPECT_EQ(database.records().front().files.size(), 36);
    EXPECT_EQ(database.records().front().folder, QFileInfo(folder).canonicalFilePath());
}

} // namespace
