// The pane canvas in a real window (Xvfb with Mesa's llvmpipe under the test
// command): frames drawn on demand, kept when nothing changed, and failures
// reported once.

#include "render/ui/GLCanvas.h"

#include "preferences/StationConfiguration.h"
#include "render/gl/GLEngine.h"
#include "support/gl/GLScenes.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

using namespace gltest;

namespace {

using namespace testloop;

// The grab paints the canvas again, so the tests check framesDrawn() before they call this. The
// position is in image pixels; (20, 15) is the centre of a 40 by 30 image.
RGB colourAt(GLCanvas &canvas, int x, int y)
{
    const QImage image = canvas.grabFramebuffer();
    const QRgb pixel = image.pixel(x, y);
    return {qRed(pixel), qGreen(pixel), qBlue(pixel)};
}

class GLCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = GLEngine::create(GLEngine::Resources::application());
        canvas = std::make_unique<GLCanvas>(*engine);
        canvas->resize(40, 30);
        canvas->show();
        // The canvas becomes valid only once its context has been set up, which needs the event
        // loop to run after show().
        ASSERT_TRUE(spinUntil([&] { return canvas->isValid(); }));
        // All voxels hold 300, so the colour at the centre depends on the window alone.
        ct = makeVolume({.size = {4, 4, 4}}, [](int, int, int) { return 300.0f; });
        state = paneState(ct, nullptr, Pane::axial, false);
        // A width of 800 around 400 covers 0 to 800. The value 300 lies at 0.375 of that, and
        // 0.375 × 255 = 95.6 gives the grey 96 that the tests expect.
        state.intensity.anatomicalSetting.values = {800, 400};
    }

    // The canvas was given a reference to the engine, so it goes first. After a test that has
    // already destroyed it, this does nothing.
    void TearDown() override { canvas.reset(); }

    GPUParameters parametersOf(const PaneRenderState &s) const
    {
        // Sizes are in device pixels while the view keeps its height of 4: at a ratio of 2 the
        // camera has 80 by 60 pixels of 4/60 each.
        const qreal ratio = canvas->devicePixelRatioF();
        return GPUParameters::make(
            s, axialCamera({1.5f, 1.5f, 1.5f}, int(40 * ratio), int(30 * ratio), 4.0f / float(30 * ratio)),
            configuration);
    }

    // A frame is counted as drawn while it may still be in flight, so the tests wait for the count
    // first and then for this.
    bool settled() { return spinUntil([&] { return !canvas->renderer().frameInFlight(); }); }

    std::unique_ptr<GLEngine> engine;
    std::unique_ptr<GLCanvas> canvas;
    StationConfiguration configuration;
    std::shared_ptr<Volume> ct;
    PaneRenderState state;
};

} // namespace

TEST_F(GLCanvasTest, DrawsThePaneAndNothingMoreWhileItIsUnchanged)
{
    canvas->present(state, parametersOf(state));
    ASSERT_TRUE(spinUntil([&] { return canvas->renderer().framesDrawn() == 1; }));
    ASSERT_TRUE(settled());
    spin(50);
    // The parameters are built anew with equal values, so the canvas has to notice that nothing
    // changed by comparing contents.
    canvas->present(state, parametersOf(state));
    spin(100);
    EXPECT_EQ(canvas->renderer().framesDrawn(), 1);
    EXPECT_EQ(colourAt(*canvas, 20, 15), (RGB{96, 96, 96}));
}

TEST_F(GLCanvasTest, AWindowChangeShowsBeforeAnyRebuild)
{
    canvas->present(state, parametersOf(state));
    ASSERT_TRUE(spinUntil([&] { return canvas->renderer().framesDrawn() == 1; }));
    ASSERT_TRUE(settled());
    PaneIntensity narrow;
    // A width of 200 around 300 covers 200 to 400; the value 300 is at its middle, and 127.5
    // rounds to 128.
    narrow.anatomicalSetting.values = {200, 300};
    canvas->renderer().setDisplay(GPUParameters::displayOf(nullptr, narrow, configuration));
    ASSERT_TRUE(spinUntil([&] { return canvas->renderer().framesDrawn() == 2; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(colourAt(*canvas, 20, 15), (RGB{128, 128, 128}));
}

TEST_F(GLCanvasTest, APaintWhileAFrameIsInFlightDrawsItLater)
{
    canvas->present(state, parametersOf(state));
    ASSERT_TRUE(spinUntil([&] { return canvas->renderer().framesDrawn() == 1; }));
    ASSERT_TRUE(settled());
    PaneIntensity narrow;
    narrow.anatomicalSetting.values = {200, 300};
    canvas->renderer().setDisplay(GPUParameters::displayOf(nullptr, narrow, configuration));
    // A grab paints at once, without presenting: its frame stays in flight,
    // and the paint already asked for finds it so.
    canvas->grabFramebuffer();
    // The two assertions secure the situation under test. Without a frame in flight, the third one
    // would prove nothing about a delayed paint.
    ASSERT_EQ(canvas->renderer().framesDrawn(), 2);
    ASSERT_TRUE(canvas->renderer().frameInFlight());
    // Back to the first window, so the final grey of 96 shows that the delayed frame used the
    // latest display values and not those of the second.
    canvas->renderer().setDisplay(GPUParameters::displayOf(nullptr, state.intensity, configuration));
    ASSERT_TRUE(spinUntil([&] { return canvas->renderer().framesDrawn() == 3; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(colourAt(*canvas, 20, 15), (RGB{96, 96, 96}));
}

TEST_F(GLCanvasTest, TheSameFailureIsReportedOnceAndASuccessClearsIt)
{
    QStringList failures;
    QObject::connect(canvas.get(), &GLCanvas::failureChanged, [&](const QString &text) { failures << text; });
    auto refused = state;
    refused.emission = refusedVolume(*engine, QStringLiteral("PT"));
    canvas->present(refused, parametersOf(refused));
    canvas->present(refused, parametersOf(refused));
    // Both calls above have returned, but the event loop has not run since.
    EXPECT_TRUE(canvas->failure().isEmpty()) << "set from a queued call";
    spin(50);
    // Presented again after the report has gone out: a repeated failure must stay silent then too,
    // not only while the first is queued.
    canvas->present(refused, parametersOf(refused));
    spin(50);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures[0], QString::fromUtf8(GLCanvasRenderer::textureMemoryMessage));
    EXPECT_FALSE(canvas->renderer().parameters());

    canvas->present(state, parametersOf(state));
    spin(50);
    // The success sends one more signal, with an empty text, which tells listeners to remove the
    // message.
    ASSERT_EQ(failures.count(), 2);
    EXPECT_TRUE(failures[1].isEmpty());
    EXPECT_TRUE(canvas->failure().isEmpty());
}

TEST_F(GLCanvasTest, NothingReachesTheRendererOfADestroyedCanvas)
{
    QObject source;
    int reached = 0;
    GLCanvasRenderer &renderer = canvas->renderer();
    // The connection is handed to the renderer, which is also its context object. The source
    // outlives the canvas, so the second name change would still be counted if the connection
    // survived the reset.
    renderer.track(QObject::connect(&source, &QObject::objectNameChanged, &renderer, [&] { ++reached; }));
    source.setObjectName(QStringLiteral("first"));
    canvas.reset();
    source.setObjectName(QStringLiteral("second"));
    EXPECT_EQ(reached, 1);
}
