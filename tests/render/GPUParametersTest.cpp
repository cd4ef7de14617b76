/*
 * Checks how a pane's render state, a camera and a station configuration turn into GPUParameters,
 * made up of matrices and lanes of four floats. Small zero-filled volumes and one fixed camera
 * keep the numbers simple enough to work out the expected lanes by hand. Most tests fill in a
 * fresh state, call make and read single lanes; the window conversion is also called directly
 * through displayOf. The last test covers the comparison of two finished sets.
 */
#include "render/GPUParameters.h"

#include "pane/Camera.h"
#include "preferences/StationConfiguration.h"
#include "render/PaneRenderState.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

Volume::Parameters parameters(const char *modality, const char *name, std::array<std::int64_t, 3> size,
                              Vec3 spacing)
{
    Volume::Parameters p;
    p.name = QString::fromLatin1(name);
    p.modality = QString::fromLatin1(modality);
    p.size = size;
    p.spacing = spacing;
    p.voxels.assign(std::size_t(size[0] * size[1] * size[2]), 0.0f);
    return p;
}

// Size and spacing differ along each axis, so swapped axes show up in the results. The smallest
// spacing, 0.6 on y, sets the expected step. Depths, when given, hold one position per slice, five
// here.
std::shared_ptr<Volume> ct(std::vector<float> depths = {})
{
    Volume::Parameters p = parameters("CT", "Chest", {4, 3, 5}, {0.8f, 0.6f, 2.0f});
    p.unit = QStringLiteral("HU");
    p.origin = {-10, 20, 30};
    p.depths = std::move(depths);
    return Volume::create(std::move(p));
}

// An SUV volume whose lean-body-mass ratio is 0.8: 1 SUL is 1.25 stored units.
std::shared_ptr<Volume> pet()
{
    Volume::Parameters p = parameters("PT", "PET", {2, 2, 2}, {4, 4, 3});
    p.unit = QStringLiteral("SUVbw");
    p.normalizations = SUVNormalizations(0.8f, 0.5f);
    return Volume::create(std::move(p));
}

// The axes are perpendicular unit vectors with normal = right × down, and the centre has three
// different coordinates so that swapped lanes are noticed.
Camera camera()
{
    Camera c;
    c.right = {1, 0, 0};
    c.down = {0, 0, -1};
    c.normal = {0, 1, 0};
    c.center = {5, 6, 7};
    c.scale = 0.5f;
    c.size = QSizeF(300, 200);
    return c;
}

// The identity reads the same by rows and by columns, so it cannot reveal the layout; the test
// with a real volume does that.
const GPUParameters::Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

TEST(GPUParametersMake, WithoutVolumesUsesIdentityMatricesAndHalfMillimetreSteps)
{
    PaneRenderState state;
    state.intensity.emission = {2, 6};
    const GPUParameters p = GPUParameters::make(state, camera(), StationConfiguration());
    EXPECT_EQ(p.anatomy, identity);
    EXPECT_EQ(p.activity, identity);
    EXPECT_EQ(p.flags[0], 0);
    EXPECT_EQ(p.flags[1], 0);
    // With no voxel spacing to halve, the anatomy step here and the emission step below fall back
    // to 0.5.
    EXPECT_EQ(p.slab[1], 0.5f);
    EXPECT_EQ(p.blend[2], 0.5f);
    EXPECT_EQ(p.blend[3], 0);
    EXPECT_EQ(p.display, (GPUParameters::Lanes{400, 40, 2, 6})) << "no emission volume: passed unscaled";
}

TEST(GPUParametersMake, ViewFrameSpansTheWholeView)
{
    const GPUParameters p = GPUParameters::make(PaneRenderState(), camera(), StationConfiguration());
    // The fourth lane is 1 for the point and 0 for the vectors, so a matrix's translation moves
    // the centre but leaves directions alone.
    EXPECT_EQ(p.center, (GPUParameters::Lanes{5, 6, 7, 1}));
    EXPECT_EQ(p.right, (GPUParameters::Lanes{150, 0, 0, 0})) << "300 points at 0.5 mm";
    EXPECT_EQ(p.down, (GPUParameters::Lanes{0, 0, -100, 0}));
    EXPECT_EQ(p.ray, (GPUParameters::Lanes{0, 1, 0, 0}));
}

TEST(GPUParametersMake, MatricesAreColumnMajorWorldToTexture)
{
    PaneRenderState state;
    state.anatomy = ct();
    const GPUParameters p = GPUParameters::make(state, camera(), StationConfiguration());
    // The centre of voxel (1, 2, 3) lies at texture coordinate ((i + 0.5) / n).
    const Vec3 world = state.anatomy->worldPoint({1, 2, 3});
    const auto &m = p.anatomy;
    // Row r is read from elements r, r + 4, r + 8 and r + 12. A transposed matrix would keep its
    // translation in 3, 7 and 11 and fail here, since the volume's origin is not zero.
    const float t[3] = {
        m[0] * world.x + m[4] * world.y + m[8] * world.z + m[12],
        m[1] * world.x + m[5] * world.y + m[9] * world.z + m[13],
        m[2] * world.x + m[6] * world.y + m[10] * world.z + m[14],
    };
    EXPECT_NEAR(t[0], 1.5f / 4, 1e-5f);
    EXPECT_NEAR(t[1], 2.5f / 3, 1e-5f);
    EXPECT_NEAR(t[2], 3.5f / 5, 1e-5f);
    EXPECT_EQ(m[15], 1);
    EXPECT_EQ(p.activity, identity);
}

TEST(GPUParametersMake, RoleDecidesChannelsAndFusionWeight)
{
    // Both volumes are present in every case, so a channel that is off is off because of the role.
    // The emission, anatomy and mip roles fix the weight at 1, 0 and 1; the other three take
    // effectiveAlpha, 0.25.
    const struct {
        Pane role;
        float anatomyOn, emissionOn, weight;
    } cases[] = {
        {Pane::emission, 0, 1, 1},   {Pane::anatomy, 1, 0, 0},  {Pane::mip, 1, 1, 1},
        {Pane::fused, 1, 1, 0.25f},  {Pane::axial, 1, 1, 0.25f}, {Pane::coronal, 1, 1, 0.25f},
    };
    PaneRenderState state;
    state.anatomy = ct();
    state.emission = pet();
    state.effectiveAlpha = 0.25f;
    for (const auto &c : cases) {
        state.role = c.role;
        const GPUParameters p = GPUParameters::make(state, camera(), StationConfiguration());
        EXPECT_EQ(p.flags[0], c.anatomyOn) << rawValue(c.role).toStdString();
        EXPECT_EQ(p.flags[1], c.emissionOn) << rawValue(c.role).toStdString();
        EXPECT_EQ(p.blend[0], c.weight) << rawValue(c.role).toStdString();
    }
}

TEST(GPUParametersMake, CarriesPaneSettingsIntoTheirLanes)
{
    PaneRenderState state;
    state.anatomy = ct({0, 1, 3, 4, 7});
    state.emission = pet();
    state.role = Pane::emission;
    state.palette = Palette::metal;
    state.slab = {12.5f, SlabMode::average};
    state.showsProjection = true;
    state.showsInverseEmission = true;
    const GPUParameters p = GPUParameters::make(state, camera(), StationConfiguration());
    EXPECT_EQ(p.flags[2], 1);
    EXPECT_EQ(p.flags[3], 10) << "HotMetal is row 10 of the colour tables";
    // The role is emission, yet the step in the second lane still comes from the anatomy volume:
    // 0.6 / 2 = 0.3.
    EXPECT_EQ(p.slab, (GPUParameters::Lanes{12.5f, 0.3f, 1, 2}));
    EXPECT_EQ(p.blend[2], 1.5f) << "half the emission volume's smallest spacing";
    EXPECT_EQ(p.blend[3], 5) << "five uneven slice depths";
    EXPECT_EQ(p.blend[1], 0) << "not inverted";
}

TEST(GPUParametersMake, UltraHighPrecisionQuartersStepsOfProjectionsOnly)
{
    PaneRenderState state;
    state.anatomy = ct();
    state.emission = pet();
    StationConfiguration configuration;
    configuration.quality = QStringLiteral("Ultra-High Precision");
    for (const bool projection : {true, false}) {
        state.showsProjection = projection;
        const GPUParameters p = GPUParameters::make(state, camera(), configuration);
        EXPECT_EQ(p.rendering[2], projection ? 1 : 0);
        // 0.15 is a quarter of the smallest spacing 0.6, so half the usual step. Exact comparison
        // works because dividing by a power of two does not round these values.
        EXPECT_EQ(p.slab[1], projection ? 0.15f : 0.3f);
        EXPECT_EQ(p.blend[2], projection ? 0.75f : 1.5f);
    }
    configuration.quality = QStringLiteral("ultra-high precision");
    // The loop ended with the projection off, which alone would give 0.3, so it is switched on
    // again to leave the text as the only reason.
    state.showsProjection = true;
    EXPECT_EQ(GPUParameters::make(state, camera(), configuration).slab[1], 0.3f) << "exact text only";
}

TEST(GPUParametersMake, ADCColourLaneNeedsAnADCMapAndTheColourSetting)
{
    const auto adc = Volume::create(parameters("MR", "ADC map", {2, 2, 2}, {1, 1, 1}));
    const auto t2 = Volume::create(parameters("MR", "T2 axial", {2, 2, 2}, {1, 1, 1}));
    // Each case expecting 0 breaks a single condition. The two volumes differ only in name, so the
    // name must be what marks an ADC map.
    const struct {
        std::shared_ptr<Volume> volume;
        const char *setting;
        float expected;
    } cases[] = {
        {adc, "Color LUT", 1}, {adc, "Grayscale", 0}, {adc, "color lut", 0}, {t2, "Color LUT", 0},
        {nullptr, "Color LUT", 0},
    };
    for (const auto &c : cases) {
        PaneRenderState state;
        state.anatomy = c.volume;
        StationConfiguration configuration;
        configuration.adcColor = QString::fromLatin1(c.setting);
        EXPECT_EQ(GPUParameters::make(state, camera(), configuration).rendering[0], c.expected) << c.setting;
    }
}

TEST(GPUParametersMake, InvertedAnatomySetsItsLane)
{
    Volume::Parameters p = parameters("CT", "Knee", {1, 1, 1}, {1, 1, 1});
    p.inverted = true;
    PaneRenderState state;
    state.anatomy = Volume::create(std::move(p));
    EXPECT_EQ(GPUParameters::make(state, camera(), StationConfiguration()).blend[1], 1);
}

TEST(GPUParametersDisplay, EmissionWindowGoesBackToStoredUnits)
{
    const auto emission = pet();
    PaneIntensity intensity;
    intensity.anatomicalSetting.values = {1500, -600};
    intensity.emission = {1, 5};
    StationConfiguration configuration;
    configuration.normalization = QStringLiteral("SUVlbm / SUL");
    // One SUL is 1 / 0.8 = 1.25 stored units, so the window 1 to 5 becomes 1.25 to 6.25; the
    // anatomy pair passes through unchanged.
    EXPECT_EQ(GPUParameters::displayOf(emission.get(), intensity, configuration),
              (GPUParameters::Lanes{1500, -600, 1 / 0.8f, 5 / 0.8f}));
    configuration.normalization = QStringLiteral("SUVbw");
    EXPECT_EQ(GPUParameters::displayOf(emission.get(), intensity, configuration),
              (GPUParameters::Lanes{1500, -600, 1, 5}));
}

TEST(GPUParametersEquality, ComparesLanesAsFloats)
{
    PaneRenderState state;
    state.anatomy = ct();
    const GPUParameters a = GPUParameters::make(state, camera(), StationConfiguration());
    EXPECT_TRUE(a == GPUParameters::make(state, camera(), StationConfiguration())) << "same inputs";

    GPUParameters b = a;
    b.rendering[3] = 1e-30f;
    EXPECT_FALSE(a == b) << "one lane differs";

    // A comparison of bytes would give the opposite answer twice: it would call these two
    // different and the NaN set below equal to itself.
    GPUParameters zero = a;
    GPUParameters negativeZero = a;
    zero.slab[0] = 0.0f;
    negativeZero.slab[0] = -0.0f;
    EXPECT_TRUE(zero == negativeZero) << "−0 equals 0 although the bytes differ";

    GPUParameters nan = a;
    nan.display[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(nan == nan) << "a NaN lane is unequal to itself";
}
