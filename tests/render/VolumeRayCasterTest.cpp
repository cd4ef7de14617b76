#include "render/VolumeRayCaster.h"

#include "base/Cancelled.h"
#include "preferences/StationConfiguration.h"
#include "render/CPUProjectionRequest.h"
#include "support/RealisticCT.h"
#include "support/ReferenceRayCaster.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// A grid that owns its values through a shared vector held by the test.
struct OwnedGrid {
    std::shared_ptr<std::vector<float>> values;
    RayVolume volume;
};

OwnedGrid grid(std::array<std::int64_t, 3> size, std::vector<float> values)
{
    OwnedGrid g;
    g.values = std::make_shared<std::vector<float>>(std::move(values));
    g.volume.grid.size = size;
    g.volume.grid.values = *g.values;
    return g;
}

OwnedGrid constant(float value)
{
    return grid({2, 2, 2}, std::vector<float>(8, value));
}

// Values rise by one per slice along z: a sample's value is its position on
// the slice axis, so the maximum tells where the last sample was taken.
OwnedGrid zRamp(std::int64_t slices)
{
    std::vector<float> values(static_cast<std::size_t>(slices));
    for (std::int64_t k = 0; k < slices; ++k)
        values[std::size_t(k)] = float(k);
    return grid({1, 1, slices}, std::move(values));
}

std::array<RayColor, 256> rampPalette()
{
    std::array<RayColor, 256> palette;
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)};
    return palette;
}

// World equals texture space; a 1 × 1 image casts the one ray through the
// centre along +z.
RayScene unitScene()
{
    RayScene scene;
    scene.center = {0.5f, 0.5f, 0.5f};
    scene.right = {1, 0, 0};
    scene.down = {0, 1, 0};
    scene.direction = {0, 0, 1};
    scene.window = {400, 40, 2, 6};
    scene.palette = rampPalette();
    scene.fusion = 1;
    scene.step = 0.1f;
    scene.emissionStep = 0.1f;
    return scene;
}

struct Pixel {
    int blue, green, red, alpha;
    friend bool operator==(Pixel, Pixel) = default;
};

std::ostream &operator<<(std::ostream &out, Pixel p)
{
    return out << "(b " << p.blue << ", g " << p.green << ", r " << p.red << ", a " << p.alpha << ")";
}

Pixel pixelOf(const std::vector<std::uint8_t> &bytes, std::size_t index = 0)
{
    return {bytes[index * 4], bytes[index * 4 + 1], bytes[index * 4 + 2], bytes[index * 4 + 3]};
}

Pixel paletteEntry(const RayScene &scene, int i)
{
    const RayColor c = scene.palette[std::size_t(i)];
    return {c.blue, c.green, c.red, 255};
}

std::vector<std::uint8_t> render(const RayScene &scene, int width = 1, int height = 1, RayMaxima *maxima = nullptr)
{
    return VolumeRayCaster::render(scene, width, height, std::stop_token(), maxima);
}

float anatomyMaximum(const RayScene &scene)
{
    RayMaxima maxima;
    render(scene, 1, 1, &maxima);
    return maxima.anatomy[0];
}

} // namespace

TEST(VolumeRayCasterSize, AcceptsOneTo4096PixelsPerSide)
{
    RayScene scene = unitScene();
    scene.inverseBackground = true;
    const struct {
        int width, height;
        bool valid;
    } cases[] = {
        {0, 10, false},    {10, 0, false}, {4097, 10, false}, {10, 4097, false}, {-1, 10, false},
        {1, 1, true},      {4096, 4096, true},
    };
    for (const auto &c : cases) {
        if (!c.valid) {
            EXPECT_THROW(render(scene, c.width, c.height), RayRenderError) << c.width << " x " << c.height;
            continue;
        }
        const auto bytes = render(scene, c.width, c.height);
        ASSERT_EQ(bytes.size(), std::size_t(c.width) * std::size_t(c.height) * 4);
        EXPECT_EQ(pixelOf(bytes, bytes.size() / 4 - 1), paletteEntry(scene, 0)) << "last pixel written";
    }
}

TEST(RayGrid, SampledOnlyWhenTheSizeDescribesTheValues)
{
    const std::vector<float> eight(8);
    const struct {
        std::array<std::int64_t, 3> size;
        std::size_t count;
        bool expected;
    } cases[] = {
        {{2, 2, 2}, 8, true},
        {{8, 1, 1}, 8, true},
        {{2, 2, 3}, 8, false},
        {{2, 2, 1}, 8, false},
        {{0, 2, 2}, 0, false},
        {{-1, -1, 8}, 8, false},
        {{std::int64_t(1) << 40, std::int64_t(1) << 40, 8}, 8, false}, // the product would overflow
        {{2, 2, 2}, 0, false},
    };
    for (const auto &c : cases) {
        RayGrid grid;
        grid.size = c.size;
        grid.values = std::span<const float>(eight.data(), c.count);
        EXPECT_EQ(grid.isSampleable(), c.expected) << c.size[0] << " x " << c.size[1] << " x " << c.size[2];
    }
}

TEST(VolumeRayCasterShading, ColoursFollowTheWindowsAndThePalette)
{
    const OwnedGrid level = constant(40);
    const OwnedGrid farBelow = constant(-3000);
    const OwnedGrid low = constant(1);
    const OwnedGrid top = constant(6);
    const RayScene base = unitScene();
    const Pixel grey128{128, 128, 128, 255};
    const Pixel black{0, 0, 0, 255};

    const struct {
        const char *label;
        std::function<void(RayScene &)> setup;
        Pixel expected;
    } cases[] = {
        {"maximum at the level is grey 0.5, rounded up", [&](RayScene &s) { s.anatomy = level.volume; }, grey128},
        {"inverted, far below the window is white",
         [&](RayScene &s) {
             s.anatomy = farBelow.volume;
             s.inverted = true;
         },
         {255, 255, 255, 255}},
        {"ADC colour at g = 0 is dark blue",
         [&](RayScene &s) {
             s.anatomy = farBelow.volume;
             s.adcColor = true;
         },
         {128, 0, 0, 255}},
        {"emission below the lower bound keeps the anatomy",
         [&](RayScene &s) {
             s.anatomy = level.volume;
             s.emission = low.volume;
         },
         grey128},
        {"emission at the upper bound takes palette entry 255",
         [&](RayScene &s) {
             s.anatomy = level.volume;
             s.emission = top.volume;
         },
         paletteEntry(base, 255)},
        {"fusion 2 blends like 1",
         [&](RayScene &s) {
             s.anatomy = level.volume;
             s.emission = top.volume;
             s.fusion = 2;
         },
         paletteEntry(base, 255)},
        {"fusion 0 shows no emission",
         [&](RayScene &s) {
             s.anatomy = level.volume;
             s.emission = top.volume;
             s.fusion = 0;
         },
         grey128},
        {"inverse background without anatomy is palette entry 0",
         [&](RayScene &s) {
             s.emission = low.volume;
             s.inverseBackground = true;
         },
         paletteEntry(base, 0)},
        {"no volume at all is black", [](RayScene &) {}, black},
        {"a ray parallel to a face and outside the box misses",
         [&](RayScene &s) {
             s.anatomy = level.volume;
             s.center = {1.5f, 0.5f, 0.5f};
         },
         black},
        {"a ray that only grazes an edge misses",
         [&](RayScene &s) {
             s.anatomy = level.volume;
             s.center = {1, 0.5f, 0};
             s.direction = {1, 0, 1};
         },
         black},
        {"a zero direction misses",
         [&](RayScene &s) {
             s.anatomy = level.volume;
             s.direction = {0, 0, 0};
         },
         black},
        {"a NaN direction misses",
         [&](RayScene &s) {
             s.anatomy = level.volume;
             s.direction = {notANumber, 0, 1};
         },
         black},
        {"a grid whose size does not match its values is never sampled",
         [&](RayScene &s) {
             s.anatomy = level.volume;
             s.anatomy->grid.size = {2, 2, 3};
         },
         black},
    };
    for (const auto &c : cases) {
        RayScene scene = base;
        c.setup(scene);
        EXPECT_EQ(pixelOf(render(scene)), c.expected) << c.label;
    }
}

TEST(VolumeRayCasterShading, FusionZeroNeverSamplesTheEmission)
{
    const OwnedGrid level = constant(40);
    const OwnedGrid top = constant(6);
    RayScene scene = unitScene();
    scene.anatomy = level.volume;
    scene.emission = top.volume;
    RayMaxima maxima;
    render(scene, 1, 1, &maxima);
    EXPECT_EQ(maxima.emission[0], 6);
    scene.fusion = 0;
    render(scene, 1, 1, &maxima);
    EXPECT_EQ(maxima.emission[0], -infinity);
    EXPECT_EQ(maxima.anatomy[0], 40);
}

TEST(VolumeRayCasterSampling, CountAndPositionsFollowTheStep)
{
    // The ray runs from parameter −0.5 to 0.5 through the box; samples sit
    // at the centres of n equal parts, and the ramp reads back the last one's
    // position on the slice axis: z × slices − 0.5.
    const OwnedGrid ramp = zRamp(1000);
    const OwnedGrid fineRamp = zRamp(65536);
    const struct {
        const char *label;
        const OwnedGrid &grid;
        float step;
        Vec3 direction;
        float lastZ;
    } cases[] = {
        {"step 0.5 takes two samples", ramp, 0.5f, {0, 0, 1}, 0.75f},
        {"step 0 samples every 0.01", ramp, 0, {0, 0, 1}, 0.995f},
        {"a NaN step samples every 0.01", ramp, notANumber, {0, 0, 1}, 0.995f},
        {"a short chord takes one sample at its middle", ramp, 0.5f, {0, 0, 1000}, 0.5f},
        // 100 000 samples without the cap; the last would read 65 535.2.
        {"a long ray stops at 8192 samples", fineRamp, 0.01f, {0, 0, 0.001f}, 1 - 0.5f / 8192},
    };
    for (const auto &c : cases) {
        RayScene scene = unitScene();
        scene.anatomy = c.grid.volume;
        scene.step = c.step;
        scene.direction = c.direction;
        const float slices = float(c.grid.volume.grid.size[2]);
        EXPECT_NEAR(anatomyMaximum(scene), c.lastZ * slices - 0.5f, 0.02f) << c.label;
    }
}

TEST(VolumeRayCasterSampling, UnevenDepthsMapProportionally)
{
    // Three slices holding 0, 100 and 200; the middle slice really lies at 0.5
    // on the evenly spaced axis. One sample (a short chord along x) at the
    // even-axis position c = 1.25 falls halfway between the real slices 1
    // (at 0.5) and 2 (at 2), so it reads 150 instead of 125.
    OwnedGrid slices = grid({1, 1, 3}, {0, 100, 200});
    RayScene scene = unitScene();
    scene.direction = {1000, 0, 0};
    scene.center = {0.5f, 0.5f, 1.75f / 3};
    scene.anatomy = slices.volume;
    EXPECT_NEAR(anatomyMaximum(scene), 125, 1e-3f) << "evenly spaced";
    scene.anatomy->depths = {0, 0.5f, 2};
    EXPECT_NEAR(anatomyMaximum(scene), 150, 1e-3f) << "uneven";
}

TEST(VolumeRayCasterSampling, TwoDepthsZeroAndOneChangeNothing)
{
    std::vector<float> values(32);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = float((i * 37) % 11);
    OwnedGrid g = grid({4, 4, 2}, values);
    RayScene scene = unitScene();
    scene.direction = {0.3f, 0.2f, 1};
    scene.anatomy = g.volume;
    RayMaxima even;
    const auto evenBytes = render(scene, 9, 7, &even);
    scene.anatomy->depths = {0, 1};
    RayMaxima listed;
    EXPECT_EQ(render(scene, 9, 7, &listed), evenBytes);
    EXPECT_EQ(listed.anatomy, even.anatomy);
}

TEST(VolumeRayCasterSampling, CrossingEmptyBricksKeepsTheFirstSampleBeyond)
{
    // A row of 32 voxels, all 0 but one bright voxel just inside a brick of 8,
    // sampled about once per voxel: after the first sample every brick before
    // the bright one is crossed without sampling, and the brightest sample is
    // the very first one past the brick face. Along +x the face is at 8 and
    // the samples at f = 7.5, 8.57, 9.63; along −x at 24, and 24.57, 23.5, 22.43.
    const struct {
        const char *label;
        std::size_t bright;
        Vec3 direction;
        float expected;
    } cases[] = {
        {"rising", 9, {1, 0, 0}, 100 * (8.5f * 32 / 30 - 0.5f - 8)},
        {"falling", 23, {-1, 0, 0}, 50},
    };
    for (const auto &c : cases) {
        std::vector<float> values(32, 0.0f);
        values[c.bright] = 100;
        const OwnedGrid row = grid({32, 1, 1}, values);
        RayScene scene = unitScene();
        scene.anatomy = row.volume;
        scene.direction = c.direction;
        scene.step = 1.0f / 30;
        RayMaxima expected;
        dicomtest::ReferenceRayCaster::render(scene, 1, 1, std::stop_token(), &expected, 1);
        EXPECT_NEAR(expected.anatomy[0], c.expected, 1e-3f) << c.label;
        EXPECT_EQ(anatomyMaximum(scene), expected.anatomy[0]) << c.label;
    }
}

TEST(VolumeRayCasterWorkers, OneFewerThanTheProcessorsAndNoMoreThanBands)
{
    const struct {
        RayWorkers workers;
        int bands;
        int expected;
    } cases[] = {
        {{.processors = 1}, 100, 1}, {{.processors = 2}, 100, 1}, {{.processors = 8}, 100, 7},
        {{.processors = 8}, 3, 3},   {{.processors = 8, .exactly = 2}, 100, 2},
        {{.exactly = 12}, 5, 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.workers.count(c.bands), c.expected) << c.workers.processors << " processors, " << c.bands
                                                        << " bands";
    EXPECT_GE(RayWorkers::availableProcessors(), 1);
}

TEST(VolumeRayCasterCancellation, StopBeforeTheFirstBandGivesNoBytes)
{
    const OwnedGrid level = constant(40);
    RayScene scene = unitScene();
    scene.anatomy = level.volume;
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(VolumeRayCaster::render(scene, 64, 64, source.get_token()), Cancelled);
}

// ---- The product caster against the reference, sample for sample -----------

namespace {

// A faintly noisy CT with sparse bright voxels of every height, a blob, a
// line at the grid's maximum and a patch of signed zeros: rays' maxima sit
// anywhere, often just past a brick face, and brick skipping, early ends and
// ties all occur.
std::shared_ptr<Volume> randomCT(std::mt19937 &random, float angle = 0.2f)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.size = {64, 48, 40};
    p.spacing = {0.9f, 1.1f, 2.5f};
    p.origin = {-30, -25, -50};
    p.axes = Mat3::fromColumns({std::cos(angle), std::sin(angle), 0}, {-std::sin(angle), std::cos(angle), 0},
                               {0, 0, 1});
    std::uniform_real_distribution<float> noise(-20, 20);
    std::uniform_real_distribution<float> spike(100, 2000);
    std::uniform_int_distribution<int> percent(0, 99);
    p.voxels.resize(64 * 48 * 40);
    for (std::int64_t z = 0; z < 40; ++z)
        for (std::int64_t y = 0; y < 48; ++y)
            for (std::int64_t x = 0; x < 64; ++x) {
                float v = std::round(noise(random));
                if (percent(random) == 0)
                    v = spike(random);
                if ((x - 20) * (x - 20) + (y - 30) * (y - 30) + (z - 10) * (z - 10) < 30)
                    v = 1000 + noise(random);
                if (x == 50 && y > 10 && y < 20)
                    v = 3000;
                if (x < 4 && y < 4)
                    v = (x + y + z) % 2 ? 0.0f : -0.0f;
                p.voxels[std::size_t((z * 48 + y) * 64 + x)] = v;
            }
    for (int k = 0; k < 40; ++k)
        p.depths.push_back(39.0f * std::pow(float(k) / 39.0f, 1.3f));
    return Volume::create(std::move(p));
}

std::shared_ptr<Volume> randomPET(std::mt19937 &random)
{
    Volume::Parameters p;
    p.modality = QStringLiteral("PT");
    p.size = {16, 12, 10};
    p.spacing = {4, 4.5f, 10};
    p.origin = {-28, -20, -45};
    std::uniform_real_distribution<float> activity(0, 8);
    p.voxels.resize(16 * 12 * 10);
    for (float &v : p.voxels)
        v = activity(random);
    p.voxels[5 * 16 * 12 + 6 * 16 + 8] = 25;
    return Volume::create(std::move(p));
}

Vec3 randomUnit(std::mt19937 &random)
{
    std::normal_distribution<float> normal;
    for (;;) {
        const Vec3 v{normal(random), normal(random), normal(random)};
        if (v.length() > 0.1f)
            return v.normalized();
    }
}

RayScene randomScene(std::mt19937 &random, const RayVolume &anatomy, const RayVolume &emission, int index)
{
    RayScene scene;
    scene.anatomy = anatomy;
    scene.emission = emission;
    const Vec3 normal = randomUnit(random);
    const Vec3 right = normal.cross(randomUnit(random)).normalized();
    const Vec3 down = normal.cross(right);
    std::uniform_real_distribution<float> offset(-15, 15);
    std::uniform_real_distribution<float> extent(40, 160);
    scene.center = {offset(random), offset(random), offset(random)};
    scene.right = right * extent(random);
    scene.down = down * extent(random);
    scene.direction = normal;
    scene.window = {400, 40, 1.5f, 7};
    std::uniform_int_distribution<int> byte(0, 255);
    for (RayColor &c : scene.palette)
        c = {std::uint8_t(byte(random)), std::uint8_t(byte(random)), std::uint8_t(byte(random))};
    scene.inverted = index % 3 == 1;
    scene.adcColor = index % 4 == 2;
    scene.inverseBackground = index % 5 == 3;
    scene.fusion = index % 2 ? 0.6f : 1.0f;
    // Coarse steps land few samples near each bright voxel, so that any
    // sample skipped wrongly shows in the maxima.
    scene.step = index % 2 ? 3.7f : 0.45f;
    scene.emissionStep = index % 2 ? 2 : 9;
    return scene;
}

bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace

// Uneven slices bend each ray's path through the grid; evenly spaced ones let
// the caster cross whole bricks at once. Both must match the reference.
TEST(VolumeRayCasterExactness, EqualsTheReferenceByteForByte)
{
    for (const bool uneven : {true, false}) {
        std::mt19937 random(20240611);
        const auto ct = randomCT(random);
        const auto pet = randomPET(random);
        const RayVolume anatomy = CPUProjectionRequest::rayVolumeOf(ct, uneven);
        const RayVolume emission = CPUProjectionRequest::rayVolumeOf(pet, false);
        const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {97, 61}};
        for (int camera = 0; camera < 10; ++camera) {
            const RayScene scene = randomScene(random, anatomy, emission, camera);
            for (const auto &[width, height] : sizes) {
                RayMaxima expectedMaxima;
                const auto expected = dicomtest::ReferenceRayCaster::render(scene, width, height, std::stop_token(),
                                                                             &expectedMaxima, 3);
                for (const int workers : {1, 3, 8}) {
                    RayMaxima maxima;
                    const auto bytes = VolumeRayCaster::render(scene, width, height, std::stop_token(), &maxima,
                                                               RayWorkers{.exactly = workers});
                    const std::string label = std::string(uneven ? "uneven" : "even") + " slices, camera "
                        + std::to_string(camera) + ", " + std::to_string(width) + " x " + std::to_string(height)
                        + ", " + std::to_string(workers) + " workers";
                    EXPECT_TRUE(bytes == expected) << label;
                    EXPECT_TRUE(sameBits(maxima.anatomy, expectedMaxima.anatomy)) << label;
                    EXPECT_TRUE(sameBits(maxima.emission, expectedMaxima.emission)) << label;
                }
            }
        }
    }
}

// Views along the grid's axes of a volume stored in patient order, the panes'
// usual coronal, sagittal and axial projections: rays that move along one
// grid axis only, which the caster may cast a whole row at a time. Views
// larger and smaller than the volume (rays that miss it at the sides, rows
// beyond its ends), either way along each axis, fine and coarse steps, even
// and uneven slices, against one sample at a time.
TEST(VolumeRayCasterExactness, AxisAlignedViewsEqualTheReference)
{
    struct View {
        const char *name;
        Vec3 direction;
        Vec3 right;
        Vec3 down;
    };
    const View views[] = {
        {"coronal", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   {"coronal from behind", {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
        {"sagittal", {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {"axial", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"axial from above", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const bool uneven : {true, false}) {
        std::mt19937 random(20240612);
        const auto ct = randomCT(random, 0);
        const RayVolume anatomy = CPUProjectionRequest::rayVolumeOf(ct, uneven);
        const RayVolume emission = CPUProjectionRequest::rayVolumeOf(randomPET(random), false);
        // The premise: rays along a world axis move along one grid axis only.
        const RayTransform &m = anatomy.transform;
        EXPECT_EQ(m.y.x, 0.0f);
        EXPECT_EQ(m.y.z, 0.0f);
        for (const View &view : views)
            for (const float extent : {45.0f, 130.0f})
                for (const float step : {0.45f, 3.7f}) {
                    RayScene scene;
                    scene.anatomy = anatomy;
                    scene.emission = emission;
                    scene.center = ct->center() + Vec3{1.3f, -0.7f, 2.1f};
                    scene.right = view.right * extent;
                    scene.down = view.down * (extent * 0.8f);
                    scene.direction = view.direction;
                    scene.window = {400, 40, 1.5f, 7};
                    scene.palette = rampPalette();
                    scene.fusion = 0.6f;
                    scene.step = step;
                    scene.emissionStep = step * 2;
                    const std::string label = std::string(view.name) + (uneven ? ", uneven" : ", even")
                        + " slices, extent " + std::to_string(extent) + ", step " + std::to_string(step);
                    RayMaxima expectedMaxima;
                    const auto expected =
                        dicomtest::ReferenceRayCaster::render(scene, 83, 67, std::stop_token(), &expectedMaxima, 3);
                    for (const int workers : {1, 3}) {
                        RayMaxima maxima;
                        const auto bytes = VolumeRayCaster::render(scene, 83, 67, std::stop_token(), &maxima,
                                                                   RayWorkers{.exactly = workers});
                        EXPECT_TRUE(bytes == expected) << label;
                        EXPECT_TRUE(sameBits(maxima.anatomy, expectedMaxima.anatomy)) << label;
                        EXPECT_TRUE(sameBits(maxima.emission, expectedMaxima.emission)) << label;
                    }
                    // Some rays hit the volume, and in the wide view some miss.
                    const auto hits = std::count_if(expectedMaxima.anatomy.begin(), expectedMaxima.anatomy.end(),
                                                    [](float v) { return std::isfinite(v); });
                    EXPECT_GT(hits, 83 * 67 / 10) << label;
                    if (extent > 100)
                        EXPECT_LT(hits, 83 * 67) << label;
                }
    }
}

TEST(VolumeRayCasterExactness, ScenesReallyHitTheVolumes)
{
    // Guards the comparison above against passing on empty pictures.
    std::mt19937 random(20240611);
    const auto ct = randomCT(random);
    const auto pet = randomPET(random);
    const RayScene scene = randomScene(random, CPUProjectionRequest::rayVolumeOf(ct, true),
                                       CPUProjectionRequest::rayVolumeOf(pet, false), 0);
    RayMaxima maxima;
    VolumeRayCaster::render(scene, 97, 61, std::stop_token(), &maxima);
    int anatomyHits = 0;
    int emissionHits = 0;
    for (std::size_t i = 0; i < maxima.anatomy.size(); ++i) {
        anatomyHits += std::isfinite(maxima.anatomy[i]);
        emissionHits += std::isfinite(maxima.emission[i]);
    }
    EXPECT_GT(anatomyHits, 97 * 61 / 10);
    EXPECT_GT(emissionHits, 97 * 61 / 10);
}

// A CT as a projection meets it: noise everywhere in the body, a bone rim that
// every ray crosses, lungs and a spine; the views the panes draw most, at the
// sizes they draw them (a polish of 900², a preview of 312²). Byte for byte
// and maximum for maximum what one sample at a time gives.
TEST(VolumeRayCasterExactness, EqualsTheReferenceOnARealisticCT)
{
    const auto ct = dicomtest::realisticCT(dicomtest::realisticCTOfSize({64, 64, 50}));
    const int workers = RayWorkers::availableProcessors();
    for (const dicomtest::RealisticViewCase &c : dicomtest::realisticViewCases) {
        SCOPED_TRACE(c.name);
        const auto request = CPUProjectionRequest::make(dicomtest::realisticProjection(ct),
                                                        dicomtest::realisticCamera(*ct, c.view, c.side),
                                                        StationConfiguration());
        RayMaxima expectedMaxima;
        const auto expected = dicomtest::ReferenceRayCaster::render(request.scene, c.side, c.side, std::stop_token(),
                                                                     &expectedMaxima, workers);
        RayMaxima maxima;
        const auto bytes = VolumeRayCaster::render(request.scene, c.side, c.side, std::stop_token(), &maxima);
        EXPECT_TRUE(bytes == expected);
        EXPECT_TRUE(sameBits(maxima.anatomy, expectedMaxima.anatomy));
        // The picture is a real one: the body fills well over a third of
        // every view (two fifths of the axial one, most of the others).
        const auto hits = std::count_if(maxima.anatomy.begin(), maxima.anatomy.end(),
                                        [](float m) { return m > -500; });
        EXPECT_GT(hits, std::ptrdiff_t(c.side) * c.side / 3);
    }
}
