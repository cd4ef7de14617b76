/*
 * Checks what a pane is drawn from: its render state, its GPU parameters and its projection
 * request, each derived from a workspace and a pane, the last two also from a camera. The fixture
 * loads one CT and one PET volume into a fresh workspace; the tests change settings there and read
 * the derived values back. No picture is drawn, so the expectations are numbers, flags and volume
 * ids. The role of the pane decides the channels, the fusion weight and the volumes.
 */
#include "workspace/PaneRendering.h"

#include "pane/Camera.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class PaneRendering : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // Made after the preferences are reset: a workspace reads them when made.
        workspace = std::make_unique<Workspace>();
        model = workspace.get();
        anatomy = ct();
        emission = petSUV();
        model->anatomy.set(anatomy);
        model->nuclear.set(emission);
    }

    // Unit axes and a size of 64 x 48, so that the lengths expected in the parameters are simply
    // 64 and 48.
    static Camera camera()
    {
        Camera c;
        c.right = {1, 0, 0};
        c.down = {0, 1, 0};
        c.normal = {0, 0, 1};
        c.center = {0.5f, 0.5f, 0.5f};
        c.size = QSizeF(64, 48);
        return c;
    }

    std::unique_ptr<Workspace> workspace;
    Workspace *model = nullptr;
    std::shared_ptr<Volume> anatomy;
    std::shared_ptr<Volume> emission;
};

TEST_F(PaneRendering, StateFollowsThePaneNotTheFocusedOne)
{
    model->views().synchronized.set(false);
    model->slabs.set({{Pane::coronal, SlabSettings{4, SlabMode::average}}});
    model->setEmissionRange({1, 7}, Pane::emission, false);
    model->setPalette(Palette::inverse, Pane::emission);
    // Comes last because setPalette moves the focus to its own pane. Axial is not asked about
    // below, so a state read from the focused pane would fail.
    model->focus(Pane::axial);

    const PaneRenderState petOnly = paneRenderState(*model, Pane::emission);
    // A pane that shows emission alone is still handed the anatomy; its role tells what to draw,
    // not a missing volume.
    EXPECT_EQ(petOnly.anatomy, anatomy);
    EXPECT_EQ(petOnly.renderedAnatomy, anatomy);
    EXPECT_EQ(petOnly.emission, emission);
    EXPECT_EQ(petOnly.role, Pane::emission);
    EXPECT_EQ(petOnly.palette, Palette::inverse);
    EXPECT_TRUE(petOnly.showsInverseEmission);
    EXPECT_EQ(petOnly.intensity.emission, (ClosedRange{1, 7}));
    EXPECT_EQ(petOnly.slab.thickness, 0); // no entry: a single plane

    const PaneRenderState coronal = paneRenderState(*model, Pane::coronal);
    EXPECT_EQ(coronal.slab.thickness, 4);
    EXPECT_EQ(coronal.slab.mode, SlabMode::average);
    EXPECT_FALSE(coronal.showsInverseEmission);
    // The range 1 to 7 was set on the emission pane with synchronisation off, so this pane keeps
    // the default.
    EXPECT_EQ(coronal.intensity.emission, PaneIntensity().emission);
    EXPECT_FALSE(coronal.showsProjection);

    // The 3D MIP of a PET/CT shows the emission volume, and rotates by default.
    const PaneRenderState mip = paneRenderState(*model, Pane::mip);
    EXPECT_EQ(mip.role, Pane::emission);
    EXPECT_TRUE(mip.showsProjection);
    EXPECT_TRUE(mip.isPlaying);
    model->views().rotating.set(false);
    EXPECT_FALSE(paneRenderState(*model, Pane::mip).isPlaying);
}

TEST_F(PaneRendering, ParametersSwitchChannelsByTheRoleOfThePane)
{
    model->alpha.set(0.25f);
    struct Case {
        Pane pane;
        float anatomyOn;
        float emissionOn;
        float fusion;
    };
    // The weight 0.25 counts where both channels are on. With one channel the weight is fixed: 0
    // for anatomy, 1 for emission and the MIP.
    const Case cases[] = {
        {Pane::anatomy, 1, 0, 0},
        {Pane::emission, 0, 1, 1},
        {Pane::fused, 1, 1, 0.25f},
        {Pane::axial, 1, 1, 0.25f},
        {Pane::mip, 0, 1, 1},
    };
    for (const Case &c : cases) {
        const GPUParameters p = gpuParameters(*model, camera(), c.pane);
        EXPECT_EQ(p.flags[0], c.anatomyOn) << rawValue(c.pane).toStdString();
        EXPECT_EQ(p.flags[1], c.emissionOn) << rawValue(c.pane).toStdString();
        EXPECT_FLOAT_EQ(p.blend[0], c.fusion) << rawValue(c.pane).toStdString();
    }
}

TEST_F(PaneRendering, ParametersCarryThePanesWindowAndCamera)
{
    model->applyCTWindow(Pane::anatomy, std::nullopt, 350, 40);
    const GPUParameters p = gpuParameters(*model, camera(), Pane::anatomy);
    EXPECT_EQ(p.display[0], 350);
    EXPECT_EQ(p.display[1], 40);
    EXPECT_EQ(p.right[0], 64); // the whole view at 1 mm per point
    EXPECT_EQ(p.down[1], 48);
    EXPECT_EQ(p.flags[2], 0);
    EXPECT_EQ(gpuParameters(*model, camera(), Pane::mip).flags[2], 1);
}

TEST_F(PaneRendering, RequestsDrawOnlyTheVolumesThePaneShows)
{
    const auto ctOnly = cpuProjectionRequest(*model, Pane::anatomy, camera());
    EXPECT_EQ(ctOnly.identity.anatomy, anatomy->id);
    // The PET volume is loaded, yet neither the scene nor the identity names it, because this pane
    // does not draw it.
    EXPECT_FALSE(ctOnly.identity.emission);
    EXPECT_FALSE(ctOnly.scene.emission);
    EXPECT_EQ(ctOnly.scene.fusion, 0);
    EXPECT_EQ(ctOnly.identity.width, 64);
    EXPECT_EQ(ctOnly.identity.height, 48);

    const auto mip = cpuProjectionRequest(*model, Pane::mip, camera());
    EXPECT_FALSE(mip.identity.anatomy);
    EXPECT_EQ(mip.identity.emission, emission->id);

    // An unchanged workspace draws the same picture; another emission volume
    // a different one.
    EXPECT_EQ(cpuProjectionRequest(*model, Pane::mip, camera()).identity, mip.identity);
    // The identity carries the volume's id, so a newly made volume changes it although no setting
    // did.
    model->nuclear.set(petSUV());
    EXPECT_NE(cpuProjectionRequest(*model, Pane::mip, camera()).identity, mip.identity);
}

} // namespace
