/*
 * Restores saved workspaces into a real window, with files below a temporary folder. A typical
 * test saves the window, reads the file back as a Session, edits that value, writes it over the
 * file and restores; it then compares the window with the edited values or with a pane captured
 * before. Comparison studies go through a loader that only queues each request, so the test
 * decides when a load ends and what it delivers. The fixture's outcome is unset while a restore is
 * pending, empty after success and otherwise holds the failure message. A session can be read back
 * only after a save has written the file.
 */
#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "database/StudyDatabase.h"
#include "platform/UserDefaults.h"
#include "mar/MetalReduction.h"
#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace workspacetest;

// A session for this window has to list current first. The catalogue offers prior for comparison.
const QString current = QStringLiteral("1.2.840.10");
const QString prior = QStringLiteral("1.2.840.20");
// Printed only when a comparison fails, so it words the failure and not the expectation.
const char *const unchangedWindow = "the window changed";

// A window with a PET/CT study open and filing below a temporary database
// folder, a catalogue that holds a prior study, and a comparison loader that
// hands each load to the test to finish.
class SavedWorkspaceRestore : public WorkspaceTest
{
protected:
    // The order counts: the db folder exists before the database is built on a file inside it, and
    // the window's annotation store knows its folder before the study is imported.
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // A fatal failure here leaves SetUp, and gtest then skips the test body, so no test runs
        // on an invalid folder.
        ASSERT_TRUE(folder.isValid());
        QDir().mkpath(folder.filePath(QStringLiteral("db")));
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.ini")));
        database = std::make_unique<StudyDatabase>(folder.filePath(QStringLiteral("db/Studies.json")), *defaults);
        StudyRecord record;
        record.id = prior;
        record.folder = folder.filePath(QStringLiteral("prior"));
        catalogue({record});

        connect(window);
        window.studies().applyImport(importOf({ct, pet}, {dynamicSeries, staticSeries}),
                           folder.filePath(QStringLiteral("current")), false);
        // Records the request and keeps the callback instead of loading anything. The QPointer
        // turns null when the context object is destroyed, which finishLoad checks. mostAtOnce
        // keeps the longest the queue has been, so a restore that started two loads together would
        // leave 2 there.
        window.comparisonStudyLoader = [this](const StudyRecord &record, QObject *context,
                                              std::function<void(StudyImport)> done) {
            requested.push_back(record.id);
            running.push_back({QPointer<QObject>(context), std::move(done)});
            mostAtOnce = std::max(mostAtOnce, running.size());
        };
    }

    // Hands the database its records from memory under its own file name, so a test needs no
    // catalogue file to be written and parsed first.
    void catalogue(std::vector<StudyRecord> records)
    {
        StudyDatabase::StoredCatalogue stored;
        stored.records = std::move(records);
        database->adopt(database->file(), std::move(stored));
    }

    // Gives a window's annotation store its folder and collects its error messages. The callbacks
    // capture the fixture and not the target, so a window that a test builds itself can share the
    // folder, as long as it goes before the fixture does.
    void connect(Workspace &target)
    {
        StudyAnnotations &store = target.marks().patientNotes->annotationFiles;
        store.databaseFolder = [this] { return folder.filePath(QStringLiteral("db")); };
        store.reportError = [this](const QString &message) { reports.push_back(message); };
    }

    // Finishes the oldest running load with the prior study.
    void finishLoad(StudyImport import)
    {
        // A fatal assertion leaves only this helper, not the test that called it, but it keeps
        // front() off an empty queue, which would be undefined behaviour.
        ASSERT_FALSE(running.empty());
        // Taken off the queue before the callback runs, because finishing one load can make the
        // restore ask for the next at once, and that request is pushed onto this same queue.
        auto load = std::move(running.front());
        running.pop_front();
        // A load whose context is gone is dropped without a call, as Qt does for a connection
        // whose context object was destroyed.
        if (load.first)
            load.second(std::move(import));
    }

    // Asks the window's own store for the path, so the tests follow the store's layout instead of
    // repeating it.
    QString workspaceFile() const { return window.marks().patientNotes->annotationFiles.workspaceURL(current); }

    // Replaces the saved file with an edited session. Truncating matters when the new session is
    // shorter: a binary property list is read from the trailer at its end, so leftover bytes there
    // would spoil it. The QFile closes on return, so a restore that follows sees all the bytes.
    void writeSession(const Workspace::Session &session)
    {
        QDir().mkpath(QFileInfo(workspaceFile()).absolutePath());
        QFile file(workspaceFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(session.toBinary());
    }

    // Needs a save or writeSession before it. The check is EXPECT because a fatal gtest assertion
    // cannot be used in a function that returns a value; if the file does not open, the empty
    // bytes make fromBinary throw.
    Workspace::Session savedSession() const
    {
        QFile file(workspaceFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return Workspace::Session::fromBinary(file.readAll());
    }

    // Starts a restore; the outcome lands in `outcome` once it is known.
    void restore(bool silent = false)
    {
        // Cleared first, so the result of an earlier restore is not taken for this one while a
        // load is still pending.
        outcome.reset();
        // Success arrives as nullopt and is stored as an empty string, which leaves the unset
        // state free to mean that no answer has come yet.
        window.restoreWorkspace(*database, silent, [this](const std::optional<QString> &failure) {
            outcome = failure ? *failure : QString();
        });
    }

    // Writes a mark for the volume through the store, not through the window's list of
    // measurements, so putting it on a pane is left to the restore. The ends (1,1,1) and (4,1,1)
    // lie in one plane across the normal (0,0,1), 3 apart along x.
    ImageMeasurement storedMark(const std::shared_ptr<Volume> &volume, std::int64_t number, const QUuid &id)
    {
        ImageMeasurement mark;
        mark.id = id;
        mark.number = number;
        mark.seriesNumber = number;
        mark.tool = DrawTool::roi;
        mark.normal = {0, 0, 1};
        mark.a = {1, 1, 1};
        mark.b = {4, 1, 1};
        mark.drawingVolumeID = volume->id;
        window.marks().patientNotes->annotationFiles.writeMark(mark, *volume, true);
        return mark;
    }

    // Keeps the order of the list, so a comparison with a vector checks the order along with the
    // members.
    static std::vector<QUuid> idsOf(const Workspace &workspace)
    {
        std::vector<QUuid> ids;
        for (const ImageMeasurement &mark : workspace.marks().measurements())
            ids.push_back(mark.id);
        return ids;
    }

    // Members are destroyed in reverse order: the window goes before the volumes, the database and
    // the defaults, and the temporary folder is removed last, when nothing here uses its files any
    // more.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<StudyDatabase> database;
    QStringList reports;
    std::shared_ptr<Volume> ct = scan({.study = current, .stack = QStringLiteral("ct")});
    std::shared_ptr<Volume> pet = scan({.modality = QStringLiteral("PT"), .study = current, .stack = QStringLiteral("pet")});
    std::shared_ptr<Volume> priorCT = scan({.study = prior, .frame = QStringLiteral("1.2.840.20.1"),
                                            .stack = QStringLiteral("prior-ct")});
    ReferenceSeries dynamicSeries = planarSeries(5, true, current, QStringLiteral("1.2.840.10.77"));
    ReferenceSeries staticSeries = planarSeries(5, false, current, QStringLiteral("1.2.840.10.78"));
    Workspace window;
    std::deque<std::pair<QPointer<QObject>, std::function<void(StudyImport)>>> running;
    QStringList requested;
    std::size_t mostAtOnce = 0;
    std::optional<QString> outcome;
};

// --- Failures change nothing -------------------------------------------------------

TEST_F(SavedWorkspaceRestore, FailuresLeaveTheWindowAsItWas)
{
    // A zoom set by hand gives the comparisons below something to lose if a failed restore were to
    // reset the view.
    window.views().zoom.set({{Pane::fused, 2.0f}});
    window.saveWorkspace();
    const Workspace::Session saved = savedSession();

    // Each prepare either removes the file or writes it anew from the saved copy, so no case
    // depends on the one before it.
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QString message;
    };
    const Case cases[] = {
        {"no saved file", [&] { QFile::remove(workspaceFile()); },
         QStringLiteral("This study has no saved workspace yet.")},
        {"version 2",
         [&] {
             Workspace::Session s = saved;
             s.version = 2;
             writeSession(s);
         },
         QStringLiteral("This workspace belongs to another study or version.")},
        {"another first study",
         [&] {
             // The open study is in the list and the other one is in the catalogue, so the order
             // alone causes the failure: the first study has to be the open one.
             Workspace::Session s = saved;
             s.studies = {prior, current};
             writeSession(s);
         },
         QStringLiteral("This workspace belongs to another study or version.")},
        {"no studies",
         [&] {
             Workspace::Session s = saved;
             // With no first study to match against the open one, an empty list gets the same
             // message as a wrong first study.
             s.studies.clear();
             writeSession(s);
         },
         QStringLiteral("This workspace belongs to another study or version.")},
        {"comparison study gone from the database",
         [&] {
             // The first study matches, so the check gets as far as the comparison study, whose id
             // has no record in the catalogue.
             Workspace::Session s = saved;
             s.studies = {current, QStringLiteral("9.9.9")};
             writeSession(s);
         },
         QStringLiteral("A comparison study is missing from the database.")},
        {"frame past the series",
         [&] {
             Workspace::Session s = saved;
             s.root.reference = staticSeries.id;
             // The series was made with 5 frames, numbered 0 to 4, so 5 is the first index past
             // its end.
             s.root.frame = 5;
             writeSession(s);
         },
         QStringLiteral("A series used by this saved workspace is unavailable.")},
        {"stack not loaded",
         [&] {
             // The missing stack sits in a tab, not in the root pane, so this also shows that
             // panes below the root are checked before anything is applied.
             Workspace::Session s = saved;
             s.root.tabs[QStringLiteral("mpr")].anatomy = Workspace::StackKey{current, QStringLiteral("gone")};
             writeSession(s);
         },
         QStringLiteral("A series used by this saved workspace is unavailable.")},
        {"damaged file",
         [&] {
             // The first 100 bytes still begin with a valid header, but the trailer at the end of
             // the file, which locates the contents, is cut off.
             QFile file(workspaceFile());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(saved.toBinary().left(100));
         },
         QStringLiteral("The saved workspace is damaged (file: not a readable binary property list).")},
    };
    for (const Case &c : cases) {
        c.prepare();
        // Captured anew for each case after prepare has run, so the comparison covers the restore
        // and nothing else.
        const Workspace::SavedPane before = window.captureSavedPane();
        restore();
        // The outcome has to be there as soon as restore returns, since no load is started that
        // could bring it later. The fatal form also guards the dereference on the next line.
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(*outcome, c.message) << c.name;
        EXPECT_EQ(window.captureSavedPane(), before) << c.name << ": " << unchangedWindow;
        EXPECT_EQ(window.studies().browserStudies->size(), 1u) << c.name;
        // An unusable file is refused before the loader is asked for a comparison study.
        EXPECT_TRUE(requested.isEmpty()) << c.name;
    }
}

// Whatever stands at the saved workspace's name that is not a regular file
// of its own is a damaged workspace to a restore, which never waits on it (a
// FIFO) or reads without end (a device); a save replaces a link itself and
// refuses the rest, and nothing outside the database changes.
TEST_F(SavedWorkspaceRestore, WhatIsNotTheFileIsDamagedAndNothingOutsideChanges)
{
    // This save makes the store's folder and supplies valid bytes. A link to a copy of them would
    // decode well, so a damaged outcome shows that the link itself is refused and not its
    // contents.
    window.saveWorkspace();
    QFile savedFile(workspaceFile());
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    const QByteArray saved = savedFile.readAll();
    savedFile.close();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString elsewhere = outside.filePath(QStringLiteral("Workspace.plist"));
    {
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(saved);
    }
    const QByteArray name = QFile::encodeName(workspaceFile());
    // Returns the step that makes the link later. The target is copied because the parameter is
    // gone by the time the step runs, while name outlives the table.
    const auto link = [&](const QString &target) {
        return [&, target] { ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), name.constData()), 0); };
    };
    struct Case {
        const char *name;
        std::function<void()> make;
        bool saveReplacesIt;
    };
    const Case cases[] = {
        {"link to a saved workspace elsewhere", link(elsewhere), true},
        {"dangling link", link(outside.filePath(QStringLiteral("absent.plist"))), true},
        {"link to a device", link(QStringLiteral("/dev/zero")), true},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(name.constData(), 0600), 0); }, false},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(workspaceFile() + QStringLiteral("/inside"))); }, false},
    };
    const QString damaged = QStringLiteral("The saved workspace is damaged (file: Not a regular file).");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first call unlinks a file, a FIFO or a link itself without touching the link's
        // target, but it cannot remove a folder. The second clears a folder and does nothing when
        // the name is already free.
        QFile::remove(workspaceFile());
        QDir(workspaceFile()).removeRecursively();
        c.make();

        // A restore that waited on the FIFO would be let go after a while,
        // and the test fails.
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        std::atomic<bool> waited{false};
        // Opening a FIFO for reading blocks until a writer comes. After five seconds the watcher
        // opens and closes the write end, which lets a blocked reader go on to the end of the
        // file. O_NONBLOCK makes that open fail at once if there is no reader, so the watcher does
        // not get stuck in turn.
        std::thread watcher([&] {
            std::unique_lock guard(lock);
            // The predicate is tested before sleeping, so a restore that ends before the watcher
            // gets here is not missed.
            if (finished.wait_for(guard, std::chrono::seconds(5), [&] { return done; }))
                return;
            waited = true;
            ::close(::open(name.constData(), O_WRONLY | O_NONBLOCK));
        });
        const Workspace::SavedPane before = window.captureSavedPane();
        // Silent restores report damage too; only a missing file is passed over. A dangling link
        // has no file behind it, yet it counts as damaged and not as never saved.
        restore(true);
        {
            // Set under the lock, so the change cannot fall between the watcher's test of the flag
            // and its sleep, where the notification would be lost.
            const std::lock_guard guard(lock);
            done = true;
        }
        finished.notify_one();
        // Joined before the fatal assertions below can leave the loop, since destroying a thread
        // that is still joinable ends the process.
        watcher.join();
        EXPECT_FALSE(waited) << "the restore waited on what stands at the name";
        EXPECT_EQ(outcome, damaged);
        EXPECT_EQ(window.captureSavedPane(), before);

        // Stays empty when the save succeeds, because a failed save throws.
        QString saveFailure;
        try {
            window.saveWorkspace();
        } catch (const ImportError &error) {
            saveFailure = error.message;
        }
        // lstat looks at the name itself. stat would follow a link that was left in place to the
        // regular file outside and report that one as regular.
        struct stat status {};
        ASSERT_EQ(::lstat(name.constData(), &status), 0);
        if (c.saveReplacesIt) {
            EXPECT_EQ(saveFailure, QString());
            EXPECT_TRUE(S_ISREG(status.st_mode));
            // The file that replaced the link has to be a complete workspace, so an ordinary
            // restore reads it back.
            restore();
            EXPECT_EQ(outcome, QString());
        } else {
            EXPECT_EQ(saveFailure, QStringLiteral("The file \u201CWorkspace.plist\u201D could not be saved (Not a regular file)."));
            // A refused entry is left as it was, neither removed nor replaced.
            EXPECT_FALSE(S_ISREG(status.st_mode));
        }
        QFile outsideFile(elsewhere);
        ASSERT_TRUE(outsideFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(outsideFile.readAll(), saved);
        // Writing through the dangling link would have created absent.plist here. The Hidden and
        // System filters also bring up dot files and entries such as FIFOs or broken links that a
        // plain listing leaves out.
        EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Workspace.plist")});
    }
}

TEST_F(SavedWorkspaceRestore, WithoutAStudyOrAFileToRestore)
{
    Workspace empty;
    // Filled in advance because nullopt means success, so a callback that is not called could
    // otherwise pass for one.
    std::optional<QString> failure = QStringLiteral("(not called)");
    empty.restoreWorkspace(*database, false, [&](const std::optional<QString> &f) { failure = f; });
    EXPECT_EQ(failure, QStringLiteral("Open a study first."));

    // Launcher and start-up: a study never saved opens as it is.
    const Workspace::SavedPane before = window.captureSavedPane();
    // The failure table has the same missing file reported as no saved workspace yet; the silent
    // flag turns it into a success that changes nothing.
    restore(true);
    EXPECT_EQ(outcome, QString());
    EXPECT_EQ(window.captureSavedPane(), before);
}

TEST_F(SavedWorkspaceRestore, ReplacedStudiesDuringTheLoadCancelTheRestore)
{
    window.saveWorkspace();
    Workspace::Session s = savedSession();
    // Naming the prior study makes the restore wait for a load, which gives the test a moment to
    // change the window in between.
    s.studies = {current, prior};
    writeSession(s);
    const Workspace::SavedPane before = window.captureSavedPane();

    restore();
    ASSERT_EQ(requested, QStringList{prior});
    EXPECT_FALSE(outcome);
    window.studies().browserSession = QUuid::createUuid(); // another study set replaced the window's
    // The load itself delivers a usable stack, so only the new session id stops the restore. The
    // loaded study is not added to the browser either.
    finishLoad(importOf({priorCT}));
    EXPECT_EQ(outcome, QStringLiteral("Restoring the workspace was cancelled because the open studies changed."));
    EXPECT_EQ(window.captureSavedPane(), before);
    EXPECT_EQ(window.studies().browserStudies->size(), 1u);
}

TEST_F(SavedWorkspaceRestore, NothingHappensOnceTheWindowIsGone)
{
    auto doomed = std::make_unique<Workspace>();
    connect(*doomed);
    doomed->studies().applyImport(importOf({ct}), folder.filePath(QStringLiteral("current")), false);
    doomed->saveWorkspace();
    // Read in a lambda that is called at once, so the file is closed again before writeSession
    // replaces it.
    Workspace::Session s = Workspace::Session::fromBinary([&] {
        QFile file(doomed->marks().patientNotes->annotationFiles.workspaceURL(current));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }());
    s.studies = {current, prior};
    // Both windows share the folder and the study, so the path taken from the fixture's window is
    // the file that doomed reads.
    writeSession(s);
    // The copied loader still captures the fixture, so the load lands in the queue that finishLoad
    // works on.
    doomed->comparisonStudyLoader = window.comparisonStudyLoader;
    bool called = false;
    doomed->restoreWorkspace(*database, false, [&](const std::optional<QString> &) { called = true; });
    ASSERT_EQ(running.size(), 1u);
    doomed.reset();
    EXPECT_FALSE(running.front().first) << "the load's context goes with the window";
    finishLoad(importOf({priorCT}));
    EXPECT_FALSE(called);
}

// --- Effects ------------------------------------------------------------------------

TEST_F(SavedWorkspaceRestore, ComparisonComesBackWithItsPriorStudyAndDisplayState)
{
    // Another prior study, to see the loads run one after the other.
    const QString third = QStringLiteral("1.2.840.30");
    StudyRecord priorRecord;
    priorRecord.id = prior;
    priorRecord.folder = folder.filePath(QStringLiteral("prior"));
    StudyRecord thirdRecord;
    thirdRecord.id = third;
    thirdRecord.folder = folder.filePath(QStringLiteral("third"));
    catalogue({priorRecord, thirdRecord});

    window.saveWorkspace();
    Workspace::Session s = savedSession();
    s.studies = {current, prior, third};
    // A reference into the session: these edits change s.root, and the copies of the root made
    // below carry them along.
    Workspace::ViewState &view = s.root.view;
    view.preset = {2, 4, false};
    view.comparing = true;
    view.rowSources = {QStringLiteral("current|a"), QStringLiteral("prior|b")};
    view.scanOffset = -12.5f;
    view.zoom = {{Pane::fused, 1.5f}};
    view.windows = {{Pane::fused, PaneIntensity{AnatomicalWindow{Vec2{350, 50}, QStringLiteral("Soft")}, {0, 7.5}}}};
    view.tool = DrawTool::voi;
    // Copied so that the fields not set here keep saved values, then stripped of its children and
    // given a view of its own.
    Workspace::SavedPane row = s.root;
    row.assigned.clear();
    row.tabs.clear();
    row.view = Workspace::ViewState{};
    // The lists get their full length because a restore keeps the current value when row sources
    // or pane order have the wrong one.
    row.view.rowSources = {QString(), QString()};
    row.view.paneOrder = GridRows::defaultPaneOrder();
    row.view.focusedPane = Pane::anatomy;
    row.anatomy = Workspace::StackKey{prior, QStringLiteral("prior-ct")};
    row.nuclear.reset();
    // The right side is built before it is assigned, so slot 0 receives the root as it stood. Its
    // own slots and tabs are then cleared to make it a leaf.
    s.root.assigned = {{0, s.root}, {4, row}};
    s.root.assigned.at(0).assigned.clear();
    s.root.assigned.at(0).tabs.clear();
    s.root.active = 0;
    writeSession(s);

    restore();
    EXPECT_EQ(requested, QStringList{prior});
    EXPECT_EQ(mostAtOnce, 1u);
    finishLoad(importOf({priorCT}));
    EXPECT_EQ(requested, (QStringList{prior, third}));
    EXPECT_EQ(mostAtOnce, 1u) << "one load at a time";
    EXPECT_FALSE(outcome);
    // An import without stacks still completes the restore but adds no study, so the browser ends
    // with 2 studies and not 3.
    finishLoad(importOf({}));
    ASSERT_EQ(outcome, QString());

    EXPECT_EQ(window.studies().browserStudies->size(), 2u) << "the prior study was added, the empty one not";
    EXPECT_EQ(window.rows().preset(), (PaneGridPreset{2, 4, false}));
    EXPECT_TRUE(window.rows().comparing());
    EXPECT_EQ(window.rows().rowSources(), (QStringList{"current|a", "prior|b"}));
    EXPECT_EQ(window.rows().scanOffset(), -12.5f);
    EXPECT_EQ(window.views().zoom(), (std::map<Pane, float>{{Pane::fused, 1.5f}}));
    EXPECT_EQ(window.windows(), view.windows);
    EXPECT_EQ(window.marks().tool(), DrawTool::voi);
    EXPECT_EQ(window.rows().activeAssignment(), 0) << "the saved slot, not the last focus reported";
    ASSERT_EQ(window.rows().assignedPanes->size(), 2u);
    const std::shared_ptr<Workspace> priorRow = window.rows().assignedPanes->at(4);
    // Compares pointers: the row shows the very volume the loader delivered, found by its study
    // and stack.
    EXPECT_EQ(priorRow->anatomy(), priorCT);
    EXPECT_EQ(priorRow->focusedPane(), Pane::anatomy);
    // The root was saved with voi and slot 4 with a default view state, so the root's tool must
    // not spread to the row.
    EXPECT_EQ(priorRow->marks().tool(), DrawTool::cursor) << "each workspace keeps its own saved tool";
}

TEST_F(SavedWorkspaceRestore, MarksReturnToTheirPanesWithTheirSelection)
{
    // The three ids cover the possible cases: stored and listed by a pane, stored but listed by
    // none, and named by a pane without a stored mark.
    const QUuid listed = QUuid::createUuid();
    const QUuid unlisted = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    storedMark(ct, 1, listed);
    storedMark(ct, 2, unlisted);

    window.saveWorkspace();
    Workspace::Session s = savedSession();
    // The window shows only the PET; slots 0 and 4 both show the CT, and slot 4
    // lists one of its marks.
    s.root.anatomy.reset();
    Workspace::SavedPane row = s.root;
    row.assigned.clear();
    row.tabs.clear();
    row.anatomy = Workspace::StackKey{current, QStringLiteral("ct")};
    row.nuclear.reset();
    row.marks.clear();
    Workspace::SavedPane listing = row;
    listing.marks = {listed};
    // Selected ids without a mark are dropped, so {gone, listed} comes back as {listed}, while the
    // inspected id is kept as saved.
    listing.selected = {gone, listed};
    listing.inspected = gone;
    // A stored mark that no pane lists goes to the first workspace showing its volume. The window
    // itself no longer shows the CT, so that is slot 0, ahead of slot 4.
    s.root.assigned = {{0, row}, {4, listing}};
    s.root.marks.clear();
    writeSession(s);

    restore();
    ASSERT_EQ(outcome, QString());
    const Workspace &slot0 = *window.rows().assignedPanes->at(0);
    const Workspace &slot4 = *window.rows().assignedPanes->at(4);
    EXPECT_TRUE(idsOf(window).empty());
    EXPECT_EQ(idsOf(slot4), std::vector<QUuid>{listed});
    EXPECT_EQ(idsOf(slot0), std::vector<QUuid>{unlisted}) << "first workspace showing the volume";
    EXPECT_EQ(slot4.marks().selectedIDs(), std::vector<QUuid>{listed});
    EXPECT_EQ(slot4.marks().inspectedID(), gone);
}

TEST_F(SavedWorkspaceRestore, MetalEntriesWithAKnownStrengthAndLoadedStackAreSelected)
{
    window.saveWorkspace();
    Workspace::Session s = savedSession();
    // Each entry is bad in one way: an unknown strength, and a stack that is not loaded. Both are
    // passed over and the restore succeeds, whereas a pane that names an unloaded stack makes it
    // fail.
    s.metal = {{Workspace::StackKey{current, QStringLiteral("ct")}, true, QStringLiteral("Medium")},
               {Workspace::StackKey{current, QStringLiteral("missing")}, true, QStringLiteral("High")}};
    s.browserVisible = false;
    writeSession(s);
    restore();
    ASSERT_EQ(outcome, QString());
    EXPECT_FALSE(metalReductionOf(*ct).enabled()) << "\"Medium\" is no strength";
    EXPECT_FALSE(window.studies().browserVisible());

    s.metal = {{Workspace::StackKey{current, QStringLiteral("ct")}, true, QStringLiteral("High")}};
    writeSession(s);
    restore();
    ASSERT_EQ(outcome, QString());
    EXPECT_TRUE(metalReductionOf(*ct).enabled());
    EXPECT_EQ(metalReductionOf(*ct).strength(), MARStrength::high);
}

TEST_F(SavedWorkspaceRestore, ViewValuesTheWorkspaceCannotHoldKeepTheCurrentOnes)
{
    window.saveWorkspace();
    const Workspace::Session saved = savedSession();
    struct Case {
        const char *name;
        std::function<void(Workspace::ViewState &)> damage;
        std::function<bool(const Workspace &, const Workspace::ViewState &before)> kept;
    };
    // These values all get through the decoder, so the restore has to turn them down itself, one
    // field at a time, without failing as a whole.
    const Case cases[] = {
        {"three row sources", [](auto &v) { v.rowSources = {"a", "b", "c"}; },
         [](const Workspace &w, const auto &before) { return w.rows().rowSources() == before.rowSources; }},
        {"a preset not offered", [](auto &v) { v.preset = {3, 5, false}; },
         [](const Workspace &w, const auto &before) { return w.rows().preset() == before.preset; }},
        {"a pane order with a repeat", [](auto &v) { v.paneOrder[1] = 0; },
         [](const Workspace &w, const auto &before) { return w.rows().paneOrder() == before.paneOrder; }},
        {"a short pane order", [](auto &v) { v.paneOrder = {0, 1, 2, 3}; },
         [](const Workspace &w, const auto &before) { return w.rows().paneOrder() == before.paneOrder; }},
        {"a NaN threshold", [](auto &v) { v.threshold = std::numeric_limits<float>::quiet_NaN(); },
         [](const Workspace &w, const auto &before) { return w.marks().threshold() == before.threshold; }},
        {"an infinite zoom", [](auto &v) { v.zoom = {{Pane::axial, std::numeric_limits<float>::infinity()}}; },
         [](const Workspace &w, const auto &before) { return w.views().zoom() == before.zoom; }},
        {"a scan scale of 0", [](auto &v) { v.scanScale = 0; },
         [](const Workspace &w, const auto &before) { return w.rows().scanScale == before.scanScale; }},
        {"a NaN emission bound",
         [](auto &v) { v.windows = {{Pane::fused, PaneIntensity{{}, {0, std::numeric_limits<double>::quiet_NaN()}}}}; },
         [](const Workspace &w, const auto &before) { return w.windows() == before.windows; }},
    };
    for (const Case &c : cases) {
        Workspace::Session s = saved;
        c.damage(s.root.view);
        s.root.view.tool = DrawTool::measure; // a sound field beside it is still taken
        writeSession(s);
        // The case before left the tool at measure. Without this reset the last check would pass
        // even if the restore did not set the tool.
        window.marks().tool.set(DrawTool::cursor);
        const Workspace::ViewState before = window.currentViewState();
        restore();
        ASSERT_EQ(outcome, QString()) << c.name;
        EXPECT_TRUE(c.kept(window, before)) << c.name;
        EXPECT_EQ(window.marks().tool(), DrawTool::measure) << c.name;
    }
}

} // namespace
