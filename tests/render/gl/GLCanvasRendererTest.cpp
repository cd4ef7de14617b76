/*
 * Checks when a canvas renderer asks for a frame, what it then draws and when it must keep still.
 * State goes in through apply, setDisplay, setPalette, setRotating or correctionChanged; the
 * renderer answers through a callback, which the fixture counts in requests. The tests then play
 * the window's part: they draw into a small framebuffer, read pixels back and call frameSwapped.
 * That last call matters, because a frame that has been drawn but not swapped holds back the next
 * one.
 */
#include "render/gl/GLCanvasRenderer.h"

#include "preferences/StationConfiguration.h"
#include "render/gl/GLEngine.h"
#include "support/gl/GLScenes.h"

#include <gtest/gtest.h>

using namespace gltest;

namespace {

// A workspace-like source of change signals.
struct Signals {
    // QObject's own objectNameChanged serves as the signal, so no class with a signal of its own
    // is needed.
    QObject object;
    int count = 0;
    // Qt emits objectNameChanged only when the name really changes, so the counter gives a new
    // name on every call.
    void changed() { object.setObjectName(QString::number(++count)); }
};

// Each test gets its own engine and renderer and a CT of 300 throughout, so any pixel inside the
// volume can stand for the whole picture.
class GLCanvasRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = GLEngine::create(GLEngine::Resources::application());
        renderer = std::make_unique<GLCanvasRenderer>(*engine, [this] { ++requests; });
        ct = makeVolume({.size = {4, 4, 4}}, [](int, int, int) { return 300.0f; });
        state = paneState(ct, nullptr, Pane::axial, false);
        // Width 800 about level 400 runs from 0 to 800. The CT's 300 is 0.375 of that, and 0.375 ×
        // 255 = 95.6 gives the grey of 96 expected below.
        state.intensity.anatomicalSetting.values = {800, 400};
    }

    // Camera and configuration come from the fixture, so two calls for one state give equal
    // parameters. The test of an unchanged update rests on this.
    GPUParameters parametersOf(const PaneRenderState &s) const
    {
        return GPUParameters::make(s, camera, configuration);
    }

    void draw(FramebufferTarget &target)
    {
        // The engine's context has to be current for the whole draw; the scope holds it until this
        // function returns.
        EngineContextScope scope(*engine, EngineContextScope::Needs::ownContext);
        renderer->draw(target.target());
    }

    // The renderer refers to the engine. Members are destroyed in reverse order, so declaring the
    // engine first makes it outlive the renderer.
    std::unique_ptr<GLEngine> engine;
    std::unique_ptr<GLCanvasRenderer> renderer;
    int requests = 0;
    StationConfiguration configuration;
    // 1.5 is the middle of voxels 0 to 3, so the 4 by 4 pane just covers the volume.
    Camera camera = axialCamera({1.5f, 1.5f, 1.5f}, 4, 4, 1);
    std::shared_ptr<Volume> ct;
    PaneRenderState state;
};

} // namespace

TEST_F(GLCanvasRendererTest, AnUnchangedUpdateAsksForNoFrame)
{
    FramebufferTarget target(*engine, 4, 4);
    renderer->apply(state, parametersOf(state));
    EXPECT_EQ(requests, 1);
    draw(target);
    renderer->frameSwapped();
    renderer->apply(state, parametersOf(state));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(renderer->framesDrawn(), 1);

    // New parameters, or a new volume with the same parameters, do.
    auto moved = camera;
    moved.center.z = 2.5f;
    // No frame is drawn between this change and the next, yet each is counted: requests are not
    // merged while one is waiting.
    renderer->apply(state, GPUParameters::make(state, moved, configuration));
    EXPECT_EQ(requests, 2);
    auto other = state;
    // Both pointers change while the parameters stay those of the moved camera, so only the
    // volume's identity can cause the third request.
    other.anatomy = other.renderedAnatomy = makeVolume({.size = {4, 4, 4}}, [](int, int, int) { return 0.0f; });
    renderer->apply(other, GPUParameters::make(state, moved, configuration));
    EXPECT_EQ(requests, 3);
}

TEST_F(GLCanvasRendererTest, NothingIsDrawnWithoutParameters)
{
    FramebufferTarget target(*engine, 4, 4);
    draw(target);
    EXPECT_EQ(renderer->framesDrawn(), 0);
    EXPECT_EQ(target.pixel(1, 1), (RGB{128, 128, 128})) << "the target's own grey";
}

TEST_F(GLCanvasRendererTest, AWindowChangeRedrawsWithTheNewDisplayLanes)
{
    FramebufferTarget target(*engine, 4, 4);
    renderer->apply(state, parametersOf(state));
    draw(target);
    renderer->frameSwapped();
    EXPECT_EQ(target.pixel(1, 1), (RGB{96, 96, 96}));

    PaneIntensity narrow;
    narrow.anatomicalSetting.values = {200, 300};
    // Passes display values alone, without another apply: the volume bound before stays in place.
    // The new window runs from 200 to 400, which puts 300 at 127.5, rounded up to 128.
    renderer->setDisplay(GPUParameters::displayOf(nullptr, narrow, configuration));
    EXPECT_EQ(requests, 2);
    draw(target);
    EXPECT_EQ(target.pixel(1, 1), (RGB{128, 128, 128})); // 300 at the level
}

TEST_F(GLCanvasRendererTest, APaletteChangePatchesTheRowAndTheBackground)
{
    PaneRenderState pet;
    pet.emission = makeVolume({.size = {4, 4, 4}, .modality = "PT"}, [](int, int, int) { return 5.0f; });
    pet.role = Pane::emission;
    pet.intensity.emission = {0, 10};
    FramebufferTarget target(*engine, 8, 4);
    auto wide = camera;
    // At 8 wide about 3.5 the pane runs from -0.5 to 7.5, and pixel 6 lies at x = 6, past the
    // volume's edge at 3.5.
    wide.size = QSizeF(8, 4);
    wide.center.x = 3.5f; // the right half lies beside the volume
    renderer->apply(pet, GPUParameters::make(pet, wide, configuration));
    draw(target);
    renderer->frameSwapped();
    EXPECT_EQ(target.pixel(6, 1), (RGB{0, 0, 0}));

    renderer->setPalette(int(paletteIndex(Palette::inverse)), true);
    // The row index is already in the parameters before any draw.
    EXPECT_EQ(renderer->parameters()->flags[3], float(paletteIndex(Palette::inverse)));
    draw(target);
    // A row is 256 entries of four bytes, so 1024 skips to row 1, which must be the inverse one.
    // Its first entry is the colour expected beside the volume.
    const auto *table = reinterpret_cast<const std::uint8_t *>(paletteLookupTables()->constData()) + 1024;
    EXPECT_EQ(target.pixel(6, 1), (RGB{table[0], table[1], table[2]}));
    const auto *middle = table + 4 * 128; // 5 of 0 … 10 is entry 127.5, rounded up
    EXPECT_EQ(target.pixel(1, 1), (RGB{middle[0], middle[1], middle[2]}));
}

TEST_F(GLCanvasRendererTest, AFrameInFlightDefersTheNextOne)
{
    FramebufferTarget target(*engine, 4, 4);
    renderer->apply(state, parametersOf(state));
    draw(target);
    ASSERT_TRUE(renderer->frameInFlight());
    PaneIntensity narrow;
    narrow.anatomicalSetting.values = {200, 300};
    renderer->setDisplay(GPUParameters::displayOf(nullptr, narrow, configuration));
    // Taken after setDisplay has made its own request, so the one more counted below comes from
    // the refused draw.
    const int asked = requests;
    draw(target);
    EXPECT_EQ(renderer->framesDrawn(), 1);
    EXPECT_EQ(requests, asked + 1) << "asks again for the frame it could not draw";
    EXPECT_EQ(target.pixel(1, 1), (RGB{96, 96, 96}));
    // Ends the frame in flight. The display set meanwhile was kept, so the next draw shows it
    // without being told again.
    renderer->frameSwapped();
    draw(target);
    EXPECT_EQ(renderer->framesDrawn(), 2);
    EXPECT_EQ(target.pixel(1, 1), (RGB{128, 128, 128}));
}

TEST_F(GLCanvasRendererTest, RotationChangesAskForAFrame)
{
    // Setting the value it already has asks for nothing. No apply is needed first.
    renderer->setRotating(true);
    renderer->setRotating(true);
    EXPECT_EQ(requests, 1);
    renderer->setRotating(false);
    EXPECT_EQ(requests, 2);
}

TEST_F(GLCanvasRendererTest, ARefusedVolumeFailsWithoutChangingTheBinding)
{
    FramebufferTarget target(*engine, 4, 4);
    renderer->apply(state, parametersOf(state));
    const auto bound = renderer->parameters();
    auto refused = state;
    // The anatomy stays valid and only the emission is refused, so a renderer that bound volumes
    // one by one could be left half changed. Parameters and request count must stay as they were.
    refused.emission = refusedVolume(*engine, QStringLiteral("PT"));
    try {
        renderer->apply(refused, parametersOf(refused));
        ADD_FAILURE() << "no failure";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, QString::fromUtf8(GLCanvasRenderer::textureMemoryMessage));
    }
    EXPECT_TRUE(renderer->parameters() == bound);
    EXPECT_EQ(requests, 1);
}

TEST_F(GLCanvasRendererTest, ACorrectionIsBoundOnlyForTheBoundAnatomy)
{
    FramebufferTarget target(*engine, 4, 4);
    renderer->apply(state, parametersOf(state));
    draw(target);
    renderer->frameSwapped();

    // The workspace moved to another anatomy volume: the signal is not ours.
    auto other = paneState(makeVolume({.size = {4, 4, 4}}, [](int, int, int) { return 0.0f; }), nullptr,
                           Pane::axial, false);
    // Neither of the two volumes is the bound one, and 500 would show as a lighter grey if it were
    // taken.
    other.renderedAnatomy = makeVolume({.size = {4, 4, 4}}, [](int, int, int) { return 500.0f; });
    renderer->correctionChanged(other);
    EXPECT_EQ(requests, 1);

    // For the bound anatomy, the corrected volume is drawn in its place.
    auto corrected = state;
    // The anatomy pointer stays the same, which is how the renderer knows the correction is for
    // it. The 400 lies at the level and gives 128, where the uncorrected 300 gave 96.
    corrected.renderedAnatomy = makeVolume({.size = {4, 4, 4}}, [](int, int, int) { return 400.0f; });
    renderer->correctionChanged(corrected);
    EXPECT_EQ(requests, 2);
    draw(target);
    EXPECT_EQ(target.pixel(1, 1), (RGB{128, 128, 128}));
}

TEST_F(GLCanvasRendererTest, NothingReachesAStoppedOrDestroyedRenderer)
{
    Signals source;
    renderer->apply(state, parametersOf(state));
    int reached = 0;
    // A direct connection within one thread runs the handler inside changed(), so the count can be
    // read straight after it.
    renderer->track(QObject::connect(&source.object, &QObject::objectNameChanged, renderer.get(), [&] {
        ++reached;
        renderer->setRotating(!renderer->rotating());
    }));
    source.changed();
    EXPECT_EQ(reached, 1);
    renderer->stop();
    source.changed();
    EXPECT_EQ(reached, 1);

    auto second = std::make_unique<GLCanvasRenderer>(*engine, [] {});
    int reachedSecond = 0;
    second->track(QObject::connect(&source.object, &QObject::objectNameChanged, second.get(), [&] { ++reachedSecond; }));
    // Destroyed without stop. The renderer is also the connection's context object, and Qt drops
    // such connections along with it.
    second.reset();
    source.changed();
    EXPECT_EQ(reachedSecond, 0);
}

TEST_F(GLCanvasRendererTest, AStoppedRendererAsksForNoFrames)
{
    // After stop even a first apply and a real change of rotation, both of which ask for a frame
    // on a running renderer, leave the count at zero.
    renderer->stop();
    renderer->apply(state, parametersOf(state));
    renderer->setRotating(true);
    EXPECT_EQ(requests, 0);
}
