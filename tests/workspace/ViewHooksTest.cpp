/*
 * Checks which pane key the view state is read from and written to: slice location, zoom and pan.
 * Synchronised panes share one entry, whereas unsynchronised panes, projections and export
 * previews can have their own. A write through `setZoom` or `setPan` names one pane, and the tests
 * then look in the maps to see under which key it landed and who else received it.
 */
#include "workspace/Workspace.h"

#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class ViewHooks : public WorkspaceTest
{
};

TEST_F(ViewHooks, UnsynchronisedPanesAnswerTheirOwnLocationOnceTheyHaveOne)
{
    Workspace workspace;
    workspace.views().synchronized.set(false);
    workspace.views().sliceLocation.set({1, 1, 1});
    EXPECT_EQ(workspace.views().sliceLocationFor(Pane::axial), (Vec3{1, 1, 1}));
    // Only the axial pane gets an entry. After the shared location moves to {3, 3, 3}, axial still
    // answers {2, 2, 2}, while coronal, which has no entry, follows the shared one.
    workspace.views().paneLocations.set({{Pane::axial, Vec3{2, 2, 2}}});
    workspace.views().sliceLocation.set({3, 3, 3});
    EXPECT_EQ(workspace.views().sliceLocationFor(Pane::axial), (Vec3{2, 2, 2}));
    EXPECT_EQ(workspace.views().sliceLocationFor(Pane::coronal), (Vec3{3, 3, 3}));
    workspace.views().synchronized.set(true);
    EXPECT_EQ(workspace.views().sliceLocationFor(Pane::axial), (Vec3{3, 3, 3}));
}

TEST_F(ViewHooks, SynchronisedClinicalZoomIsSharedButAProjectionKeepsItsOwn)
{
    Workspace workspace;
    workspace.studies().loadVolumes(scan({}), scan({.modality = QStringLiteral("PT")}), {});
    workspace.views().setZoom(2, Pane::anatomy);
    // The zoom was set on the anatomy pane but is stored under `axial`, the common key of the
    // clinical panes. The pan set on the fused pane below lands there as well.
    EXPECT_EQ(workspace.views().zoom(), (std::map<Pane, float>{{Pane::axial, 2.0f}}));
    workspace.views().setZoom(3, Pane::mip);
    EXPECT_EQ(workspace.views().zoom().at(Pane::mip), 3.0f);
    EXPECT_EQ(workspace.views().zoom().at(Pane::axial), 2.0f) << "nothing follows a projection";
    workspace.views().setPan({4, 5}, Pane::fused);
    EXPECT_EQ(workspace.views().pan().at(Pane::axial), (Vec2{4, 5}));
}

TEST_F(ViewHooks, ExportPreviewKeepsZoomUnderThePaneAndInItsPlan)
{
    Workspace preview;
    preview.tabs().isBatchPreview = true;
    preview.views().setZoom(2, Pane::anatomy);
    preview.views().setPan({1, 2}, Pane::anatomy);
    // In a preview the zoom stays under `anatomy` instead of moving to the `axial` key, and the
    // batch plan receives the same value. Clearing has to empty both places.
    EXPECT_EQ(preview.views().zoom().at(Pane::anatomy), 2.0f);
    EXPECT_EQ(preview.tabs().batchPlan->zoom().at(Pane::anatomy), 2.0f);
    EXPECT_EQ(preview.tabs().batchPlan->pan().at(Pane::anatomy), (Vec2{1, 2}));
    preview.views().clearPanZoom();
    EXPECT_TRUE(preview.views().zoom().empty());
    EXPECT_TRUE(preview.tabs().batchPlan->zoom().empty());
    EXPECT_TRUE(preview.tabs().batchPlan->pan().empty());
}

TEST_F(ViewHooks, ZoomReachesTheSlotsOfASynchronisedGrid)
{
    Workspace primary;
    const auto volume = scan({});
    primary.studies().loadVolumes(volume, nullptr, {});
    primary.rows().preset.set({2, 3, false});
    const auto slot = primary.rows().makeAssignedPane(4, volume);
    primary.views().setZoom(1.5f, Pane::anatomy);
    // The slot is asked for its own key, so the test does not depend on which pane is focused in
    // slot 4 or on how that pane maps to a key.
    EXPECT_EQ(slot->views().zoom().at(slot->viewKey(slot->focusedPane())), 1.5f);
}

} // namespace
