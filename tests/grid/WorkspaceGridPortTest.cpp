/*
 * Tests the port through which a pane grid reads a workspace and sends the user's actions back to
 * it. A port is built from two workspaces: for the main grid both are the same object, for an
 * oblique tab the first is the tab's and the second the window's. The tests check both directions,
 * the state the port reports and what its calls change in the workspace or in the row workspace
 * assigned to a slot. Refused actions are checked by their return value or by state that stays as
 * it was.
 */
#include "grid/WorkspaceGridPort.h"

#include "platform/UserDefaults.h"
#include "workspace/VolumeBoxes.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class WorkspaceGridPortTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Being static, the folder outlives this function and is removed only when the process
        // ends. The standard defaults point to a file in it, so it has to exist for as long as the
        // tests run.
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
    }
};

std::shared_ptr<Volume> ct()
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    // The voxel list holds one value because the size is 1 x 1 x 1; the two have to be changed
    // together.
    p.size = {1, 1, 1};
    p.voxels = {0};
    return Volume::create(std::move(p));
}

} // namespace

TEST_F(WorkspaceGridPortTest, ReadsTheGridStateOfTheWorkspace)
{
    Workspace workspace;
    auto empty = std::make_shared<Workspace>();
    auto shown = std::make_shared<Workspace>();
    shown->anatomy.set(ct());
    // Slot 0 gets a workspace without anatomy and slot 4 one with it. That difference is what the
    // false and true in assignedSlots report below.
    workspace.rows().assignedPanes.set({{0, empty}, {4, shown}});
    workspace.rows().comparing.set(true);
    workspace.rows().markedPanes.set({2});
    workspace.rows().maximizedPane.set(Pane::mip);
    WorkspaceGridPort port(workspace, workspace);
    const GridState state = port.gridState();
    EXPECT_EQ(state.assignedSlots, (std::map<int, bool>{{0, false}, {4, true}}));
    EXPECT_TRUE(state.comparing);
    EXPECT_EQ(state.markedPanes, std::set<int>{2});
    EXPECT_EQ(state.enlargedPane, Pane::mip);
    EXPECT_EQ(state.browserSession, workspace.studies().browserSession);
    EXPECT_EQ(state.layoutPanes, workspace.rows().layoutPanes());
    EXPECT_EQ(state.shownPaneOrder(), workspace.rows().shownPaneOrder());
}

TEST_F(WorkspaceGridPortTest, PaneDropSwapsTwoSlotsOfTheOrder)
{
    Workspace workspace;
    WorkspaceGridPort port(workspace, workspace);
    QSignalSpy changed(&port, &PaneGridPort::changed);
    const std::vector<int> before = workspace.rows().paneOrder();
    // Two refusals: pane 1 dropped on its own slot, and a pane whose session is a fresh UUID and
    // so not the one of this workspace. Neither may touch the order or send a signal.
    EXPECT_FALSE(port.dropPane(PaneDrag{workspace.studies().browserSession, 1}, 1));
    EXPECT_FALSE(port.dropPane(PaneDrag{QUuid::createUuid(), 1}, 3));
    EXPECT_EQ(workspace.rows().paneOrder(), before);
    EXPECT_EQ(changed.count(), 0);

    ASSERT_TRUE(port.dropPane(PaneDrag{workspace.studies().browserSession, 1}, 3));
    // The expected order is built from the one read before the drop, so the test holds whatever
    // order a workspace starts with.
    std::vector<int> swapped = before;
    std::swap(swapped[1], swapped[3]);
    EXPECT_EQ(workspace.rows().paneOrder(), swapped);
    // This is a lower bound, which leaves open how many signals one swap sends.
    EXPECT_GE(changed.count(), 1);

    // A single pane offers no swapping.
    workspace.rows().preset.set(PaneGridPreset::single());
    EXPECT_FALSE(port.canDropPane(PaneDrag{workspace.studies().browserSession, 0}, 1));
}

TEST_F(WorkspaceGridPortTest, AssignedSlotsAreReadAndSteppedThroughTheirOwnWorkspace)
{
    Workspace workspace;
    auto row = std::make_shared<Workspace>();
    ReferenceSeries series;
    series.id = QStringLiteral("1.2");
    // Three frames make 0 to 2 the valid range: frame 2 below is the last one, and -4 is clamped
    // to 0.
    series.frames.resize(3);
    row->referenceSeries.set(series);
    workspace.rows().assignedPanes.set({{5, row}});
    WorkspaceGridPort port(workspace, workspace);
    QSignalSpy changed(&port, &PaneGridPort::changed);

    ASSERT_TRUE(port.assignedSlot(5));
    EXPECT_EQ(port.assignedSlot(5)->referenceSeries->id, QStringLiteral("1.2"));
    EXPECT_EQ(port.assignedSlot(1), std::nullopt);

    port.setReferenceFrame(5, 2);
    EXPECT_EQ(row->referenceFrame(), 2);
    EXPECT_GE(changed.count(), 1); // a row's change reaches the grid
    port.setReferenceFrame(5, -4);
    EXPECT_EQ(row->referenceFrame(), 0);
    port.setActiveAssignment(5);
    EXPECT_EQ(workspace.rows().activeAssignment(), 5);
    // Slots without a workspace are left alone.
    port.setReferenceFrame(1, 2);
    // No expectation follows, so this call and the one before it pass by returning normally.
    port.setPlaying(1, true);
}

TEST_F(WorkspaceGridPortTest, ADoubleClickedSlotIsMaximisedAndRestoredByItsOwner)
{
    Workspace workspace;
    const std::shared_ptr<Workspace> row = workspace.rows().makeAssignedPane(3, workspacetest::box({}));
    WorkspaceGridPort port(workspace, workspace);
    // The same call does both steps: the first one maximises slot 3 and makes it the active
    // assignment, the second clears the maximised assignment again.
    port.toggleMaximized(3);
    EXPECT_EQ(workspace.rows().maximizedAssignment(), 3);
    EXPECT_EQ(workspace.rows().activeAssignment(), 3);
    // While a slot is maximised, the cells derived from the port's state hold that slot alone.
    EXPECT_EQ(GridCells::of(port.gridState(), true).slots, std::vector<int>{3});
    port.toggleMaximized(3);
    EXPECT_EQ(workspace.rows().maximizedAssignment(), std::nullopt);
    // A slot without its own workspace has nothing to maximise.
    port.toggleMaximized(1);
    EXPECT_EQ(workspace.rows().maximizedAssignment(), std::nullopt);
}

TEST_F(WorkspaceGridPortTest, ObliqueTabTakesFusionsOfTheLibrarysMatchingEmission)
{
    using workspacetest::box;
    Workspace windowWorkspace;
    auto tab = std::make_shared<Workspace>();
    tab->tabs().isObliqueSession = true;
    // This local hides the ct() helper above. It comes from the default box, so it has the same
    // frame as pet below.
    const auto ct = box({});
    workspacetest::GeometryBox petSpec;
    petSpec.modality = QStringLiteral("PT");
    const auto pet = box(petSpec);
    // Changing the spec after pet was built gives a second PET that differs from it in the frame
    // alone, so only the frame can explain why one is accepted and the other refused.
    petSpec.frame = QStringLiteral("9.9");
    const auto foreignPET = box(petSpec);
    windowWorkspace.volumes.set({ct, pet, foreignPET});
    windowWorkspace.tabs().obliqueTab.set(tab);
    windowWorkspace.tabs().showingObliqueTab.set(true);
    tab->anatomy.set(ct);
    WorkspaceGridPort port(*tab, windowWorkspace);

    const BrowserSeries matching = workspacetest::dragOf(windowWorkspace, pet, true);
    const BrowserSeries foreign = workspacetest::dragOf(windowWorkspace, foreignPET, true);
    EXPECT_EQ(port.obliqueDropMode(matching), SeriesDropMode::fusion);
    EXPECT_EQ(port.obliqueDropMode(foreign), SeriesDropMode::unavailable);
    // The refused drop runs first, while the tab has no nuclear volume yet, so a drop that took
    // effect in spite of returning false would show in the next check.
    EXPECT_FALSE(port.dropObliqueFusion(foreign, Pane::axial));
    EXPECT_EQ(tab->nuclear(), nullptr);
    EXPECT_TRUE(port.dropObliqueFusion(matching, Pane::coronal));
    EXPECT_EQ(tab->nuclear(), pet);
    // An accepted drop also moves the focus to the pane it landed on.
    EXPECT_EQ(tab->focusedPane(), Pane::coronal);

    // The main grid of the window is no oblique tab: nothing to fuse there.
    WorkspaceGridPort mainGrid(windowWorkspace, windowWorkspace);
    EXPECT_EQ(mainGrid.obliqueDropMode(matching), SeriesDropMode::unavailable);
    EXPECT_FALSE(mainGrid.dropObliqueFusion(matching, Pane::axial));
}
