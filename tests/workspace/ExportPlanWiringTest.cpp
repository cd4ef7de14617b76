// The export tab's workspace and its plan: the tab configures the plan, its
// panes draw through the plan's cameras, and its navigation moves the plan's
// slices.

#include "workspace/Workspace.h"

#include "volume/Volume.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

class ExportPlanWiring : public workspacetest::WorkspaceTest
{
protected:
    // A window showing a CT and a PET of one frame, focused on the fused pane,
    // with its export tab open.
    std::shared_ptr<Workspace> openExport()
    {
        ct = workspacetest::box({.frame = QStringLiteral("1"), .size = {16, 16, 12}, .spacing = {2, 2, 3}, .depths = {},
                  .study = QStringLiteral("S")});
        pet = workspacetest::box({.modality = QStringLiteral("PT"), .frame = QStringLiteral("1"), .depths = {},
                   .study = QStringLiteral("S")});
        window.volumes.set({ct, pet});
        window.studies().loadVolumes(ct, pet, ct->center());
        window.focus(Pane::fused);
        exported = window.volume(Pane::fused);
        window.tabs().openExportTab(window);
        return window.tabs().exportTab();
    }

    Workspace window;
    std::shared_ptr<Volume> ct;
    std::shared_ptr<Volume> pet;
    std::shared_ptr<Volume> exported;
};

TEST_F(ExportPlanWiring, TheTabConfiguresItsPlan)
{
    const std::shared_ptr<Workspace> tab = openExport();
    ASSERT_TRUE(tab);
    const BatchPlan &plan = *tab->tabs().batchPlan;
    EXPECT_EQ(plan.target(), Pane::axial);
    ASSERT_EQ(plan.stacks.size(), 3u);
    ASSERT_TRUE(exported);
    EXPECT_EQ(plan.stacks.at(Pane::axial).count, exported->size[2]);
    EXPECT_EQ(plan.stacks.at(Pane::sagittal).count, exported->size[0]);
    EXPECT_EQ(plan.sourceName, exported->name);
    EXPECT_EQ(plan.modalityName, QStringLiteral("PT/CT"));
    EXPECT_EQ(plan.preferences, window.tabs().batchPreferences);
    EXPECT_EQ(plan.projectionCenter, pet->center());
    // The stack panes start without current slices.
    EXPECT_TRUE(plan.slices().empty());
}

TEST_F(ExportPlanWiring, PanesDrawThroughThePlansCameras)
{
    const std::shared_ptr<Workspace> tab = openExport();
    ASSERT_TRUE(tab);
    BatchPlan &plan = *tab->tabs().batchPlan;
    plan.startAngle.set(30);
    const QSizeF size(300, 200);
    EXPECT_EQ(tab->views().camera(Pane::axial, size), plan.exportCamera(Pane::axial, std::nullopt, size));
    EXPECT_EQ(tab->views().camera(Pane::mip, size), plan.exportCamera(Pane::mip, 30.0f, size));
    plan.slices.set({{Pane::coronal, 3}});
    EXPECT_EQ(tab->views().camera(Pane::coronal, size), plan.exportCamera(Pane::coronal, std::nullopt, size));
}

TEST_F(ExportPlanWiring, NavigationMovesThePlansSlices)
{
    const std::shared_ptr<Workspace> tab = openExport();
    ASSERT_TRUE(tab);
    BatchPlan &plan = *tab->tabs().batchPlan;
    int viewChanges = 0;
    QObject::connect(tab.get(), &Workspace::viewChanged, [&] { ++viewChanges; });
    const Vec3 corner = exported->worldPoint({0, 0, 0});
    tab->views().setPaneLocation(corner, Pane::axial);
    EXPECT_EQ(plan.slices().at(Pane::axial), 1);
    EXPECT_EQ(plan.slices().at(Pane::sagittal), 1);
    EXPECT_EQ(plan.slices().at(Pane::coronal), 1);
    EXPECT_GT(viewChanges, 0) << "a plan change redraws the preview";

    tab->views().scrollSlices(Pane::axial, 2, {0, 0, 1});
    EXPECT_EQ(plan.slices().at(Pane::axial), 3);
    // A step that is not a number moves nothing.
    tab->views().scrollSlices(Pane::axial, std::numeric_limits<float>::quiet_NaN(), {0, 0, 1});
    EXPECT_EQ(plan.slices().at(Pane::axial), 3);
}

} // namespace
