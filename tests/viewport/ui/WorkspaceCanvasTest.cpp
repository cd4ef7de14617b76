// A pane canvas bound to its workspace, in a real window (Xvfb with Mesa's
// llvmpipe under the test command): the pane's window, colour map and
// metal-artifact image reach the picture without a rebuild of the view.

#include "viewport/ui/WorkspaceCanvas.h"

#include "mar/MARDisplay.h"
#include "render/gl/GLEngine.h"
#include "render/ui/GLCanvas.h"
#include "viewport/ui/WorkspaceScene.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gltest;
using namespace viewporttest;

namespace {

using namespace testloop;

class WorkspaceCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene = petCTScene();
        engine = GLEngine::create(GLEngine::Resources::application());
        canvas = std::make_unique<GLCanvas>(*engine);
        canvas->resize(40, 30);
        canvas->show();
        ASSERT_TRUE(spinUntil([&] { return canvas->isValid(); }));
    }

    void TearDown() override { canvas.reset(); }

    Workspace &model() { return *scene.model; }
    GLCanvasRenderer &renderer() { return canvas->renderer(); }

    Camera camera() const
    {
        const qreal ratio = canvas->devicePixelRatioF();
        return sliceCamera(int(40 * ratio), int(30 * ratio));
    }

    // Presents the pane and waits until its frame is drawn and shown.
    void presentAndDraw(Workspace &workspace, Pane pane)
    {
        const int before = renderer().framesDrawn();
        present(*canvas, workspace, pane, camera());
        ASSERT_TRUE(spinUntil([&] { return renderer().framesDrawn() > before; }));
        ASSERT_TRUE(settled());
    }

    bool settled() { return spinUntil([&] { return !renderer().frameInFlight(); }); }

    // Waits for a frame beyond `frames` (a grab draws one too), then for it
    // to be shown.
    bool drawsFrame(int frames)
    {
        return spinUntil([&] { return renderer().framesDrawn() > frames; }) && settled();
    }

    int centreGrey()
    {
        const QImage image = canvas->grabFramebuffer();
        return qRed(image.pixel(image.width() / 2, image.height() / 2));
    }

    WorkspaceScene scene;
    std::unique_ptr<GLEngine> engine;
    std::unique_ptr<GLCanvas> canvas;
};

} // namespace

TEST_F(WorkspaceCanvasTest, ThePanesWindowRedrawsWithoutARebuild)
{
    presentAndDraw(model(), Pane::anatomy);
    EXPECT_EQ(centreGrey(), greyOf(300));

    int before = renderer().framesDrawn();
    model().setAnatomicalWindow(std::nullopt, Pane::anatomy, false, 400, 300);
    ASSERT_TRUE(drawsFrame(before));
    ASSERT_TRUE(renderer().parameters());
    EXPECT_EQ(renderer().parameters()->display[0], 400);
    EXPECT_EQ(renderer().parameters()->display[1], 300);
    EXPECT_EQ(centreGrey(), 128);

    // The same window again, or another pane's window: nothing to draw.
    before = renderer().framesDrawn();
    model().setAnatomicalWindow(std::nullopt, Pane::anatomy, true, 400, 300);
    model().windows.set(model().windows());
    model().setAnatomicalWindow(std::nullopt, Pane::axial, false, 100, 0);
    spin(100);
    EXPECT_EQ(renderer().framesDrawn(), before);
}

TEST_F(WorkspaceCanvasTest, ThePanesColourMapRedrawsWithoutARebuild)
{
    presentAndDraw(model(), Pane::emission);
    EXPECT_NEAR(centreGrey(), 204, 2);

    const int before = renderer().framesDrawn();
    model().setPalette(Palette::inverse, Pane::emission);
    ASSERT_TRUE(drawsFrame(before));
    EXPECT_EQ(renderer().parameters()->flags[3], float(paletteIndex(Palette::inverse)));
    EXPECT_EQ(renderer().parameters()->slab[2], 1); // PET alone in the inverse map
    EXPECT_NEAR(centreGrey(), 255 - 204, 2);
}

TEST_F(WorkspaceCanvasTest, ANewMetalArtifactImageRebindsOnlyTheBoundAnatomy)
{
    // A frozen export copy shows the correction it holds; replacing it and
    // signalling stands in for a new corrected image.
    model().tabs().isFrozenExport = true;
    presentAndDraw(model(), Pane::anatomy);
    EXPECT_EQ(centreGrey(), greyOf(300));

    const auto corrected = makeVolume({.size = {4, 4, 8}}, [](int, int, int) { return 400.0f; });
    model().tabs().frozenMAR = std::make_shared<const MARDisplay>(MARDisplay{corrected, MARStrength::high});
    int before = renderer().framesDrawn();
    Q_EMIT model().marImageChanged();
    ASSERT_TRUE(drawsFrame(before));
    EXPECT_EQ(centreGrey(), greyOf(400));

    // Bound to the old anatomy while the workspace shows another: ignored.
    model().tabs().frozenMAR.reset();
    model().anatomy.set(makeVolume({.size = {4, 4, 8}}, [](int, int, int) { return 0.0f; }));
    spin(100);
    before = renderer().framesDrawn();
    Q_EMIT model().marImageChanged();
    spin(100);
    EXPECT_EQ(renderer().framesDrawn(), before);
    EXPECT_EQ(centreGrey(), greyOf(400));
}

TEST_F(WorkspaceCanvasTest, AnotherWorkspaceOrADestroyedCanvasHearsNothingMore)
{
    presentAndDraw(model(), Pane::anatomy);
    WorkspaceScene other = petCTScene();
    presentAndDraw(*other.model, Pane::anatomy);

    int before = renderer().framesDrawn();
    model().setAnatomicalWindow(std::nullopt, Pane::anatomy, false, 400, 300);
    spin(100);
    EXPECT_EQ(renderer().framesDrawn(), before);
    other.model->setAnatomicalWindow(std::nullopt, Pane::anatomy, false, 400, 300);
    ASSERT_TRUE(drawsFrame(before));

    canvas.reset();
    other.model->setAnatomicalWindow(std::nullopt, Pane::anatomy, false, 800, 400);
    other.model->setPalette(Palette::inverse, Pane::anatomy);
    Q_EMIT other.model->marImageChanged();
    spin(50);
}
