/*
 * Checks which pane or slot of a workspace is focused, on screen, enlarged or playing, and which
 * plane it cuts. A row made with addRow works together with the workspace that owns it: focus in
 * the row sets the owner's active slot, a cine started there stops the others, and a cursor it
 * moves is stored on the owner. Announcements counts the change signals of one workspace from its
 * construction on, which lets the tests prove that a repeated value is not published again.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace workspacetest;

class PaneFocus : public WorkspaceTest
{
};

// Gives the slots in their default order; range(3) is {0, 1, 2}.
std::vector<int> range(int count)
{
    std::vector<int> slots(static_cast<std::size_t>(count));
    std::iota(slots.begin(), slots.end(), 0);
    return slots;
}

TEST_F(PaneFocus, FocusInARowMakesItsSlotTheOwnersActiveAssignment)
{
    Workspace primary;
    auto row = addRow(primary, 4);
    row->focus(Pane::axial);
    EXPECT_EQ(row->focusedPane(), Pane::axial);
    EXPECT_EQ(primary.rows().activeAssignment(), 4);

    // Reporting the slot the owner already holds publishes nothing.
    Announcements seen(primary);
    row->focus(Pane::coronal);
    EXPECT_EQ(seen.willChange, 0);

    // Focus in the owner itself clears the active slot, so activeWorkspace() falls back to the
    // owner.
    primary.focus(Pane::emission);
    EXPECT_EQ(primary.rows().activeAssignment(), std::nullopt);
    EXPECT_EQ(&primary.activeWorkspace(), &primary);
}

TEST_F(PaneFocus, FocusOfARowWhoseMakerIsGoneChangesOnlyTheRow)
{
    auto primary = std::make_shared<Workspace>();
    auto row = addRow(*primary, 1);
    // The owner lets go of its rows before it is destroyed, while the local pointer keeps this row
    // alive. Focusing must then cope with having nowhere to report the slot.
    primary->rows().assignedPanes.set({});
    primary.reset();
    row->focus(Pane::sagittal);
    EXPECT_EQ(row->focusedPane(), Pane::sagittal);
}

TEST_F(PaneFocus, LayoutPanesFollowTheSessionAndLayout)
{
    Workspace workspace;
    EXPECT_EQ(workspace.rows().layoutPanes(), (std::vector<Pane>{Pane::anatomy, Pane::emission, Pane::fused, Pane::mip}));
    workspace.rows().gridLayout.set(GridLayout::mpr);
    EXPECT_EQ(workspace.rows().layoutPanes(), (std::vector<Pane>{Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip}));
    // The oblique session outranks the layout, which is still mpr here: it has no 3D MIP and puts
    // the sagittal pane first.
    workspace.tabs().isObliqueSession = true;
    EXPECT_EQ(workspace.rows().layoutPanes(), (std::vector<Pane>{Pane::sagittal, Pane::axial, Pane::coronal}));
}

TEST_F(PaneFocus, VisibleSlots)
{
    struct Case {
        const char *name;
        std::function<void(Workspace &)> arrange;
        std::vector<int> slots;
    };
    // A slot is a position in the layout: with the default panes anatomy, emission, fused and mip,
    // maximised fused is slot 2 and single mip slot 3. An order of {3, 1} is shown as it is,
    // without being filled up to 12, and slot 4 drops out of a 2 × 2 grid. Slot 7 is shown
    // although that grid ends at 3, because a maximised assignment comes before the grid and
    // before a maximised pane.
    const Case cases[] = {
        {"2 × 2", [](Workspace &) {}, range(4)},
        {"2 × 6", [](Workspace &w) { w.rows().preset.set(PaneGridPreset{2, 6, false}); }, range(12)},
        {"2+1", [](Workspace &w) { w.rows().preset.set(PaneGridPreset{2, 2, true}); }, range(3)},
        {"short order",
         [](Workspace &w) {
             w.rows().preset.set(PaneGridPreset{2, 6, false});
             w.rows().paneOrder.set({3, 1});
         },
         {3, 1}},
        {"permuted order", [](Workspace &w) { w.rows().paneOrder.set({2, 0, 3, 1, 4}); }, {2, 0, 3, 1}},
        {"maximised layout pane", [](Workspace &w) { w.rows().maximizedPane.set(Pane::fused); }, {2}},
        {"maximised pane not in the layout", [](Workspace &w) { w.rows().maximizedPane.set(Pane::axial); }, range(4)},
        {"single pane", [](Workspace &w) { w.rows().singlePane.set(Pane::mip); }, {3}},
        {"maximised row wins",
         [](Workspace &w) {
             w.rows().maximizedPane.set(Pane::fused);
             w.rows().maximizedAssignment.set(7);
         },
         {7}},
    };
    for (const Case &c : cases) {
        Workspace workspace;
        c.arrange(workspace);
        EXPECT_EQ(workspace.rows().visibleSlots(), c.slots) << c.name;
    }
    Workspace workspace;
    // Axial is not in the default layout, so it has no slot to enlarge and the full order is
    // shown.
    workspace.rows().maximizedPane.set(Pane::axial);
    EXPECT_EQ(workspace.rows().visibleSlots(), workspace.rows().shownPaneOrder());
}

TEST_F(PaneFocus, EnlargedPaneIsTheMaximisedElseTheSinglePane)
{
    Workspace workspace;
    EXPECT_EQ(workspace.rows().enlargedPane(), std::nullopt);
    workspace.rows().singlePane.set(Pane::emission);
    EXPECT_EQ(workspace.rows().enlargedPane(), Pane::emission);
    // singlePane still holds emission at this point, so the check shows which of the two wins.
    workspace.rows().maximizedPane.set(Pane::anatomy);
    EXPECT_EQ(workspace.rows().enlargedPane(), Pane::anatomy);
}

TEST_F(PaneFocus, PlayingState)
{
    Workspace workspace;
    // The 3D MIP rotates; another projection pane plays until told not to.
    EXPECT_TRUE(workspace.views().isPlaying(Pane::mip));
    workspace.views().projectionOverrides.set({{Pane::fused, true}});
    EXPECT_TRUE(workspace.views().isPlaying(Pane::fused));
    workspace.views().setPlaying(false, Pane::fused);
    EXPECT_FALSE(workspace.views().isPlaying(Pane::fused));
    // The stop is stored as an entry of false, since a projection without an entry counts as
    // playing.
    EXPECT_EQ(workspace.views().projectionPlaying(), (std::map<Pane, bool>{{Pane::fused, false}}));
    workspace.views().setPlaying(false, Pane::mip);
    EXPECT_FALSE(workspace.views().rotating());
    // A slice pane plays while it is the cine pane.
    EXPECT_FALSE(workspace.views().isPlaying(Pane::axial));
    workspace.views().setPlaying(true, Pane::axial);
    EXPECT_TRUE(workspace.views().isPlaying(Pane::axial));
    EXPECT_EQ(workspace.views().cinePane(), Pane::axial);
    // With a reference series every pane plays as a cine, the 3D MIP too.
    workspace.referenceSeries.set(ReferenceSeries{});
    workspace.views().setPlaying(true, Pane::mip);
    EXPECT_EQ(workspace.views().cinePane(), Pane::mip);
    EXPECT_FALSE(workspace.views().rotating());
    EXPECT_TRUE(workspace.views().isPlaying(Pane::mip));
    workspace.views().setPlaying(false, Pane::mip);
    EXPECT_EQ(workspace.views().cinePane(), std::nullopt);
}

TEST_F(PaneFocus, ASliceCineStartedInOneRowStopsTheOthers)
{
    Workspace primary;
    auto first = addRow(primary, 0);
    auto second = addRow(primary, 1);
    primary.views().cinePane.set(Pane::anatomy);
    // The stop has to reach upward as well as sideways: here the owner's own cine ends, further
    // down that of a sibling row.
    first->views().setPlaying(true, Pane::axial);
    EXPECT_EQ(primary.views().cinePane(), std::nullopt);
    EXPECT_EQ(first->views().cinePane(), Pane::axial);

    second->views().setPlaying(true, Pane::coronal);
    EXPECT_EQ(first->views().cinePane(), std::nullopt);
    EXPECT_EQ(second->views().cinePane(), Pane::coronal);

    // Stopping touches only the row that stops.
    primary.views().cinePane.set(Pane::fused);
    second->views().setPlaying(false, Pane::coronal);
    EXPECT_EQ(second->views().cinePane(), std::nullopt);
    EXPECT_EQ(primary.views().cinePane(), Pane::fused);
}

TEST_F(PaneFocus, DetectorViewNeedsAPlanarEmissionAndNoReferenceSeries)
{
    Workspace workspace;
    EXPECT_FALSE(workspace.showsDetectorView());
    auto planar = makeVolume({.modality = QStringLiteral("NM"), .unit = QStringLiteral("counts")});
    workspace.nuclear.set(planar);
    EXPECT_FALSE(workspace.showsDetectorView());
    // The volume is changed after it was handed over; the workspace holds the same object, so its
    // answer changes without another set().
    planar->detectorView = Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), false, false};
    EXPECT_TRUE(workspace.showsDetectorView());
    // Even a series without frames takes the detector view away.
    workspace.referenceSeries.set(ReferenceSeries{});
    EXPECT_FALSE(workspace.showsDetectorView());
}

TEST_F(PaneFocus, PlaneOfAPane)
{
    Workspace workspace;
    workspace.views().clinicalPlane.set(Pane::coronal);
    // Anatomy is a clinical pane, so its entry is passed over while synchronized and counts once
    // that is off; the entry of axial counts straight away. Without an entry, sagittal shows its
    // own plane, while a clinical pane such as emission shows the clinical plane.
    workspace.views().mprPlanes.set({{Pane::anatomy, Pane::sagittal}, {Pane::axial, Pane::coronal}});
    EXPECT_EQ(workspace.plane(Pane::mip), Pane::mip);
    EXPECT_EQ(workspace.plane(Pane::anatomy), Pane::coronal); // synchronized: the clinical plane
    EXPECT_EQ(workspace.plane(Pane::fused), Pane::coronal);
    EXPECT_EQ(workspace.plane(Pane::axial), Pane::coronal);
    EXPECT_EQ(workspace.plane(Pane::sagittal), Pane::sagittal);
    workspace.views().synchronized.set(false);
    EXPECT_EQ(workspace.plane(Pane::anatomy), Pane::sagittal);
    EXPECT_EQ(workspace.plane(Pane::emission), Pane::coronal);
    // A 3D MIP switched to a slice cuts the clinical plane.
    workspace.views().projectionOverrides.set({{Pane::mip, false}, {Pane::axial, true}});
    EXPECT_EQ(workspace.plane(Pane::mip), Pane::coronal);
    EXPECT_EQ(workspace.plane(Pane::axial), Pane::mip);

    auto planar = makeVolume({.modality = QStringLiteral("NM"), .unit = QStringLiteral("counts")});
    planar->detectorView = Volume::DetectorView{};
    workspace.nuclear.set(planar);
    // A detector view outranks the overrides set above: axial, a projection a moment ago, comes
    // out as a plain axial plane.
    for (const Pane pane : allCases<Pane>())
        EXPECT_EQ(workspace.plane(pane), Pane::axial) << rawValue(pane).toStdString();
}

TEST_F(PaneFocus, SharedCursorChangesOnlyForANewPointOrFrame)
{
    Workspace primary;
    auto row = addRow(primary, 1);
    auto hidden = addRow(primary, 9); // not among the 2 × 2 slots
    Announcements ofPrimary(primary);
    Announcements ofRow(*row);
    Announcements ofHidden(*hidden);
    auto volume = ct();

    row->updateSharedCursor(*volume, Vec3{1, 2, 3});
    // The repeat is deliberate: point and frame are the same, so the counts below stay at 1.
    row->updateSharedCursor(*volume, Vec3{1, 2, 3});
    ASSERT_TRUE(primary.views().sharedCursor());
    EXPECT_EQ(primary.views().sharedCursor()->point, (Vec3{1, 2, 3}));
    EXPECT_EQ(primary.views().sharedCursor()->sourceFrame, QStringLiteral("1.2.3"));
    EXPECT_FALSE(row->views().sharedCursor());
    EXPECT_EQ(ofPrimary.willChange, 1);
    // Rows on screen redraw their crosshair; a row off screen does not.
    EXPECT_EQ(ofRow.willChange, 1);
    EXPECT_EQ(ofRow.view, 1);
    EXPECT_EQ(ofHidden.willChange, 0);

    auto other = makeVolume({.frame = QStringLiteral("9.8.7")});
    // The point is unchanged here; the new frame alone makes it a new cursor.
    primary.updateSharedCursor(*other, Vec3{1, 2, 3});
    EXPECT_EQ(primary.views().sharedCursor()->sourceFrame, QStringLiteral("9.8.7"));
    EXPECT_EQ(ofPrimary.willChange, 2);

    // Without a frame of reference the volume's identifier stands for it.
    auto unframed = makeVolume({.frame = QString()});
    primary.updateSharedCursor(*unframed, Vec3{1, 2, 3});
    const QString id = primary.views().sharedCursor()->sourceFrame;
    EXPECT_EQ(id, unframed->id.toString(QUuid::WithoutBraces).toUpper());
    // 32 hexadecimal digits and 4 hyphens, without the braces.
    EXPECT_EQ(id.size(), 36);
}

} // namespace
