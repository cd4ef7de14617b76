// The shaders against the CPU ray caster: the same pane state, camera and
// preferences drawn by both engines. The offscreen plain pass and the
// on-screen two passes must give the caster's colours within 2 levels per
// channel on all but 0.1 % of the pixels, and the projection image must hold
// the caster's maxima.

#include "preferences/StationConfiguration.h"
#include "render/CPUProjectionRequest.h"
#include "render/VolumeRayCaster.h"
#include "render/gl/GLEngine.h"
#include "render/gl/OffscreenImage.h"
#include "render/gl/ParameterBuffer.h"
#include "render/gl/ProjectionCache.h"
#include "support/RealisticCT.h"
#include "support/gl/GLScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

using namespace gltest;

namespace {

// Every scene camera and both renderers use this size. Its 1920 pixels leave room for one outlier:
// 1919/1920 is 0.9995 and passes the 0.999 limit, while 1918/1920 is 0.99896 and fails.
constexpr int width = 48;
constexpr int height = 40;

// A CT with smooth structure, a bright block and a ramp through the slices,
// on axes turned a little away from the patient's.
std::shared_ptr<Volume> sceneCT(std::vector<float> depths = {}, bool inverted = false,
                                const QString &modality = QStringLiteral("CT"), const QString &description = {})
{
    const float c = std::cos(0.2f);
    const float s = std::sin(0.2f);
    VolumeSpec spec{.size = {14, 12, 10}, .spacing = {0.8f, 0.9f, 1.5f}, .origin = {-5, -4, -6}};
    // The first two columns are the x and y axes turned by 0.2 radians, about 11.5 degrees, in
    // their own plane; z stays put. The columns remain perpendicular and of unit length, which a
    // hand-written replacement must keep.
    spec.axes = Mat3::fromColumns({c, s, 0}, {-s, c, 0}, {0, 0, 1});
    spec.depths = std::move(depths);
    spec.inverted = inverted;
    spec.modality = modality;
    spec.description = description;
    return makeVolume(spec, [](int x, int y, int z) {
        // The block fills 3 by 4 by 4 voxels, 48 in all, and is raised by 1200, so its edges are
        // steep steps inside the smooth pattern.
        const bool block = x >= 8 && x < 11 && y >= 3 && y < 7 && z >= 2 && z < 6;
        // Voxel (0, 0, 0) gets 0 + 0 - 200 = -200. Each slice adds 60, so the last of the ten lies
        // 540 above the first, and a mix-up of slices changes the maxima.
        return 400.0f * std::sin(0.7f * float(x)) * std::cos(0.5f * float(y)) + 60.0f * float(z) +
               (block ? 1200.0f : 0.0f) - 200.0f;
    });
}

std::shared_ptr<Volume> scenePET()
{
    // The grid is coarser than the CT's and has its own origin, so in the fused scenes one ray
    // position falls at unrelated voxel coordinates in the two volumes.
    VolumeSpec spec{.size = {7, 6, 5}, .spacing = {2, 2, 3}, .origin = {-4, -3, -5}};
    spec.modality = QStringLiteral("PT");
    return makeVolume(spec, [](int x, int y, int z) {
        // The squared distance is counted in voxels from (4, 2, 2). There the value is 0.5 + 9 +
        // 1.2 = 10.7; at (0, 0, 0) the distance term is 24 and leaves hardly more than the 0.5
        // background.
        const float d = float((x - 4) * (x - 4) + (y - 2) * (y - 2) + (z - 2) * (z - 2));
        return 0.5f + 9.0f * std::exp(-d / 3.0f) + 0.3f * float(x);
    });
}

// Both engines are fed from the same state, camera and configuration, so a difference in the
// pictures comes from the drawing or from how each engine prepares these inputs. The name only
// labels failure messages.
struct Scene {
    const char *name;
    PaneRenderState state;
    Camera camera;
    StationConfiguration configuration;
};

// Builds new volumes on each call, so the tests share no voxel data. A new scene added here is
// picked up by both the offscreen and the two-pass test.
std::vector<Scene> scenes()
{
    const Camera oblique = obliqueCamera({1, 1, 0}, {0.3f, 0.5f, 0.81f}, {1, 0, 0}, width, height, 0.45f);
    const Camera sideways = obliqueCamera({0, 0, 0}, {0.9f, -0.2f, 0.35f}, {0, 1, 0}, width, height, 0.5f);
    // Attaches a PET to every scene, including the one called CT only: there the pane role alone
    // decides what is drawn. That is why the two-pass test asks the request, not the state, which
    // maxima to compare.
    const auto fused = [](std::shared_ptr<Volume> ct, Pane role) {
        auto state = paneState(std::move(ct), scenePET(), role, true);
        state.intensity.anatomicalSetting.values = {900, 150};
        state.intensity.emission = {1.5, 8};
        state.palette = Palette::metal;
        state.effectiveAlpha = 0.6f;
        return state;
    };
    std::vector<Scene> all;
    all.push_back({"fused, oblique", fused(sceneCT(), Pane::fused), oblique, {}});
    all.push_back({"3D MIP, sideways", fused(sceneCT(), Pane::mip), sideways, {}});
    all.push_back({"CT only, inverted", fused(sceneCT({}, true), Pane::anatomy), oblique, {}});
    {
        // One depth for each of the ten slices: 0, 1, 2, 3, 4.6, 5.6, 6.6, 7.6, 8.6, 9.9. The gaps
        // are 1 except for 1.6 before slice 4 and 1.3 before slice 9, so an engine that assumed
        // even spacing would misplace the later slices.
        std::vector<float> depths(10);
        for (std::size_t i = 0; i < depths.size(); ++i)
            depths[i] = float(i) + (i >= 4 ? 0.6f : 0.0f) + (i == 9 ? 0.3f : 0.0f);
        all.push_back({"uneven depths", fused(sceneCT(depths), Pane::fused), sideways, {}});
    }
    {
        // Modality, description and colour preference are set together here, and no other scene
        // sets any of them.
        Scene adc{"ADC colours", fused(sceneCT({}, false, QStringLiteral("MR"), QStringLiteral("ADC map")),
                                       Pane::anatomy),
                  oblique, {}};
        adc.configuration.adcColor = QStringLiteral("Color LUT");
        all.push_back(adc);
    }
    {
        Scene inverse{"emission alone, inverse map", fused(sceneCT(), Pane::emission), sideways, {}};
        // Replaces the metal palette that the helper has just set, so this has to come after the
        // call to fused().
        inverse.state.palette = Palette::inverse;
        inverse.state.showsInverseEmission = true;
        all.push_back(inverse);
    }
    {
        // Differs from the first scene in the quality preference alone, so a failure here without
        // one there points to that setting.
        Scene fine{"ultra-high precision", fused(sceneCT(), Pane::fused), oblique, {}};
        fine.configuration.quality = QStringLiteral("Ultra-High Precision");
        all.push_back(fine);
    }
    return all;
}

struct Agreement {
    double share = 0;  // of pixels whose channels all lie within 2 levels
    int largest = 0;   // largest difference of any channel
};

// Reads a.size() bytes from b without a check, so the caller must make sure that b is as long.
// With an empty a the share is 0/0, a NaN, which fails the callers' EXPECT_GE instead of passing.
Agreement compare(const std::vector<std::uint8_t> &a, const std::uint8_t *b)
{
    int close = 0;
    Agreement result;
    const std::size_t pixels = a.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        // A pixel is judged by its worst channel, the fourth included: differences of 0, 1, 2, 0
        // count as close, 0, 0, 3, 0 do not.
        int worst = 0;
        for (std::size_t c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c])));
        close += worst <= 2;
        result.largest = std::max(result.largest, worst);
    }
    result.share = double(close) / double(pixels);
    return result;
}

// Gives the scale for the tolerance of the maxima: a range of 2000 allows a difference of 0.2. The
// volume must have at least one voxel, as both iterators are dereferenced.
float valueRange(const Volume &volume)
{
    const auto [low, high] = std::minmax_element(volume.voxels.begin(), volume.voxels.end());
    return *high - *low;
}

// Share of pixels whose maxima agree: both missed, or within 1e-4 of the range.
double maximaAgreement(const std::vector<float> &cpu, const std::vector<float> &gpu, float range)
{
    int agree = 0;
    for (std::size_t i = 0; i < cpu.size(); ++i) {
        // An infinite maximum marks a ray that missed the volume. Misses need their own case
        // because the difference of two equal infinities is NaN and would never lie within the
        // tolerance. The GPU list must be at least as long as the CPU list.
        const bool cpuMiss = std::isinf(cpu[i]);
        const bool gpuMiss = std::isinf(gpu[i]);
        agree += cpuMiss == gpuMiss && (cpuMiss || std::fabs(cpu[i] - gpu[i]) <= 1e-4f * range);
    }
    return double(agree) / double(cpu.size());
}

// The fixture is built anew for each test, so tests do not share an engine, but all scenes within
// one test are drawn by the same one.
class VolumeShaderTest : public ::testing::Test
{
protected:
    void SetUp() override { engine = GLEngine::create(GLEngine::Resources::application()); }
    std::unique_ptr<GLEngine> engine;
};

} // namespace

TEST_F(VolumeShaderTest, OffscreenImagesMatchTheCPUCaster)
{
    for (const Scene &scene : scenes()) {
        const auto request = CPUProjectionRequest::make(scene.state, scene.camera, scene.configuration);
        const auto cpu = VolumeRayCaster::render(request.scene, width, height, {});
        const RenderedImage gpu = renderImage(*engine, scene.state, scene.camera, scene.configuration);
        // Asserted, not expected, because compare() reads the GPU bytes by the CPU image's length.
        // A failure ends the whole test, later scenes included.
        ASSERT_EQ(gpu.bytes.size(), cpu.size()) << scene.name;
        const Agreement agreement = compare(cpu, gpu.bytes.data());
        EXPECT_GE(agreement.share, 0.999) << scene.name << ", largest difference " << agreement.largest;
        // Two blank images would agree perfectly, so the CPU picture must also show more than 100
        // colours. The three colour channels are packed into one integer; the fourth is left out.
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i < cpu.size(); i += 4)
            colours.insert(std::uint32_t(cpu[i]) | std::uint32_t(cpu[i + 1]) << 8 | std::uint32_t(cpu[i + 2]) << 16);
        EXPECT_GT(colours.size(), 100u) << scene.name << ": the scene draws a real picture";
    }
}

TEST_F(VolumeShaderTest, TwoPassProjectionsMatchTheCPUCaster)
{
    for (const Scene &scene : scenes()) {
        const auto request = CPUProjectionRequest::make(scene.state, scene.camera, scene.configuration);
        RayMaxima maxima;
        // The same run yields the picture and the maxima behind it, so both checks below refer to
        // one set of rays.
        const auto cpu = VolumeRayCaster::render(request.scene, width, height, {}, &maxima);

        const GPUParameters parameters = GPUParameters::make(scene.state, scene.camera, scene.configuration);
        FramebufferTarget target(*engine, width, height);
        // A new cache for each scene means that readImage() below cannot return the projection of
        // an earlier scene.
        ProjectionCache cache(*engine);
        ParameterBuffer buffer(*engine);
        {
            // The texture and depth table lookups are arguments of the call below, so they run
            // inside this scope too. The braces end it before the read-backs.
            EngineContextScope scope(*engine, EngineContextScope::Needs::ownContext);
            ASSERT_TRUE(encodeProjection(*engine, target.target(), buffer, parameters,
                                         *engine->texture(scene.state.emission),
                                         engine->anatomyTexture(scene.state.anatomy, nullptr),
                                         engine->depthTable(scene.state.anatomy), false, cache))
                << scene.name;
        }
        const Agreement agreement = compare(cpu, target.read().data());
        EXPECT_GE(agreement.share, 0.999) << scene.name << ", largest difference " << agreement.largest;

        const auto image = cache.readImage();
        // maximaAgreement() indexes both lists by the CPU's length, so the sizes must match first.
        ASSERT_EQ(image.size(), maxima.anatomy.size());
        std::vector<float> anatomy(image.size());
        std::vector<float> emission(image.size());
        // Each element holds the two maxima of one pixel, anatomy at index 0 and emission at index
        // 1.
        for (std::size_t i = 0; i < image.size(); ++i) {
            anatomy[i] = image[i][0];
            emission[i] = image[i][1];
        }
        if (request.scene.anatomy) {
            EXPECT_GE(maximaAgreement(maxima.anatomy, anatomy, valueRange(*scene.state.anatomy)), 0.999)
                << scene.name;
        }
        // The emission maxima are compared only when the request has an emission volume and mixes
        // it in; at a fusion of 0 they are left out.
        if (request.scene.emission && request.scene.fusion > 0) {
            EXPECT_GE(maximaAgreement(maxima.emission, emission, valueRange(*scene.state.emission)), 0.999)
                << scene.name;
        }
    }
}

// The realistic CT at the views and sizes the panes draw most: the offscreen
// image and the two-pass projection agree with the CPU caster as above.
TEST_F(VolumeShaderTest, RealisticCTProjectionsMatchTheCPUCaster)
{
    const auto ct = dicomtest::realisticCT(dicomtest::realisticCTOfSize({64, 64, 50}));
    const PaneRenderState state = dicomtest::realisticProjection(ct);
    const StationConfiguration configuration;
    for (const dicomtest::RealisticViewCase &c : dicomtest::realisticViewCases) {
        // Adds the case's name to every failure in this loop body, so the checks below need not
        // print it.
        SCOPED_TRACE(c.name);
        const Camera camera = dicomtest::realisticCamera(*ct, c.view, c.side);
        const auto request = CPUProjectionRequest::make(state, camera, configuration);
        RayMaxima maxima;
        const auto cpu = VolumeRayCaster::render(request.scene, c.side, c.side, {}, &maxima);
        const RenderedImage offscreen = renderImage(*engine, state, camera, configuration);
        ASSERT_EQ(offscreen.bytes.size(), cpu.size());
        const Agreement agreement = compare(cpu, offscreen.bytes.data());
        EXPECT_GE(agreement.share, 0.999) << "largest difference " << agreement.largest;

        const GPUParameters parameters = GPUParameters::make(state, camera, configuration);
        FramebufferTarget target(*engine, c.side, c.side);
        ProjectionCache cache(*engine);
        ParameterBuffer buffer(*engine);
        {
            EngineContextScope scope(*engine, EngineContextScope::Needs::ownContext);
            // This projection has no PET, yet the result of texture(nullptr) is dereferenced, so
            // the engine has to supply a texture for a null volume. Accordingly only index 0 of
            // the image is checked below.
            ASSERT_TRUE(encodeProjection(*engine, target.target(), buffer, parameters, *engine->texture(nullptr),
                                         engine->anatomyTexture(ct, nullptr), engine->depthTable(ct), false, cache));
        }
        EXPECT_GE(compare(cpu, target.read().data()).share, 0.999);
        const auto image = cache.readImage();
        std::vector<float> anatomy(image.size());
        for (std::size_t i = 0; i < image.size(); ++i)
            anatomy[i] = image[i][0];
        EXPECT_GE(maximaAgreement(maxima.anatomy, anatomy, valueRange(*ct)), 0.999);
    }
}
