/*
 * Captures a window's state into saved structures, saves it below a temporary database folder and
 * checks what reached the disk. One group of tests compares currentViewState and captureSavedPane
 * with the live window and involves no file. The others call saveWorkspace, which files the marks
 * first and writes Workspace.plist after them, so a failed save can leave marks behind without a
 * new workspace. These tests read the results back through filedNote and savedSession, and
 * saveFailure turns an import error into text they can compare.
 */
#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "measure/SavedAnnotation.h"
#include "platform/FileSystem.h"
#include "mar/MetalReduction.h"
#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

using namespace workspacetest;

const QString study = QStringLiteral("1.2.840.10");

// A window showing one study, filing below a temporary database folder.
class SavedWorkspaceCapture : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(database.isValid());
        StudyAnnotations &store = window.marks().patientNotes->annotationFiles;
        // The callbacks capture the fixture, which owns both the window and the folder, so they
        // stay valid for as long as the window can call them.
        store.databaseFolder = [this] { return database.path(); };
        store.reportError = [this](const QString &message) { reports.push_back(message); };
        // Saving requires a study in this list; with an empty list saveWorkspace fails before it
        // writes anything.
        BrowserStudy entry;
        entry.id = study;
        window.studies().browserStudies.set({entry});
        window.volumes.set({pet, ct});
        window.anatomy.set(ct);
        window.nuclear.set(pet);
    }

    // Makes a mark of length 3 along x in the plane z = 1, tied to its scan by drawingVolumeID
    // alone. The note is what tells two marks with the same id apart once they are filed.
    ImageMeasurement markOn(const std::shared_ptr<Volume> &volume, const QUuid &id, const QString &note)
    {
        ImageMeasurement mark;
        mark.id = id;
        mark.number = 1;
        mark.tool = DrawTool::roi;
        mark.normal = {0, 0, 1};
        mark.a = {1, 1, 1};
        mark.b = {4, 1, 1};
        mark.note = note;
        mark.drawingVolumeID = volume->id;
        return mark;
    }

    // The note of the mark as filed, or nothing when it was not filed.
    std::optional<QString> filedNote(const QUuid &id, const std::shared_ptr<Volume> &volume)
    {
        // Stays empty unless the store calls back for this id, so a mark that was not filed
        // differs from one filed with an empty note.
        std::optional<QString> note;
        window.marks().patientNotes->annotationFiles.loadMarks(*volume, std::set<QUuid>{id}, {},
                                                       [&](const SavedAnnotation &saved) {
                                                           note = saved.measurement(volume).note;
                                                       });
        return note;
    }

    QString workspaceFile() const { return window.marks().patientNotes->annotationFiles.workspaceURL(study); }

    Workspace::Session savedSession() const
    {
        QFile file(workspaceFile());
        // GoogleTest allows the fatal ASSERT macros only in functions that return void, so a
        // failed open is reported here without leaving the function.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return Workspace::Session::fromBinary(file.readAll());
    }

    // Returns the message of a failed save. A save that goes through gives "(saved)", which
    // matches no expected message, so an unexpected success shows up in the comparison. Only
    // ImportError is caught; other exceptions fail the test.
    QString saveFailure()
    {
        try {
            window.saveWorkspace();
        } catch (const ImportError &error) {
            return error.message;
        }
        return QStringLiteral("(saved)");
    }

    // Declared before the window, and so destroyed after it: the folder still exists while the
    // window is torn down.
    QTemporaryDir database;
    QStringList reports;
    Workspace window;
    std::shared_ptr<Volume> ct = scan({.study = study, .stack = QStringLiteral("ct")});
    std::shared_ptr<Volume> pet = scan({.modality = QStringLiteral("PT"), .study = study, .stack = QStringLiteral("pet")});
};

TEST_F(SavedWorkspaceCapture, ViewStateCopiesTheWorkspaceProperties)
{
    window.rows().preset.set({2, 4, false});
    window.rows().comparing.set(true);
    window.rows().rowSources.set({QStringLiteral("a"), QStringLiteral("b")});
    window.rows().scanScale = 0.5f;
    window.rows().scanOffset.set(3.0f);
    window.views().zoom.set({{Pane::fused, 2.0f}});
    window.savedBalances = {{Pane::fused, 0.25f}};
    window.nativeWindowLimit = 12;
    window.tabs().batchSourceRole = Pane::axial;
    window.marks().tool.set(DrawTool::voi);

    const Workspace::ViewState view = window.currentViewState();
    EXPECT_EQ(view.preset, (PaneGridPreset{2, 4, false}));
    EXPECT_TRUE(view.comparing);
    EXPECT_EQ(view.rowSources, (QStringList{"a", "b"}));
    EXPECT_EQ(view.scanScale, 0.5f);
    EXPECT_EQ(view.scanOffset, 3.0f);
    EXPECT_EQ(view.zoom, (std::map<Pane, float>{{Pane::fused, 2.0f}}));
    EXPECT_EQ(view.savedBalances, (std::map<Pane, float>{{Pane::fused, 0.25f}}));
    EXPECT_EQ(view.nativeWindowLimit, 12.0f);
    EXPECT_EQ(view.batchSourceRole, Pane::axial);
    EXPECT_EQ(view.tool, DrawTool::voi);
    // Pane order and windows were not set above; they are compared with whatever the window
    // currently holds.
    EXPECT_EQ(view.paneOrder, window.rows().paneOrder());
    EXPECT_EQ(view.windows, window.windows());
}

TEST_F(SavedWorkspaceCapture, PaneNamesItsVolumesSeriesMarksAndTree)
{
    // A static series, so the pane is expected to name it by id with planar left false. Its three
    // frames are numbered 0 to 2, which makes frame 2 the last one.
    const ReferenceSeries series = planarSeries(3, false, study);
    window.referenceSeries.set(series);
    window.referenceFrame.set(2);
    window.linkMetalReduction(ct);
    const QUuid id = QUuid::createUuid();
    window.marks().measurements.set({markOn(ct, id, {})});
    window.marks().selectedIDs.set({id});
    // An assigned slot without a volume still belongs to the tree and has to appear in the saved
    // pane.
    window.rows().makeAssignedPane(4, nullptr);
    window.rows().activeAssignment.set(4);
    auto exportTab = std::make_shared<Workspace>();
    exportTab->tabs().isBatchPreview = true;
    exportTab->tabs().batchPlan->sourceName = QStringLiteral("PET/CT");
    window.tabs().exportTab.set(exportTab);

    const Workspace::SavedPane pane = window.captureSavedPane();
    EXPECT_EQ(pane.anatomy, (Workspace::StackKey{study, QStringLiteral("ct")}));
    EXPECT_EQ(pane.nuclear, (Workspace::StackKey{study, QStringLiteral("pet")}));
    EXPECT_EQ(pane.marLink, (Workspace::StackKey{study, QStringLiteral("ct")}));
    EXPECT_FALSE(pane.fusionCandidate);
    EXPECT_EQ(pane.reference, series.id);
    EXPECT_FALSE(pane.planar);
    EXPECT_EQ(pane.frame, 2);
    EXPECT_EQ(pane.marks, std::vector<QUuid>{id});
    EXPECT_EQ(pane.selected, std::vector<QUuid>{id});
    EXPECT_EQ(pane.active, 4);
    // The root pane carries no batch plan; the plan is expected in the export tab's pane, checked
    // below.
    EXPECT_FALSE(pane.batch);
    ASSERT_EQ(pane.assigned.count(4), 1u);
    ASSERT_EQ(pane.tabs.count(QStringLiteral("export")), 1u);
    ASSERT_TRUE(pane.tabs.at(QStringLiteral("export")).batch);
    EXPECT_EQ(pane.tabs.at(QStringLiteral("export")).batch->sourceName, QStringLiteral("PET/CT"));
}

TEST_F(SavedWorkspaceCapture, ActiveTabFollowsTheTabFlags)
{
    struct Case {
        bool showingExport;
        bool showingOblique;
        const char *expected;
    };
    // Covers all four combinations of the two flags. When both are set, export wins over mpr.
    for (const Case c : {Case{false, false, "main"}, Case{false, true, "mpr"}, Case{true, false, "export"},
                         Case{true, true, "export"}}) {
        window.tabs().showingExport.set(c.showingExport);
        window.tabs().showingObliqueTab.set(c.showingOblique);
        EXPECT_EQ(window.captureSavedPane().activeTab, QLatin1String(c.expected))
            << c.showingExport << c.showingOblique;
    }
}

TEST_F(SavedWorkspaceCapture, SaveNeedsADatabaseFolderAndAStudy)
{
    window.studies().browserStudies.set({});
    EXPECT_EQ(saveFailure(), QStringLiteral("Open a study before saving the workspace."));
    BrowserStudy entry;
    entry.id = study;
    // Brings the study back, so that the absent folder is the only reason left for the second
    // failure. Both cases give the same message.
    window.studies().browserStudies.set({entry});
    window.marks().patientNotes->annotationFiles.databaseFolder = nullptr;
    EXPECT_EQ(saveFailure(), QStringLiteral("Open a study before saving the workspace."));
    // Asks the temporary folder directly, since the store's callback is gone by now. Neither
    // failed save may have created anything in it.
    EXPECT_TRUE(QDir(database.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SavedWorkspaceCapture, MarkWithoutSourceStopsTheSaveAfterTheMarksBeforeIt)
{
    const QUuid first = QUuid::createUuid();
    ImageMeasurement orphan = markOn(ct, QUuid::createUuid(), {});
    orphan.drawingVolumeID = QUuid::createUuid(); // a volume no longer shown
    // The order matters: the mark with a source comes first and is filed before the orphan stops
    // the save. It stays filed, but no workspace file is written.
    window.marks().measurements.set({markOn(ct, first, QStringLiteral("kept")), orphan});

    EXPECT_EQ(saveFailure(), QStringLiteral("A measurement is missing its source series."));
    EXPECT_EQ(filedNote(first, ct), QStringLiteral("kept"));
    EXPECT_FALSE(QFileInfo::exists(workspaceFile()));
}

TEST_F(SavedWorkspaceCapture, SharedMarkIsFiledOnceFromTheFirstPaneAndBatchPreviewsLast)
{
    const QUuid rowMark = QUuid::createUuid();
    const QUuid tabMark = QUuid::createUuid();
    // Both slots show a mark with the same id but a different note, so the filed note reveals
    // which copy was written. Slot 0 comes first in the tree and wins.
    window.rows().makeAssignedPane(0, ct)->marks().measurements.set({markOn(ct, rowMark, QStringLiteral("slot 0"))});
    window.rows().makeAssignedPane(4, ct)->marks().measurements.set({markOn(ct, rowMark, QStringLiteral("slot 4"))});
    // Tree order visits "export" before "mpr"; the export preview still comes last.
    auto exportTab = std::make_shared<Workspace>();
    exportTab->tabs().isBatchPreview = true;
    exportTab->anatomy.set(ct);
    exportTab->marks().measurements.set({markOn(ct, tabMark, QStringLiteral("export"))});
    window.tabs().exportTab.set(exportTab);
    auto obliqueTab = std::make_shared<Workspace>();
    obliqueTab->tabs().isObliqueSession = true;
    obliqueTab->marks().patientNotes = window.marks().patientNotes;
    obliqueTab->anatomy.set(ct);
    // The same id as the mark in the export preview. The oblique tab's copy has to be the one
    // filed, although export comes earlier in the tree.
    obliqueTab->marks().measurements.set({markOn(ct, tabMark, QStringLiteral("pane"))});
    window.tabs().obliqueTab.set(obliqueTab);

    window.saveWorkspace();
    EXPECT_EQ(filedNote(rowMark, ct), QStringLiteral("slot 0"));
    EXPECT_EQ(filedNote(tabMark, ct), QStringLiteral("pane"));
    const Workspace::Session session = savedSession();
    // Filing a mark once does not shorten the panes' lists: slot 4 and the export tab still name
    // the id whose note came from elsewhere.
    EXPECT_EQ(session.root.assigned.at(4).marks, std::vector<QUuid>{rowMark});
    EXPECT_EQ(session.root.tabs.at(QStringLiteral("export")).marks, std::vector<QUuid>{tabMark});
}

TEST_F(SavedWorkspaceCapture, MetalListsTheCTVolumesOfTheWindow)
{
    // Called for its effect, not its result: the CT now has a metal reduction, which the save then
    // lists with its default settings. The PET adds no entry, so the size is 1.
    metalReductionOf(*ct);
    window.saveWorkspace();
    Workspace::Session session = savedSession();
    ASSERT_EQ(session.metal.size(), 1u);
    EXPECT_EQ(session.metal[0].stack, (Workspace::StackKey{study, QStringLiteral("ct")}));
    EXPECT_FALSE(session.metal[0].enabled);
    EXPECT_EQ(session.metal[0].strength, QStringLiteral("Med"));

    // The CT is still set as the window's anatomy, yet its entry disappears: the list follows the
    // window's volumes, not what its panes show.
    window.volumes.set({pet});
    window.saveWorkspace();
    EXPECT_TRUE(savedSession().metal.empty());
}

TEST_F(SavedWorkspaceCapture, SavingTwiceLeavesOneFileWithTheSecondContent)
{
    window.saveWorkspace();
    window.studies().browserVisible.set(false);
    window.views().zoom.set({{Pane::fused, 3.0f}});
    window.saveWorkspace();

    const Workspace::Session session = savedSession();
    EXPECT_FALSE(session.browserVisible);
    EXPECT_EQ(session.studies, QStringList{study});
    EXPECT_EQ(session.version, 1);
    // The window has not changed since the second save, so capturing it again must give exactly
    // what the file holds.
    EXPECT_EQ(session.root, window.captureSavedPane());
    // Hidden files are listed too, so a temporary file left behind by either save would fail this
    // check.
    EXPECT_EQ(QFileInfo(workspaceFile()).dir().entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Workspace.plist")});
}

// A full disk that shows only when the saved workspace is flushed: the save
// fails with the system's words and the workspace saved before stays byte for
// byte; the marks, written first, are saved.
TEST_F(SavedWorkspaceCapture, AFullDiskKeepsTheSavedWorkspaceByteForByte)
{
    window.saveWorkspace();
    QFile saved(workspaceFile());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();

    // A new mark and a new zoom make the next save differ from the first one. Without a change,
    // equal bytes would not show that the old file was kept.
    const QUuid id = QUuid::createUuid();
    window.marks().measurements.set({markOn(pet, id, QStringLiteral("kept"))});
    window.views().zoom.set({{Pane::fused, 3.0f}});
    {
        // The failure applies to the name Workspace.plist, so the marks can still be written. It
        // lasts as long as this object, and the block ends it before the results are read.
        const FileSystem::InjectedWriteFailure full(ENOSPC, QStringLiteral("Workspace.plist"));
        // The reason is taken from strerror because its wording differs between systems and
        // languages.
        EXPECT_EQ(saveFailure(), QStringLiteral("The file \u201CWorkspace.plist\u201D could not be saved (%1).")
                                     .arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    }
    // Opening again works only because the file was closed after the first read; QFile refuses to
    // open while it is already open.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    EXPECT_EQ(filedNote(id, pet), std::optional<QString>(QStringLiteral("kept")));
    EXPECT_EQ(QFileInfo(workspaceFile()).dir().entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Workspace.plist")});
}

} // namespace
