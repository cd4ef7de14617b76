/*
 * Exercises how changing the pane grid affects the rest of a workspace: focus, slice locations,
 * comparison state and the row workspaces assigned to numbered slots. Each test builds its own
 * Workspace, sets state through rows() and views(), then calls arrange, applyPreset or
 * resyncLinkedViews and reads the state back. arrange switches to a named layout and resets the
 * comparison, while applyPreset changes the number of slots and fills new ones from what is
 * already shown. Slots are numbered from 0, row by row, so a grid of 2 by 3 has slots 0 to 5.
 */
#include "workspace/Workspace.h"

#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class GridPresets : public WorkspaceTest
{
};

TEST_F(GridPresets, ArrangeGivesEveryPaneTheFocusedPanesFormerLocation)
{
    Workspace workspace;
    // The location passed here differs from both pane locations set below, so the {4, 5, 6}
    // expected later can only come from the sagittal entry.
    workspace.studies().loadVolumes(scan({}), nullptr, {1, 1, 1});
    workspace.views().synchronized.set(false);
    workspace.focus(Pane::sagittal);
    // Axial gets a different location on purpose: it has the focus after arrange, so reading the
    // location after the focus moved would give {9, 9, 9}.
    workspace.views().paneLocations.set({{Pane::sagittal, Vec3{4, 5, 6}}, {Pane::axial, Vec3{9, 9, 9}}});
    // From here to the clinical plane, each setting is one that arrange has to undo; the checks
    // after the loop read them back. Slot 2 lies among the four layout positions, so its
    // assignment must go.
    workspace.rows().comparing.set(true);
    workspace.rows().makeAssignedPane(2, nullptr);
    workspace.rows().orthogonalRows.set(true);
    workspace.rows().maximizedPane.set(Pane::axial);
    workspace.rows().preset.set({2, 4, false});
    workspace.views().clinicalPlane.set(Pane::coronal);

    workspace.rows().arrange(GridLayout::mpr);
    for (const Pane pane : allCases<Pane>()) {
        EXPECT_EQ(workspace.views().sliceLocationFor(pane), (Vec3{4, 5, 6})) << rawValue(pane).toStdString();
        // With synchronization off the pane's own location is read. Switching it on checks that
        // the shared location holds the same point, and it goes off again for the next pane.
        workspace.views().synchronized.set(true);
        EXPECT_EQ(workspace.views().sliceLocationFor(pane), (Vec3{4, 5, 6}));
        workspace.views().synchronized.set(false);
    }
    EXPECT_EQ(workspace.focusedPane(), Pane::axial);
    EXPECT_EQ(workspace.rows().gridLayout(), GridLayout::mpr);
    EXPECT_FALSE(workspace.rows().comparing());
    EXPECT_FALSE(workspace.rows().orthogonalRows());
    EXPECT_TRUE(workspace.rows().assignedPanes().empty());
    EXPECT_FALSE(workspace.rows().maximizedPane());
    EXPECT_EQ(workspace.rows().preset(), PaneGridPreset::quad());
    EXPECT_EQ(workspace.views().clinicalPlane(), Pane::axial);

    // The pane that gets the focus depends on the layout: axial for mpr, fused for clinical.
    workspace.rows().arrange(GridLayout::clinical);
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);
}

TEST_F(GridPresets, ArrangeKeepsSlotsBeyondTheLayoutPanes)
{
    Workspace workspace;
    workspace.rows().makeAssignedPane(1, nullptr);
    // The layout's own panes take slots 0 to 3. Slot 1 is therefore cleared, while slot 5 must
    // keep the very same workspace object and not a new one.
    const auto extra = workspace.rows().makeAssignedPane(5, nullptr);
    workspace.rows().arrange(GridLayout::clinical);
    ASSERT_EQ(workspace.rows().assignedPanes().size(), 1u);
    EXPECT_EQ(workspace.rows().assignedPanes().at(5), extra);
}

TEST_F(GridPresets, SingleEnlargesWhatHasTheFocusAndKeepsComparing)
{
    Workspace workspace;
    workspace.rows().preset.set({2, 4, false});
    workspace.rows().comparing.set(true);
    workspace.rows().makeAssignedPane(5, nullptr);
    workspace.rows().activeAssignment.set(5);

    // The single preset is not stored: it maximizes the active slot, here 5, and leaves the 2 by 4
    // preset and the comparison in place. The quad preset applied next is stored and clears both.
    workspace.rows().applyPreset(PaneGridPreset::single());
    EXPECT_EQ(workspace.rows().maximizedAssignment(), 5);
    EXPECT_TRUE(workspace.rows().comparing());
    EXPECT_EQ(workspace.rows().preset(), (PaneGridPreset{2, 4, false}));

    workspace.rows().applyPreset(PaneGridPreset::quad());
    EXPECT_FALSE(workspace.rows().comparing());
    EXPECT_FALSE(workspace.rows().maximizedAssignment());
    EXPECT_EQ(workspace.rows().preset(), PaneGridPreset::quad());

    // Without a slot the focused pane fills the grid.
    workspace.focus(Pane::emission);
    workspace.rows().applyPreset(PaneGridPreset::single());
    EXPECT_EQ(workspace.rows().maximizedPane(), Pane::emission);
    EXPECT_FALSE(workspace.rows().maximizedAssignment());
}

TEST_F(GridPresets, OnlyAnotherPresetEndsTheOrthogonalRows)
{
    Workspace workspace;
    workspace.rows().orthogonalRows.set(true);
    // The new workspace already stands at this preset, so applying it again must count as no
    // change and leave the orthogonal rows on.
    workspace.rows().applyPreset(PaneGridPreset::quad());
    EXPECT_TRUE(workspace.rows().orthogonalRows());
    workspace.rows().applyPreset({1, 2, false});
    EXPECT_FALSE(workspace.rows().orthogonalRows());
}

TEST_F(GridPresets, LargerGridFillsWithTheFreeFramesOfThePlanarSeries)
{
    {
        // Shown alone in the window: every slot takes the next frame.
        Workspace workspace;
        const ReferenceSeries series = planarSeries(8, false);
        workspace.showReferenceSeries(series, 0);
        // Six slots for eight frames: slots 0 to 5 take frames 0 to 5, and the frame shown in the
        // window itself goes to slot 0.
        workspace.rows().applyPreset({2, 3, false});
        ASSERT_EQ(workspace.rows().assignedPanes().size(), 6u);
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(workspace.rows().assignedPanes().at(slot)->nuclear(), series.frames[std::size_t(slot)].planarVolume)
                << slot;
    }
    {
        // Frames already in slots stay; the new slots take the following ones.
        Workspace workspace;
        const ReferenceSeries series = planarSeries(8, false);
        // Frames 0 to 3 are taken by slots 0 to 3, so the two added slots must continue with
        // frames 4 and 5 and not start again at frame 0.
        for (int slot = 0; slot < 4; ++slot)
            workspace.rows().makeAssignedPane(slot, nullptr)->showReferenceSeries(series, slot);
        workspace.rows().activeAssignment.set(0);
        workspace.rows().applyPreset({2, 3, false});
        ASSERT_EQ(workspace.rows().assignedPanes().size(), 6u);
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(workspace.rows().assignedPanes().at(slot)->nuclear(), series.frames[std::size_t(slot)].planarVolume)
                << slot;
    }
    {
        // More slots than frames: filling stops at the last frame.
        Workspace workspace;
        // The window starts on index 1, the last of the two frames. The grid has four slots, but
        // only two end up with an assignment.
        workspace.showReferenceSeries(planarSeries(2, false), 1);
        workspace.rows().applyPreset({2, 2, false});
        EXPECT_EQ(workspace.rows().assignedPanes().size(), 2u);
    }
}

TEST_F(GridPresets, ExtraSlotsOfASynchronizedGridShowTheVolumeAndTakeTheView)
{
    Workspace workspace;
    const auto volume = scan({.slices = 8});
    workspace.studies().loadVolumes(volume, nullptr, volume->center());
    workspace.rows().arrange(GridLayout::mpr);
    // Set after arrange, which moves the slice locations itself. Zoom and pan are stored under
    // axial because arranging as mpr left the focus there.
    workspace.views().sliceLocation.set({2, 3, 30});
    workspace.views().zoom.set({{Pane::axial, 2.5f}});
    workspace.views().pan.set({{Pane::axial, Vec2{1, -1}}});

    workspace.rows().applyPreset({2, 3, false});
    // The four mpr panes fill slots 0 to 3 without assignments, so of the six slots only 4 and 5
    // need a workspace.
    ASSERT_EQ(workspace.rows().assignedPanes().size(), 2u);
    for (int slot : {4, 5}) {
        const auto &row = workspace.rows().assignedPanes().at(slot);
        EXPECT_EQ(row->anatomy(), volume) << slot;
        EXPECT_EQ(row->views().sliceLocation(), (Vec3{2, 3, 30})) << "re-broadcast from the focused pane";
        // The row's zoom and pan are looked up under the key viewKey gives for its focused pane,
        // not under the pane name used in the owner.
        const Pane key = row->viewKey(row->focusedPane());
        EXPECT_EQ(row->views().zoom().at(key), 2.5f);
        EXPECT_EQ(row->views().pan().at(key), (Vec2{1, -1}));
    }
}

TEST_F(GridPresets, FocusMovesOntoTheGridWhenItsSlotIsNoLongerShown)
{
    {
        Workspace workspace;
        workspace.rows().preset.set({2, 4, false});
        workspace.rows().makeAssignedPane(0, nullptr);
        workspace.rows().makeAssignedPane(6, nullptr);
        workspace.rows().activeAssignment.set(6);
        // A grid of 1 by 2 shows slots 0 and 1, so slot 6 drops out of view and the active
        // assignment must fall back to slot 0.
        workspace.rows().applyPreset({1, 2, false});
        EXPECT_EQ(workspace.rows().activeAssignment(), 0);
    }
    {
        Workspace workspace;
        // This pane stands in slot 3 of the default layout, which a grid of 1 by 2 no longer
        // shows.
        workspace.focus(Pane::mip);
        workspace.rows().applyPreset({1, 2, false});
        EXPECT_EQ(workspace.focusedPane(), Pane::anatomy) << "the first slot's pane";
    }
}

TEST_F(GridPresets, ResyncWhileComparingSpreadsEachRowsViewWithinTheRow)
{
    Workspace workspace;
    workspace.rows().preset.set({2, 4, false});
    workspace.rows().comparing.set(true);
    const auto current = scan({.slices = 8});
    const auto prior = scan({.frame = QStringLiteral("5.5"), .slices = 8});
    // With four columns, slots 0 to 3 form the current row and slots 4 to 7 the prior one.
    for (int slot = 0; slot < 8; ++slot)
        workspace.rows().makeAssignedPane(slot, slot < 4 ? current : prior);
    workspace.rows().assignedPanes().at(0)->views().sliceLocation.set({1, 1, 11});
    workspace.rows().assignedPanes().at(5)->views().sliceLocation.set({2, 2, 22});
    // The active slot is the source for its own row, so 5 and not 4 sets the location there. The
    // other row has no active slot and takes its first one, slot 0.
    workspace.rows().activeAssignment.set(5);

    workspace.rows().resyncLinkedViews();
    for (int slot = 1; slot < 4; ++slot)
        EXPECT_EQ(workspace.rows().assignedPanes().at(slot)->views().sliceLocation(), (Vec3{1, 1, 11})) << slot;
    // Slot 5 is left out as the source. These slots must not receive {1, 1, 11}, which belongs to
    // the row above.
    for (const int slot : {4, 6, 7})
        EXPECT_EQ(workspace.rows().assignedPanes().at(slot)->views().sliceLocation(), (Vec3{2, 2, 22})) << slot;
}

} // namespace
