/*
 * Checks when a projection's maxima are computed and when a stored image of them is only coloured
 * again. The parameters helper turns a pane state and camera into GPUParameters, a test may alter
 * single fields, and frame encodes the result into a framebuffer through the shared cache. The
 * pass counter of the cache then tells whether the volumes were traversed again. Other tests read
 * the stored maxima directly, or compare the coloured result with an image drawn without this
 * cache object.
 */
#include "render/gl/ProjectionCache.h"

#include "preferences/StationConfiguration.h"
#include "render/gl/GLEngine.h"
#include "render/gl/OffscreenImage.h"
#include "render/gl/ParameterBuffer.h"
#include "support/gl/GLScenes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gltest;

namespace {

class ProjectionCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = GLEngine::create(GLEngine::Resources::application());
        // The CT values run from 0 to 543 (5 × 100 + 4 × 10 + 3), all inside the 0 to 600 HU
        // covered by the window that parameters sets.
        ct = makeVolume({.size = {6, 5, 4}}, [](int x, int y, int z) { return float(x * 100 + y * 10 + z); });
        // The PET values run from 1 at voxel (0, 0, 0) to 6 at (2, 2, 1), on a grid coarser than
        // the CT's.
        pet = makeVolume({.size = {3, 3, 2}, .spacing = {2, 2, 2}, .origin = {0.5f, 0.5f, 0.5f}, .modality = "PT"},
                         [](int x, int y, int z) { return float(1 + x + y + z); });
        cache = std::make_unique<ProjectionCache>(*engine);
        buffer = std::make_unique<ParameterBuffer>(*engine);
    }

    // The pixel size is 8 mm divided by the width, so the view stays 8 mm wide at each resolution:
    // 0.25 mm at 32 pixels, 0.5 mm at 16.
    GPUParameters parameters(int width, int height, Pane role = Pane::mip)
    {
        auto state = paneState(ct, pet, role, true);
        state.intensity.anatomicalSetting.values = {600, 300};
        state.intensity.emission = {1, 6};
        state.palette = Palette::metal;
        return GPUParameters::make(state, coronalCamera({2.5f, 2, 1.5f}, width, height, 8.0f / float(width)),
                                   configuration);
    }

    // Encodes one frame into a target of the given size.
    bool frame(FramebufferTarget &target, const GPUParameters &p, bool rotating,
               std::optional<GPUTexture> anatomy = std::nullopt)
    {
        // Keeps the engine's own context in use for the texture lookups and the drawing, until
        // frame returns.
        EngineContextScope scope(*engine, EngineContextScope::Needs::ownContext);
        const auto emission = engine->texture(pet);
        // Without a texture from the caller the CT's own is used. Leaving the argument out
        // therefore doesn't turn the anatomy off; flags[0] in the parameters does that.
        if (!anatomy)
            anatomy = engine->texture(ct);
        return encodeProjection(*engine, target.target(), *buffer, p, *emission, anatomy, engine->noDepths(),
                                rotating, *cache);
    }

    // Members are destroyed in reverse order, so the cache and the buffer, both built on this
    // engine, go before it. Keep them declared after it.
    std::unique_ptr<GLEngine> engine;
    StationConfiguration configuration;
    std::shared_ptr<Volume> ct;
    std::shared_ptr<Volume> pet;
    std::unique_ptr<ProjectionCache> cache;
    std::unique_ptr<ParameterBuffer> buffer;
};

} // namespace

TEST_F(ProjectionCacheTest, TheSameGeometryIsComputedOnce)
{
    FramebufferTarget target(*engine, 32, 24);
    const GPUParameters p = parameters(32, 24);
    ASSERT_TRUE(frame(target, p, false));
    ASSERT_TRUE(frame(target, p, false));
    // Two frames were drawn, but only the first found no matching image.
    EXPECT_EQ(cache->computePasses(), 1);
    EXPECT_EQ(cache->imageWidth(), 32);
    EXPECT_EQ(cache->imageHeight(), 24);
}

TEST_F(ProjectionCacheTest, WindowPaletteAndFusionChangesOnlyRecolour)
{
    FramebufferTarget target(*engine, 32, 24);
    GPUParameters p = parameters(32, 24, Pane::fused);
    ASSERT_TRUE(frame(target, p, false));
    // Kept for the comparison at the end: the pass count alone would also stay at 1 if the second
    // frame drew nothing new.
    const auto before = target.read();
    // These fields act on maxima already found, so they must stay out of the cache's comparison.
    // Their neighbours slab[1] and blend[2] are sampling steps and belong in it, as the next test
    // shows; whole vectors can't be compared blindly.
    p.display = {200, 100, 2, 3};
    p.flags[3] = float(paletteIndex(Palette::jet));
    p.blend[0] = 0.25f;
    p.blend[1] = 1;
    p.slab[0] = 5;
    ASSERT_TRUE(frame(target, p, false));
    EXPECT_EQ(cache->computePasses(), 1);
    EXPECT_NE(target.read(), before) << "the new colours are drawn";
}

TEST_F(ProjectionCacheTest, GeometryChangesComputeAgain)
{
    FramebufferTarget target(*engine, 16, 16);
    const GPUParameters base = parameters(16, 16);
    ASSERT_TRUE(frame(target, base, false));
    int expected = 1;
    // Each call adds two passes: one for the changed frame and one for going back to the base,
    // because the cache keeps a single image and the change has replaced it. After the first call
    // the count is 3, after all eight 17.
    const auto changed = [&](auto change, const char *what) {
        GPUParameters p = base;
        change(p);
        ASSERT_TRUE(frame(target, p, false));
        EXPECT_EQ(cache->computePasses(), ++expected) << what;
        ASSERT_TRUE(frame(target, base, false));
        ++expected;
    };
    changed([](GPUParameters &p) { p.center[0] += 0.5f; }, "centre");
    changed([](GPUParameters &p) { p.right[0] *= 2; }, "right");
    changed([](GPUParameters &p) { p.down[2] *= 2; }, "down");
    // The new direction still has length 1, since 0.36 + 0.64 = 1, so only the direction differs.
    changed([](GPUParameters &p) { p.ray = {0.6f, 0.8f, 0, 0}; }, "ray");
    changed([](GPUParameters &p) { p.flags[0] = 0; }, "anatomy channel");
    changed([](GPUParameters &p) { p.flags[1] = 0; }, "emission channel");
    changed([](GPUParameters &p) { p.slab[1] *= 0.5f; }, "anatomy step");
    changed([](GPUParameters &p) { p.blend[2] *= 0.5f; }, "emission step");
}

TEST_F(ProjectionCacheTest, ANewTextureComputesAgainEvenUnderAReusedName)
{
    FramebufferTarget target(*engine, 16, 16);
    const GPUParameters p = parameters(16, 16);
    const GPUTexture first = *engine->texture(ct);
    ASSERT_TRUE(frame(target, p, false, first));
    // The same OpenGL name with another serial stands for a new texture.
    ASSERT_TRUE(frame(target, p, false, GPUTexture{first.name, engine->nextSerial()}));
    EXPECT_EQ(cache->computePasses(), 2);
}

TEST_F(ProjectionCacheTest, RotationReducesLargeImagesWhileTheAnatomyIsDrawn)
{
    struct Case {
        const char *name;
        int width;
        int height;
        bool rotating;
        bool anatomy;
        bool ultraHigh;
        int imageWidth;
        int imageHeight;
    };
    // A reduced image is 640 wide and keeps its proportions: 720 × 640 / 1280 = 360. For the thin
    // target 2 × 640 / 1900 = 0.67 of a row remains, and the result must be 1, as an image can't
    // have zero rows.
    const Case cases[] = {
        {"rotating", 1280, 720, true, true, false, 640, 360},
        {"still", 1280, 720, false, true, false, 1280, 720},
        {"ultra-high precision", 1280, 720, true, true, true, 1280, 720},
        {"emission only", 1280, 720, true, false, false, 1280, 720},
        {"small target", 300, 200, true, true, false, 300, 200},
        {"thin target", 1900, 2, true, true, false, 640, 1},
    };
    for (const Case &c : cases) {
        GPUParameters p = parameters(c.width, c.height);
        // Set after the parameters are made, so each case controls the anatomy and precision
        // fields whatever the pane state gave.
        p.flags[0] = c.anatomy ? 1 : 0;
        p.rendering[2] = c.ultraHigh ? 1 : 0;
        const auto size = projectionImageSize(c.width, c.height, c.rotating, p);
        EXPECT_EQ(size[0], c.imageWidth) << c.name;
        EXPECT_EQ(size[1], c.imageHeight) << c.name;
    }
    // And the cache computes at that size.
    FramebufferTarget target(*engine, 1280, 720);
    ASSERT_TRUE(frame(target, parameters(1280, 720), true));
    EXPECT_EQ(cache->imageWidth(), 640);
    EXPECT_EQ(cache->imageHeight(), 360);
}

TEST_F(ProjectionCacheTest, ANewSizeReplacesTheImageAndComputesAgain)
{
    FramebufferTarget small(*engine, 16, 12);
    FramebufferTarget large(*engine, 20, 12);
    // Both frames use these same parameters, so the target's size is the only thing that can cause
    // the second pass.
    const GPUParameters p = parameters(16, 12);
    ASSERT_TRUE(frame(small, p, false));
    // Copied before the second frame, which replaces the cached image. The serials are compared
    // below because the name might come back.
    const GPUTexture first = *cache->image();
    ASSERT_TRUE(frame(large, p, false));
    EXPECT_EQ(cache->computePasses(), 2);
    EXPECT_NE(cache->image()->serial, first.serial);
    EXPECT_EQ(cache->imageWidth(), 20);
}

TEST_F(ProjectionCacheTest, ImageHoldsBothMaximaAndMarksMisses)
{
    // An axial projection of the CT alone: every ray runs the whole depth.
    auto state = paneState(ct, nullptr, Pane::mip, true);
    const GPUParameters p = GPUParameters::make(state, axialCamera({2.5f, 2.5f, 1.5f}, 12, 10, 1), configuration);
    FramebufferTarget target(*engine, 12, 10);
    // frame passes the PET texture here too. The pane state has no PET, so the parameters must
    // keep it out of the image.
    ASSERT_TRUE(frame(target, p, false));
    const auto maxima = cache->readImage();
    // One entry per pixel, 12 × 10, row by row; element 0 is the anatomical maximum and element 1
    // the emission maximum.
    ASSERT_EQ(maxima.size(), 120u);
    // Pixel (3, 2) looks along the voxel centres x = 0, y = 0 (3.5 − 6 + 2.5 = 0);
    // the deepest slice (z = 3) holds the maximum.
    EXPECT_NEAR(maxima[2 * 12 + 3][0], 3.0f, 1e-3f);
    // Negative infinity marks a channel without a sample. It lies below every finite value, so it
    // can't be mistaken for a measured maximum.
    EXPECT_TRUE(std::isinf(maxima[2 * 12 + 3][1]) && maxima[2 * 12 + 3][1] < 0) << "no emission drawn";
    // The view is wider than the volume: its left column misses.
    EXPECT_TRUE(std::isinf(maxima[5 * 12 + 0][0]) && maxima[5 * 12 + 0][0] < 0);
}

TEST_F(ProjectionCacheTest, TwoPassesDrawWhatThePlainPassDraws)
{
    auto state = paneState(ct, pet, Pane::fused, true);
    state.intensity.anatomicalSetting.values = {600, 300};
    state.intensity.emission = {1, 6};
    state.palette = Palette::metal;
    const Camera camera = coronalCamera({2.5f, 2, 1.5f}, 40, 30, 0.25f);
    const GPUParameters p = GPUParameters::make(state, camera, configuration);
    FramebufferTarget target(*engine, 40, 30);
    // With rotating false the cached image has the size of the target, so there is no scaling that
    // could alter the colours.
    ASSERT_TRUE(frame(target, p, false));
    const auto twoPass = target.read();
    const RenderedImage plain = renderImage(*engine, state, camera, configuration);
    ASSERT_EQ(plain.bytes.size(), twoPass.size());
    // Counts the differing bytes instead of stopping at the first, so a failure shows how far the
    // two images are apart. No deviation is tolerated.
    int differing = 0;
    for (std::size_t i = 0; i < twoPass.size(); ++i)
        differing += std::abs(int(twoPass[i]) - int(plain.bytes[i])) > 0;
    EXPECT_EQ(differing, 0);
}
