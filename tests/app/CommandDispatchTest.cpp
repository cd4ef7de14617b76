/*
 * Runs toolbar commands through CommandDispatch on real Workspace objects and checks what they
 * change. A dispatch is given the window's workspace, the shown workspace and a
 * CommandToolbarState. perform() refuses an unavailable command; otherwise it edits a workspace,
 * opens a popover in the toolbar state or calls a function from Operations. The outcome of such a
 * function comes back through saveError() of the toolbar state or snapshotMessage of the window's
 * workspace. Where a command would need a dialog, a capture or an export, the tests pass in fakes
 * that record how they were called.
 */
#include "app/CommandDispatch.h"

#include "browser/BrowserStudy.h"
#include "database/StudyDatabase.h"
#include "platform/FolderChooser.h"
#include "platform/UserDefaults.h"
#include "support/TestApplication.h"
#include "workspace/ViewportCapture.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/Workspace.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using workspacetest::box;

// A box of the modality in the frame of reference.
std::shared_ptr<Volume> boxOf(const QString &modality, const QString &frame = QStringLiteral("1.2.3"))
{
    workspacetest::GeometryBox spec;
    spec.modality = modality;
    spec.frame = frame;
    return workspacetest::box(spec);
}

// The sections of two toolbar columns. A column ignores a shortcut whose command lies outside its
// sections, which ShortcutsReachTheirWindowsColumnOnly relies on.
const std::vector<ToolSection> viewSections{ToolSection::view, ToolSection::navigation, ToolSection::analysis,
                                            ToolSection::reconstruction};
const std::vector<ToolSection> studySections{ToolSection::study};

// A window with a CT, a PET and one study. GoogleTest makes a new fixture for each test, so a
// change to windowWorkspace does not reach the next one; the defaults file is shared by the suite.
class CommandDispatchTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static, because QTemporaryDir removes its folder when destroyed and the standard
        // defaults go on using the file after this function returns. It also keeps the tests away
        // from the user's own settings.
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
    }

    void SetUp() override
    {
        ct = box({});
        pet = boxOf(QStringLiteral("PT"));
        windowWorkspace.volumes.set({ct, pet});
        windowWorkspace.anatomy.set(ct);
        windowWorkspace.nuclear.set(pet);
        // A study in the browser is what hasStudies reports, and saving or restoring the workspace
        // needs it. The snapshot test writes the same id into its catalogue, so keep the two
        // equal.
        BrowserStudy study;
        study.id = QStringLiteral("1.2.840.1");
        windowWorkspace.studies().browserStudies.set({study});
    }

    std::shared_ptr<Volume> ct;
    std::shared_ptr<Volume> pet;
    Workspace windowWorkspace;
};

} // namespace

TEST_F(CommandDispatchTest, TheSnapshotReadsTheThreeWorkspaces)
{
    // The slot gets a Workspace of its own. Pane commands and context.active turn to it once
    // activeAssignment names the slot.
    const std::shared_ptr<Workspace> row = windowWorkspace.rows().makeAssignedPane(2, pet);
    windowWorkspace.rows().activeAssignment.set(2);
    row->views().toggleFlip(row->focusedPane(), true);
    windowWorkspace.marks().tool.set(DrawTool::square);
    windowWorkspace.views().synchronized.set(false);
    windowWorkspace.studies().browserVisible.set(false);
    // The window's workspace is passed as the shown one too. The third, active, is not passed but
    // found through activeAssignment.
    const CommandContext context = commandContext(windowWorkspace, windowWorkspace);
    // active: the slot's own workspace, showing only the emission.
    EXPECT_EQ(context.active.focusedPane, Pane::emission);
    EXPECT_FALSE(context.active.hasAnatomy);
    EXPECT_TRUE(context.active.hasNuclear);
    EXPECT_LT(context.active.focusedFlip.x, 0);
    EXPECT_EQ(context.shown.tool, DrawTool::square);
    EXPECT_FALSE(context.shown.synchronized);
    EXPECT_TRUE(context.windowWorkspace.hasStudies);
    EXPECT_FALSE(context.windowWorkspace.browserVisible);
}

TEST_F(CommandDispatchTest, ToolCommandsSetTheShownWorkspacesTool)
{
    CommandToolbarState state(viewSections);
    CommandDispatch dispatch(windowWorkspace, windowWorkspace, state);
    EXPECT_TRUE(dispatch.perform(WorkCommand::zoom));
    EXPECT_EQ(windowWorkspace.marks().tool(), DrawTool::zoom);

    // Measure with its popover open: the click that opened it changes nothing.
    state.openPopup(WorkCommand::measure);
    EXPECT_FALSE(dispatch.perform(WorkCommand::measure));
    EXPECT_EQ(windowWorkspace.marks().tool(), DrawTool::zoom);
    // A tool row: the tool, and the popover closes.
    dispatch.chooseTool(DrawTool::angle);
    EXPECT_EQ(windowWorkspace.marks().tool(), DrawTool::angle);
    EXPECT_FALSE(state.popup());

    // The last shape chosen is the one ROI selects next.
    state.followTool(DrawTool::square);
    // followTool keeps the square in the toolbar state. Moving to pan first shows that ROI uses
    // this memory and not the current tool.
    windowWorkspace.marks().tool.set(DrawTool::pan);
    EXPECT_TRUE(dispatch.perform(WorkCommand::roi));
    EXPECT_EQ(windowWorkspace.marks().tool(), DrawTool::square);
}

TEST_F(CommandDispatchTest, CommandsActOnTheirWorkspace)
{
    struct Case {
        WorkCommand command;
        std::function<bool(const Workspace &)> read;
    };
    const std::vector<Case> cases{
        {WorkCommand::lines, [](const Workspace &w) { return w.referenceLines(); }},
        {WorkCommand::browser, [](const Workspace &w) { return w.studies().browserVisible(); }},
        {WorkCommand::sync, [](const Workspace &w) { return w.views().synchronized(); }},
        {WorkCommand::flipHorizontal, [](const Workspace &w) { return w.views().flip(w.focusedPane()).x < 0; }},
        {WorkCommand::flipVertical, [](const Workspace &w) { return w.views().flip(w.focusedPane()).y < 0; }},
        {WorkCommand::cine, [](const Workspace &w) { return w.views().isPlaying(w.focusedPane()); }},
        {WorkCommand::mip, [](const Workspace &w) { return w.views().showsProjection(w.focusedPane()); }},
    };
    for (const Case &c : cases) {
        // Each command gets a fresh workspace, so nothing left by one can affect the next. No
        // study is set, as none of these needs one.
        Workspace workspace;
        workspace.volumes.set({ct, pet});
        workspace.anatomy.set(ct);
        workspace.nuclear.set(pet);
        CommandToolbarState state({ToolSection::view, ToolSection::navigation, ToolSection::reconstruction,
                                   ToolSection::study});
        CommandDispatch dispatch(workspace, workspace, state);
        // Some states start on, as synchronized does, others off, as the vertical flip does.
        // Comparing with the first reading covers both, and the second perform has to lead back to
        // it.
        const bool before = c.read(workspace);
        ASSERT_TRUE(dispatch.perform(c.command)) << rawValue(c.command).toStdString();
        EXPECT_NE(c.read(workspace), before) << rawValue(c.command).toStdString();
        ASSERT_TRUE(dispatch.perform(c.command));
        EXPECT_EQ(c.read(workspace), before) << rawValue(c.command).toStdString();
    }
}

TEST_F(CommandDispatchTest, PaneCommandsReachTheActiveSlotAndWindowCommandsTheLibrary)
{
    const std::shared_ptr<Workspace> row = windowWorkspace.rows().makeAssignedPane(1, ct);
    windowWorkspace.rows().activeAssignment.set(1);
    CommandToolbarState state(viewSections);
    CommandDispatch dispatch(windowWorkspace, windowWorkspace, state);
    EXPECT_EQ(dispatch.active(), row.get());
    ASSERT_TRUE(dispatch.perform(WorkCommand::flipVertical));
    EXPECT_LT(row->views().flip(row->focusedPane()).y, 0);
    EXPECT_GT(windowWorkspace.views().flip(windowWorkspace.focusedPane()).y, 0);

    // The rows belong to the window's grid, so this command goes past the active slot.
    ASSERT_TRUE(dispatch.perform(WorkCommand::orthogonal));
    EXPECT_TRUE(windowWorkspace.rows().showsOrthogonalRows());
}

TEST_F(CommandDispatchTest, PopoverCommandsOnlyOpenTheirPopover)
{
    for (const WorkCommand command : {WorkCommand::layout, WorkCommand::link, WorkCommand::slab}) {
        CommandToolbarState state(viewSections);
        CommandDispatch dispatch(windowWorkspace, windowWorkspace, state);
        // perform() returns true for opening the popover; the preset read before it shows that the
        // grid waits for a choice.
        const PaneGridPreset preset = windowWorkspace.rows().preset();
        ASSERT_TRUE(dispatch.perform(command));
        EXPECT_EQ(state.popup(), command);
        EXPECT_EQ(windowWorkspace.rows().preset(), preset);
    }
    // A choice in the layout picker changes the grid; dismissing closes both.
    CommandToolbarState state(viewSections);
    CommandDispatch dispatch(windowWorkspace, windowWorkspace, state);
    dispatch.perform(WorkCommand::layout);
    const PaneGridPreset sixPanes{2, 3, false};
    dispatch.applyPreset(sixPanes);
    dispatch.dismissLayoutPicker();
    EXPECT_EQ(windowWorkspace.rows().preset(), sixPanes);
    EXPECT_FALSE(state.popup());
}

TEST_F(CommandDispatchTest, ImportAsksForAFolderOnlyWhileNotLoading)
{
    // Records whether each request was for a comparison, and cancels.
    class Chooser final : public FolderChooser
    {
    public:
        explicit Chooser(std::vector<bool> &asked) : asked_(asked) {}
        std::optional<QString> choose(const Request &request) override
        {
            // The confirm label tells the two requests apart: {false, true} below means a plain
            // import and then a comparison.
            asked_.push_back(request.confirmLabel == QStringLiteral("Add Comparison"));
            return std::nullopt;
        }

    private:
        std::vector<bool> &asked_;
    };
    std::vector<bool> asked;
    windowWorkspace.studies().importer = StudyImporter({.chooser = std::make_shared<Chooser>(asked)});
    CommandToolbarState state(studySections);
    CommandDispatch dispatch(windowWorkspace, windowWorkspace, state);
    windowWorkspace.studies().loading.set(true);
    EXPECT_FALSE(dispatch.isEnabled(WorkCommand::importStudy));
    EXPECT_FALSE(dispatch.perform(WorkCommand::importStudy));
    EXPECT_TRUE(asked.empty());
    windowWorkspace.studies().loading.set(false);
    // True although the chooser cancels: the result says that the command ran, not that a folder
    // was imported.
    EXPECT_TRUE(dispatch.perform(WorkCommand::importStudy));
    EXPECT_TRUE(dispatch.perform(WorkCommand::prior));
    EXPECT_EQ(asked, (std::vector<bool>{false, true}));
}

TEST_F(CommandDispatchTest, CommandsOfModulesNotInTheProgramStayUnavailable)
{
    CommandToolbarState state({ToolSection::study, ToolSection::reconstruction});
    // With an empty Operations none of these commands has a function behind it, so they are
    // refused although a study is open and nothing is loading.
    CommandDispatch dispatch(windowWorkspace, windowWorkspace, state, CommandDispatch::Operations{});
    for (const WorkCommand command : {WorkCommand::save, WorkCommand::batchExport, WorkCommand::snapshot,
                                      WorkCommand::saveWorkspace, WorkCommand::restoreWorkspace,
                                      WorkCommand::oblique}) {
        EXPECT_FALSE(dispatch.isProvided(command)) << rawValue(command).toStdString();
        EXPECT_FALSE(dispatch.isEnabled(command)) << rawValue(command).toStdString();
        EXPECT_FALSE(dispatch.perform(command)) << rawValue(command).toStdString();
    }
    EXPECT_EQ(windowWorkspace.snapshotMessage(), QString());

    // Given its operation, a command is available by the usual rules.
    CommandDispatch::Operations operations;
    int opened = 0;
    operations.openObliqueSession = [&opened](Workspace &) { ++opened; };
    // No value means the save worked; a string would be the text of the failure.
    operations.saveWorkspace = [](Workspace &) { return std::optional<QString>(); };
    CommandDispatch provided(windowWorkspace, windowWorkspace, state, operations);
    EXPECT_TRUE(provided.perform(WorkCommand::oblique));
    EXPECT_EQ(opened, 1);
    windowWorkspace.studies().loading.set(true);
    EXPECT_FALSE(provided.isEnabled(WorkCommand::saveWorkspace));
}

TEST_F(CommandDispatchTest, SnapshotTakesTheKeyImageOfTheCommandedWorkspace)
{
    // The pane the capture is asked for; it grabs a plain grey image.
    class Capture final : public ViewportCapture
    {
    public:
        // Records the request when the pane is looked up, before the returned function is run to
        // grab the image.
        Grab find(Workspace &workspace, Pane pane) override
        {
            asked.emplace_back(&workspace, pane);
            // Two by two pixels at 4 bytes each make the 16 bytes, all set to 90.
            return [] { return Bitmap{2, 2, std::make_shared<std::vector<std::uint8_t>>(16, 90)}; };
        }
        std::vector<std::pair<Workspace *, Pane>> asked;
    };
    dicomtest::ensureCoreApplication(); // the message's expiry
    QTemporaryDir folder;
    StudyRecord record;
    record.id = QStringLiteral("1.2.840.1");
    QFile catalogue(folder.filePath(QStringLiteral("Studies.json")));
    ASSERT_TRUE(catalogue.open(QIODevice::WriteOnly));
    catalogue.write(StudyRecord::encodeCatalogue({record}));
    // Closing writes the buffered bytes out, so the database made from this path finds the whole
    // catalogue.
    catalogue.close();
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    StudyDatabase database(folder.filePath(QStringLiteral("Studies.json")), defaults);
    const auto capture = std::make_shared<Capture>();
    CommandToolbarState state(studySections);

    // Without the catalogue or the capture there is no key image.
    for (const CommandDispatch::Operations &missing : {CommandDispatch::standardOperations(&database),
                                                       CommandDispatch::standardOperations(nullptr, capture)}) {
        // The first set has no capture and the second no database; either gap makes the command
        // unavailable.
        CommandDispatch dispatch(windowWorkspace, windowWorkspace, state, missing);
        EXPECT_FALSE(dispatch.isProvided(WorkCommand::snapshot));
        EXPECT_FALSE(dispatch.isEnabled(WorkCommand::snapshot));
    }

    CommandDispatch dispatch(windowWorkspace, windowWorkspace, state, CommandDispatch::standardOperations(&database, capture));
    EXPECT_TRUE(dispatch.isEnabled(WorkCommand::snapshot));
    ASSERT_TRUE(dispatch.perform(WorkCommand::snapshot));
    ASSERT_EQ(capture->asked.size(), 1u);
    // No slot or export is open, so the window's workspace is asked, with the fused pane focused
    // by default.
    EXPECT_EQ(capture->asked.front(), std::make_pair(&windowWorkspace, Pane::fused));
    // The number rises with each saved image, to 2 further down, and the text goes to the window's
    // workspace even when another workspace was captured.
    EXPECT_EQ(windowWorkspace.snapshotMessage(), QStringLiteral("Key image 1 saved"));
    EXPECT_EQ(database.error(), std::nullopt);

    // An export opened over the oblique tab takes the command.
    const auto exportView = std::make_shared<Workspace>();
    // Differs from the window in both address and focused pane, so a wrong choice shows in either
    // half of the pair.
    exportView->anatomy.set(ct);
    exportView->focus(Pane::axial);
    windowWorkspace.tabs().exportOverOblique.set(exportView);
    // The dispatch was built before this view existed, so it has to look up its target at each
    // perform.
    ASSERT_TRUE(dispatch.perform(WorkCommand::snapshot));
    ASSERT_EQ(capture->asked.size(), 2u);
    EXPECT_EQ(capture->asked.back(), std::make_pair(exportView.get(), Pane::axial));
    EXPECT_EQ(windowWorkspace.snapshotMessage(), QStringLiteral("Key image 2 saved"));

    // Busy: the command waits.
    windowWorkspace.snapshotBusy.set(true);
    EXPECT_FALSE(dispatch.isEnabled(WorkCommand::snapshot));
    EXPECT_FALSE(dispatch.perform(WorkCommand::snapshot));
    EXPECT_EQ(capture->asked.size(), 2u);
}

TEST_F(CommandDispatchTest, SaveAndExportOfADetectorViewRunThePlanarExport)
{
    // Each operation records its call and fails when told to.
    std::vector<std::pair<QString, Workspace *>> calls;
    // The operations capture this by reference, so a value set later changes what the next call
    // reports; empty means no failure.
    std::optional<QString> failure;
    CommandDispatch::Operations operations;
    operations.saveImage = [&](Workspace &active, CommandDispatch::Completion done) {
        calls.emplace_back(QStringLiteral("png"), &active);
        // Completes at once, so saveError() can be read as soon as perform() returns.
        done(failure);
    };
    operations.openExportTab = [&](Workspace &, Workspace &source) {
        calls.emplace_back(QStringLiteral("tab"), &source);
    };
    operations.exportPlanarView = [&](Workspace &, Workspace &active, bool fromSave,
                                      CommandDispatch::Completion done) {
        calls.emplace_back(fromSave ? QStringLiteral("planar save") : QStringLiteral("planar export"), &active);
        done(failure);
    };
    CommandToolbarState state(studySections);
    CommandDispatch dispatch(windowWorkspace, windowWorkspace, state, operations);
    ASSERT_TRUE(dispatch.perform(WorkCommand::save));
    ASSERT_TRUE(dispatch.perform(WorkCommand::batchExport));

    // A planar detector view takes both commands.
    auto planar = boxOf(QStringLiteral("NM"));
    planar->detectorView = Volume::DetectorView{.series = QStringLiteral("9.9")};
    // With the CT gone the planar volume is the one shown. The ASSERT below stops the test if that
    // does not make a detector view, since the later calls would then take the wrong route.
    windowWorkspace.anatomy.set(nullptr);
    windowWorkspace.nuclear.set(planar);
    ASSERT_TRUE(windowWorkspace.showsDetectorView());
    ASSERT_TRUE(dispatch.perform(WorkCommand::save));
    ASSERT_TRUE(dispatch.perform(WorkCommand::batchExport));
    // The same two commands twice over, routed by what is shown: PNG and tab for volumes, the
    // planar export with fromSave true and then false for the detector view.
    const std::vector<std::pair<QString, Workspace *>> expected{{QStringLiteral("png"), &windowWorkspace},
                                                                {QStringLiteral("tab"), &windowWorkspace},
                                                                {QStringLiteral("planar save"), &windowWorkspace},
                                                                {QStringLiteral("planar export"), &windowWorkspace}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(state.saveError(), std::nullopt) << "a cancel or a success shows nothing";

    // A failure of either goes to the toolbar's alert.
    failure = QStringLiteral("The selected NM frame changed.");
    ASSERT_TRUE(dispatch.perform(WorkCommand::batchExport));
    EXPECT_EQ(state.saveError(), failure);
    state.failureDismissed();
    // Going back to the PET and CT ends the detector view, and save leads to saveImage again.
    windowWorkspace.nuclear.set(pet);
    windowWorkspace.anatomy.set(ct);
    failure = QStringLiteral("Unable to encode PNG");
    ASSERT_TRUE(dispatch.perform(WorkCommand::save));
    EXPECT_EQ(state.saveError(), failure);

    // The standard operations export planar views once the window gives its
    // capture and dialogs.
    EXPECT_FALSE(CommandDispatch::standardOperations().exportPlanarView);
}

TEST_F(CommandDispatchTest, ObliqueTabSetsItsOwnFlagAndCannotSynchronize)
{
    Workspace tab;
    tab.tabs().isObliqueSession = true;
    tab.anatomy.set(ct);
    // Inside an oblique session the command turns on the tab's own flag. It starts off here so
    // that the change can be seen.
    tab.oblique.set(false);
    CommandToolbarState state(viewSections);
    CommandDispatch dispatch(windowWorkspace, tab, state);
    EXPECT_FALSE(dispatch.isEnabled(WorkCommand::sync));
    EXPECT_FALSE(dispatch.perform(WorkCommand::sync));
    EXPECT_TRUE(tab.views().synchronized());
    ASSERT_TRUE(dispatch.perform(WorkCommand::oblique));
    EXPECT_TRUE(tab.oblique());
}

TEST_F(CommandDispatchTest, SavingTheWorkspaceReportsItsOutcome)
{
    CommandToolbarState state(studySections);
    std::optional<QString> failure;
    CommandDispatch::Operations operations;
    // Returns whatever failure holds at the time of the call, so one operation plays both
    // outcomes.
    operations.saveWorkspace = [&failure](Workspace &) { return failure; };
    CommandDispatch dispatch(windowWorkspace, windowWorkspace, state, operations);
    int reported = 0;
    dispatch.failureReported = [&reported] { ++reported; };

    // Left over from an earlier snapshot. A failed save has to keep both, while a successful one
    // clears the path and replaces the text.
    windowWorkspace.lastSnapshot.set(QStringLiteral("/tmp/key.png"));
    windowWorkspace.snapshotMessage.set(QStringLiteral("Snapshot saved"));
    failure = QStringLiteral("The folder “Annotations” is read-only.");
    // True means the save was tried; its failure goes to saveError() and failureReported.
    ASSERT_TRUE(dispatch.perform(WorkCommand::saveWorkspace));
    EXPECT_EQ(state.saveError(), failure);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(windowWorkspace.lastSnapshot(), QStringLiteral("/tmp/key.png"));
    EXPECT_EQ(windowWorkspace.snapshotMessage(), QStringLiteral("Snapshot saved"));

    state.failureDismissed();
    failure.reset();
    ASSERT_TRUE(dispatch.perform(WorkCommand::saveWorkspace));
    EXPECT_FALSE(state.saveError());
    EXPECT_EQ(windowWorkspace.lastSnapshot(), std::nullopt);
    EXPECT_EQ(windowWorkspace.snapshotMessage(), QStringLiteral("Workspace saved"));

    // A later save that fails takes the earlier one's success off the status bar.
    state.failureDismissed();
    failure = QStringLiteral("The file “Workspace.plist” could not be saved (No space left on device).");
    ASSERT_TRUE(dispatch.perform(WorkCommand::saveWorkspace));
    EXPECT_EQ(state.saveError(), failure);
    // Unlike Snapshot saved above, Workspace saved would now be untrue, so the failure empties the
    // message.
    EXPECT_EQ(windowWorkspace.snapshotMessage(), QString());
    EXPECT_EQ(reported, 2);
}

TEST_F(CommandDispatchTest, RestoringTheWorkspaceReportsItsLaterOutcome)
{
    CommandToolbarState state(studySections);
    std::vector<CommandDispatch::Completion> pending;
    CommandDispatch::Operations operations;
    // Keeps the completion instead of calling it, so the test decides when the restore ends and
    // how.
    operations.restoreWorkspace = [&pending](Workspace &, CommandDispatch::Completion done) {
        pending.push_back(std::move(done));
    };
    {
        // The inner block ends the dispatch before state, so that a completion can arrive after
        // the dispatch is gone and state can still be read.
        CommandDispatch dispatch(windowWorkspace, windowWorkspace, state, operations);
        ASSERT_TRUE(dispatch.perform(WorkCommand::restoreWorkspace));
        ASSERT_EQ(pending.size(), 1u);
        pending.back()(QStringLiteral("No saved workspace for this study."));
        EXPECT_EQ(state.saveError(), QStringLiteral("No saved workspace for this study."));
        EXPECT_NE(windowWorkspace.snapshotMessage(), QStringLiteral("Workspace restored"));

        state.failureDismissed();
        windowWorkspace.lastSnapshot.set(QStringLiteral("/tmp/key.png"));
        ASSERT_TRUE(dispatch.perform(WorkCommand::restoreWorkspace));
        pending.back()(std::nullopt);
        EXPECT_FALSE(state.saveError());
        EXPECT_EQ(windowWorkspace.lastSnapshot(), std::nullopt);
        EXPECT_EQ(windowWorkspace.snapshotMessage(), QStringLiteral("Workspace restored"));

        // Left unanswered, so its completion outlives the dispatch that made it.
        ASSERT_TRUE(dispatch.perform(WorkCommand::restoreWorkspace));
    }
    // The column is gone when the restore fails: nothing is left to show it.
    pending.back()(QStringLiteral("late"));
    EXPECT_FALSE(state.saveError());
}

TEST_F(CommandDispatchTest, ShortcutsReachTheirWindowsColumnOnly)
{
    Workspace otherWindow;
    CommandToolbarState view(viewSections);
    CommandToolbarState study(studySections);
    CommandDispatch viewDispatch(windowWorkspace, windowWorkspace, view);
    CommandDispatch studyDispatch(windowWorkspace, windowWorkspace, study);

    const bool lines = windowWorkspace.referenceLines();
    // A shortcut carries the window it was pressed in, and one from another window is not this
    // column's to handle.
    EXPECT_EQ(viewDispatch.receiveShortcut(&otherWindow, QStringLiteral("Reference Lines")).action,
              ShortcutAction::ignore);
    EXPECT_EQ(windowWorkspace.referenceLines(), lines);
    EXPECT_EQ(studyDispatch.receiveShortcut(&windowWorkspace, QStringLiteral("Reference Lines")).action,
              ShortcutAction::ignore);
    EXPECT_EQ(viewDispatch.receiveShortcut(&windowWorkspace, QStringLiteral("Reference Lines")).action,
              ShortcutAction::perform);
    EXPECT_NE(windowWorkspace.referenceLines(), lines);
    // Part of a title is not a match: Lines alone finds no command.
    EXPECT_EQ(viewDispatch.receiveShortcut(&windowWorkspace, QStringLiteral("Lines")).action, ShortcutAction::ignore);

    // The custom grid while loading: the layout picker opens, custom only.
    windowWorkspace.studies().loading.set(true);
    // Layout stays available during a load, so the shortcut opens its picker where an import would
    // be refused.
    const ShortcutOutcome custom = viewDispatch.receiveShortcut(&windowWorkspace, QStringLiteral("Custom Grid"));
    EXPECT_EQ(custom.action, ShortcutAction::openPopover);
    EXPECT_TRUE(view.layoutPickerMode().customGridOnly);

    // No slab on a projection.
    windowWorkspace.studies().loading.set(false);
    // The result is unavailable rather than ignore: the command belongs to this column but cannot
    // run now.
    windowWorkspace.views().toggleProjection();
    ASSERT_TRUE(windowWorkspace.views().showsProjection(windowWorkspace.focusedPane()));
    EXPECT_EQ(viewDispatch.receiveShortcut(&windowWorkspace, QStringLiteral("Slab Thickness")).action,
              ShortcutAction::unavailable);
    EXPECT_TRUE(windowWorkspace.slabs().empty());
}

TEST_F(CommandDispatchTest, TheSlabEditorReadsAndWritesThePanesEntry)
{
    // Two functions tied to one workspace and one pane, so SlabEdit can work without knowing
    // either.
    const SlabEdit::Read read = slabReader(windowWorkspace, Pane::axial);
    const SlabEdit::Write write = slabWriter(windowWorkspace, Pane::axial);
    EXPECT_EQ(read(), SlabSettings::single());
    SlabEdit edit(read, write);
    // Choosing a mode writes a whole entry, here with a thickness of 1.0, and leaves the coronal
    // pane without one.
    edit.chooseMode(SlabMode::average);
    EXPECT_EQ(windowWorkspace.slabs().at(Pane::axial), (SlabSettings{1.0f, SlabMode::average}));
    EXPECT_FALSE(windowWorkspace.slabs().count(Pane::coronal));
    {
        // Held by a unique_ptr so that it can be destroyed while the two functions live on. They
        // have to notice this: the read falls back to single() and the write does nothing.
        auto gone = std::make_unique<Workspace>();
        const SlabEdit::Read lateRead = slabReader(*gone, Pane::axial);
        const SlabEdit::Write lateWrite = slabWriter(*gone, Pane::axial);
        gone.reset();
        EXPECT_EQ(lateRead(), SlabSettings::single());
        lateWrite(SlabSettings{5.0f, SlabMode::maximum}); // nothing to write into, no crash
    }
}
