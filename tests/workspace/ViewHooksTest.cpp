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
    workspace.synchronized.set(false);
    workspace.sliceLocation.set({1, 1, 1});
    EXPECT_EQ(workspace.sliceLocationFor(Pane::axial), (Vec3{1, 1, 1}));
    workspace.paneLocations.set({{Pane::axial, Vec3{2, 2, 2}}});
    workspace.sliceLocation.set({3, 3, 3});
    EXPECT_EQ(workspace.sliceLocationFor(Pane::axial), (Vec3{2, 2, 2}));
    EXPECT_EQ(workspace.sliceLocationFor(Pane::coronal), (Vec3{3, 3, 3}));
    workspace.synchronized.set(true);
    EXPECT_EQ(workspace.sliceLocationFor(Pane::axial), (Vec3{3, 3, 3}));
}

TEST_F(ViewHooks, SynchronisedClinicalZoomIsSharedButAProjectionKeepsItsOwn)
{
    Workspace workspace;
    workspace.studies().loadVolumes(scan({}), scan({.modality = QStringLiteral("PT")}), {});
    workspace.setZoom(2, Pane::anatomy);
    EXPECT_EQ(workspace.zoom(), (std::map<Pane, float>{{Pane::axial, 2.0f}}));
    workspace.setZoom(3, Pane::mip);
    EXPECT_EQ(workspace.zoom().at(Pane::mip), 3.0f);
    EXPECT_EQ(workspace.zoom().at(Pane::axial), 2.0f) << "nothing follows a projection";
    workspace.setPan({4, 5}, Pane::fused);
    EXPECT_EQ(workspace.pan().at(Pane::axial), (Vec2{4, 5}));
}

TEST_F(ViewHooks, ExportPreviewKeepsZoomUnderThePaneAndInItsPlan)
{
    Workspace preview;
    preview.tabs().isBatchPreview = true;
    preview.setZoom(2, Pane::anatomy);
    preview.setPan({1, 2}, Pane::anatomy);
    EXPECT_EQ(preview.zoom().at(Pane::anatomy), 2.0f);
    EXPECT_EQ(preview.tabs().batchPlan->zoom().at(Pane::anatomy), 2.0f);
    EXPECT_EQ(preview.tabs().batchPlan->pan().at(Pane::anatomy), (Vec2{1, 2}));
    preview.clearPanZoom();
    EXPECT_TRUE(preview.zoom().empty());
    EXPECT_TRUE(preview.tabs().batchPlan->zoom().empty());
    EXPECT_TRUE(preview.tabs().batchPlan->pan().empty());
}

TEST_F(ViewHooks, ZoomReachesTheSlotsOfASynchronisedGrid)
{
    Workspace primary;
    const auto volume = scan({});
    primary.studies().loadVolumes(volume, nullptr, {});
    primary.preset.set({2, 3, false});
    const auto slot = primary.rows().makeAssignedPane(4, volume);
    primary.setZoom(1.5f, Pane::anatomy);
    EXPECT_EQ(slot->zoom().at(slot->viewKey(slot->focusedPane())), 1.5f);
}

} // namespace
