/*
 * Runs the save and restore commands through CommandDispatch with a StudyDatabase and files in a
 * temporary folder, and checks where each outcome is reported. Success appears in the window's
 * snapshot message. A failed save, or a toolbar restore with nothing saved, goes to saveError of
 * the toolbar state, while an uncatalogued study or a foreign file met on opening goes to the
 * error of the database. The fixture sets up one study that is both catalogued and open, and the
 * tests then disturb one of these conditions.
 */
#include "app/CommandDispatch.h"
#include "launcher/RestoreAfterOpening.h"

#include "database/StudyDatabase.h"
#include "platform/UserDefaults.h"
#include "support/TestApplication.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The catalogue record, the open study and the workspace file path all use this id; a save is
// refused once the catalogue no longer has it.
const QString study = QStringLiteral("1.2.840.10");

// A window with one study open, filing below a temporary database folder;
// the toolbar's study commands reach it through the program's own operations.
class SavedWorkspaceCommands : public ::testing::Test
{
protected:
    // lastSnapshot starts out filled so that a test can see whether a command cleared it: a
    // successful save or restore empties it, a failed one leaves it.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        StudyRecord record;
        record.id = study;
        database.save({record});
        window.marks().patientNotes->annotationFiles.databaseFolder = [this] { return folder.path(); };
        BrowserStudy entry;
        entry.id = study;
        window.studies().browserStudies.set({entry});
        window.lastSnapshot.set(QStringLiteral("/tmp/snapshot.png"));
    }

    static bool prepared()
    {
        // The lambda runs once per process, on the first fixture built, and later fixtures reuse
        // its result. store is static as well because a QTemporaryDir deletes its folder when
        // destroyed, and the standard defaults file lies in it.
        static const bool ready = [] {
            dicomtest::ensureCoreApplication();
            static QTemporaryDir store;
            UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
            return true;
        }();
        return ready;
    }

    // Members are initialised in the order declared, and that order matters here. ready comes
    // first so that the application and the standard defaults exist before the window and database
    // are built; folder precedes the members that take paths from it, and window, state and
    // database precede dispatch.
    bool ready = prepared();
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    StudyDatabase database{folder.filePath(QStringLiteral("Studies.json")), defaults};
    Workspace window;
    CommandToolbarState state{{ToolSection::study}};
    CommandDispatch dispatch{window, window, state, CommandDispatch::standardOperations(&database)};

    // A true result does not mean that the workspace was saved: the failing and refused saves
    // below return true as well, so a test has to look at the errors and messages too.
    bool save() { return dispatch.perform(WorkCommand::saveWorkspace); }
    bool restore() { return dispatch.perform(WorkCommand::restoreWorkspace); }
};

TEST_F(SavedWorkspaceCommands, SaveReportsInTheSnapshotMessage)
{
    ASSERT_TRUE(save());
    EXPECT_EQ(state.saveError(), std::nullopt);
    EXPECT_EQ(window.snapshotMessage(), QStringLiteral("Workspace saved"));
    EXPECT_FALSE(window.lastSnapshot());
    EXPECT_TRUE(QFileInfo::exists(window.marks().patientNotes->annotationFiles.workspaceURL(study)));
}

TEST_F(SavedWorkspaceCommands, FailedSaveGivesTheAlertAndChangesNothing)
{
    // A database folder that cannot be written.
    QFile blocker(folder.filePath(QStringLiteral("blocked")));
    // A plain file now stands where the folder should be, so nothing can be created beneath it.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    window.marks().patientNotes->annotationFiles.databaseFolder = [this] { return folder.filePath(QStringLiteral("blocked")); };
    ASSERT_TRUE(save());
    ASSERT_TRUE(state.saveError());
    EXPECT_FALSE(state.saveError()->isEmpty());
    EXPECT_EQ(window.snapshotMessage(), QString());
    EXPECT_TRUE(window.lastSnapshot());
}

// A study deleted from the catalogue while it is open is refused as
// Snapshot refuses it, in the catalogue's alert, and nothing is written: no
// workspace file, no mark.
TEST_F(SavedWorkspaceCommands, AStudyNoLongerCataloguedIsRefusedAndNothingWritten)
{
    // This save shows that the set-up works. Its message and file are then removed, so anything
    // found after the second save must come from that one.
    ASSERT_TRUE(save());
    window.snapshotMessage.set(QString());
    ASSERT_TRUE(QFile::remove(window.marks().patientNotes->annotationFiles.workspaceURL(study)));
    database.remove({study});
    ASSERT_TRUE(database.records().empty());

    ASSERT_TRUE(save());
    EXPECT_EQ(database.error(), QStringLiteral("The selected study is missing from the database."));
    EXPECT_EQ(state.saveError(), std::nullopt) << "no second alert";
    EXPECT_EQ(window.snapshotMessage(), QString());
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("Annotations Ovira"))).isEmpty()
                || !QDir(folder.filePath(QStringLiteral("Annotations Ovira"))).exists());
}

TEST_F(SavedWorkspaceCommands, ToolbarRestoreNeedsASavedWorkspace)
{
    ASSERT_TRUE(restore());
    EXPECT_EQ(state.saveError(), QStringLiteral("This study has no saved workspace yet."));
    EXPECT_TRUE(window.lastSnapshot());

    // This leaves an empty string in saveError, not nullopt, which is why the check after the
    // restore compares with QString().
    state.reportFailure(QString());
    ASSERT_TRUE(save());
    // The save has just set the message and cleared the snapshot; both are put back so that the
    // checks below see the effect of the restore alone.
    window.snapshotMessage.set(QString());
    window.lastSnapshot.set(QStringLiteral("/tmp/snapshot.png"));
    ASSERT_TRUE(restore());
    EXPECT_EQ(state.saveError(), QString()) << "no second alert";
    EXPECT_EQ(window.snapshotMessage(), QStringLiteral("Workspace restored"));
    EXPECT_FALSE(window.lastSnapshot());
}

TEST_F(SavedWorkspaceCommands, RestoreAfterOpeningShowsTheWorkstationAndReportsToTheDatabase)
{
    window.studies().databaseVisible.set(true);
    restoreAfterOpening(window, database);
    EXPECT_FALSE(window.studies().databaseVisible()) << "a study never saved opens quietly";
    EXPECT_FALSE(database.error());

    // A file of another study at this study's place.
    savedworkspace::Session foreign;
    // The file is written by toBinary like a real session, but it names study 9.9.9 instead of the
    // open one. It must be refused with an error, and the database view closes all the same.
    foreign.studies = {QStringLiteral("9.9.9")};
    foreign.root.view.rowSources = {QString(), QString()};
    QFile file(window.marks().patientNotes->annotationFiles.workspaceURL(study));
    // Nothing has been saved in this test, so the folder may not exist yet, and QFile::open does
    // not create missing folders.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(foreign.toBinary());
    file.close();
    window.studies().databaseVisible.set(true);
    restoreAfterOpening(window, database);
    EXPECT_FALSE(window.studies().databaseVisible());
    EXPECT_EQ(database.error(), QStringLiteral("This workspace belongs to another study or version."));
}

} // namespace
