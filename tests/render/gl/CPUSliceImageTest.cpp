// The CPU slice pass against the OpenGL engine's slice pass on a software
// rasteriser: frames of a batch export come from either, so the bytes must
// be the same, pixel for pixel, for every kind of slice a pane draws.

#include "render/CPUSliceImage.h"

#include "preferences/StationConfiguration.h"
#include "render/ProjectionEngine.h"
#include "render/gl/GLEngine.h"
#include "render/gl/OffscreenImage.h"
#include "support/gl/GLScenes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gltest;

namespace {

// A CT with fine structure in every direction, a dense block and values
// beyond any window, on axes turned away from the patient's.
std::shared_ptr<Volume> sliceCT(std::vector<float> depths = {}, bool inverted = false,
                                const QString &modality = QStringLiteral("CT"), const QString &description = {})
{
    // The columns built from this sine and cosine turn the volume by 0.3 radians about its y axis.
    // They stay of unit length and at right angles, and x cross y still gives z, so the turn adds
    // no scale and no mirroring.
    const float c = std::cos(0.3f);
    const float s = std::sin(0.3f);
    VolumeSpec spec{.size = {17, 13, 11}, .spacing = {0.7f, 0.8f, 1.25f}, .origin = {-6, -5, -7}};
    spec.axes = Mat3::fromColumns({c, 0, s}, {0, 1, 0}, {-s, 0, c});
    spec.depths = std::move(depths);
    spec.inverted = inverted;
    spec.modality = modality;
    spec.description = description;
    return makeVolume(spec, [](int x, int y, int z) {
        // The block fills 4 by 4 by 5 voxels. Around it the wave swings by up to 350 either way
        // and the z term climbs from 0 to 450, so samples lie on both sides of the -250 to 450
        // window that sliceState sets.
        const bool block = x >= 5 && x < 9 && y >= 6 && y < 10 && z >= 3 && z < 8;
        return 350.0f * std::cos(0.9f * float(x) + 0.2f * float(z)) * std::sin(0.6f * float(y) + 0.4f) +
               45.0f * float(z) + (block ? 2500.0f : 0.0f) - 150.0f;
    });
}

std::shared_ptr<Volume> slicePET()
{
    VolumeSpec spec{.size = {8, 7, 6}, .spacing = {2.5f, 2, 2.5f}, .origin = {-7, -6, -6}};
    spec.modality = QStringLiteral("PT");
    return makeVolume(spec, [](int x, int y, int z) {
        // The peak at voxel (3, 4, 3) is 0.2 + 11 + 1 = 12.2, above the upper bound of 9 in
        // sliceState, and the far corners at y = 0 fall to about 0.2, below the lower bound of 1.
        // The y term breaks the symmetry, so a flipped axis would show.
        const float d = float((x - 3) * (x - 3) + (y - 4) * (y - 4) + (z - 3) * (z - 3));
        return 0.2f + 11.0f * std::exp(-d / 4.0f) + 0.25f * float(y);
    });
}

struct SliceCase {
    const char *name;
    PaneRenderState state;
    Camera camera;
    StationConfiguration configuration;
};

// Sets what the cases share on top of paneState. A case that needs another palette or window
// overwrites it on the finished state.
PaneRenderState sliceState(std::shared_ptr<Volume> ct, std::shared_ptr<Volume> pet, Pane role, float slab,
                           SlabMode mode)
{
    auto state = paneState(std::move(ct), std::move(pet), role, false);
    // Width, then level: 700 about 100 runs from -250 to 450.
    state.intensity.anatomicalSetting.values = {700, 100};
    state.intensity.emission = {1, 9};
    state.palette = Palette::metal;
    state.effectiveAlpha = 0.55f;
    state.slab.thickness = slab;
    state.slab.mode = mode;
    return state;
}

std::vector<SliceCase> sliceCases()
{
    // Width and height differ in each camera, so an image with its sides swapped cannot pass the
    // size checks.
    const Camera axial = axialCamera({0.5f, 0.25f, 0.4f}, 61, 47, 0.37f);
    const Camera oblique = obliqueCamera({0.5f, 1, -0.5f}, {0.25f, 0.45f, 0.86f}, {1, 0.1f, 0}, 53, 44, 0.41f);
    const Camera coronal = coronalCamera({0, 0.3f, 0}, 50, 39, 0.43f);
    // One depth for each of the 11 slices of sliceCT. The steps are 1 except from slice 4 to 5 (4
    // to 5.7) and from 9 to 10 (9.7 to 10.9), so an even spacing cannot stand in for the table.
    std::vector<float> uneven(11);
    for (std::size_t i = 0; i < uneven.size(); ++i)
        uneven[i] = float(i) + (i >= 5 ? 0.7f : 0.0f) + (i == 10 ? 0.2f : 0.0f);
    // The empty braces leave the configuration at its defaults. The slab of 1.25 equals the CT's
    // slice spacing; the thicker ones span several slices.
    std::vector<SliceCase> all{
        {"axial slice", sliceState(sliceCT(), nullptr, Pane::axial, 0, SlabMode::maximum), axial, {}},
        {"one-slice average slab", sliceState(sliceCT(), nullptr, Pane::axial, 1.25f, SlabMode::average), axial,
         {}},
        {"thick average slab, oblique", sliceState(sliceCT(), slicePET(), Pane::fused, 6, SlabMode::average),
         oblique, {}},
        {"thick maximum slab", sliceState(sliceCT(), slicePET(), Pane::fused, 5, SlabMode::maximum), coronal, {}},
        {"thick minimum slab", sliceState(sliceCT(), nullptr, Pane::axial, 4.5f, SlabMode::minimum), oblique, {}},
        {"fused slice", sliceState(sliceCT(), slicePET(), Pane::fused, 0, SlabMode::maximum), oblique, {}},
        {"emission alone", sliceState(sliceCT(), slicePET(), Pane::emission, 3, SlabMode::average), coronal, {}},
        {"inverted CT, uneven slices", sliceState(sliceCT(uneven, true), slicePET(), Pane::fused, 2.5f,
                                                  SlabMode::average),
         oblique, {}},
    };
    {
        SliceCase inverse{"inverse emission map",
                          sliceState(sliceCT(), slicePET(), Pane::emission, 0, SlabMode::maximum), axial, {}};
        inverse.state.palette = Palette::inverse;
        inverse.state.showsInverseEmission = true;
        all.push_back(inverse);
    }
    {
        // A window a few units wide turns the least difference in a sample
        // into different bytes.
        SliceCase narrow{"narrow window, thick average slab",
                         sliceState(sliceCT(), nullptr, Pane::axial, 7, SlabMode::average), oblique, {}};
        // 0.5 wide about 120 runs from 119.75 to 120.25, so one step of a byte is about 0.002
        // units.
        narrow.state.intensity.anatomicalSetting.values = {0.5f, 120};
        all.push_back(narrow);
    }
    {
        SliceCase adc{"ADC colours",
                      sliceState(sliceCT({}, false, QStringLiteral("MR"), QStringLiteral("ADC map")), nullptr,
                                 Pane::axial, 0, SlabMode::maximum),
                      oblique, {}};
        // Of all the cases, only this one departs from the default configuration. It goes to both
        // passes, just as the state and camera do.
        adc.configuration.adcColor = QStringLiteral("Color LUT");
        all.push_back(adc);
    }
    return all;
}

} // namespace

TEST(CPUSliceImageTest, SlicesAndSlabsEqualTheSoftwareRasterisersBytes)
{
    const EngineOutcome &gpu = GLEngine::shared();
    ASSERT_NE(gpu.engine(), nullptr);
    // OpenGL leaves hardware some freedom in filtering and rounding, so equal bytes can be asked
    // only of a software rasteriser.
    if (!isSoftwareRenderer(gpu.renderer()))
        GTEST_SKIP() << "the CPU slice pass stands in only for a software rasteriser";
    for (const SliceCase &c : sliceCases()) {
        SCOPED_TRACE(c.name);
        const RenderedImage drawn = renderImage(*gpu.engine(), c.state, c.camera, c.configuration);
        // An empty result means the CPU pass declined the request. That must fail here, before the
        // image is dereferenced below.
        const std::optional<RenderedImage> cast =
            CPUSliceImage::render(CPUProjectionRequest::make(c.state, c.camera, c.configuration));
        ASSERT_TRUE(cast.has_value());
        ASSERT_EQ(cast->width, drawn.width);
        ASSERT_EQ(cast->height, drawn.height);
        // The loop indexes both images by the size of the OpenGL one, so unequal sizes have to end
        // the test first.
        ASSERT_EQ(cast->bytes.size(), drawn.bytes.size());
        std::size_t differing = 0;
        // One past the last byte stands for no difference found.
        std::size_t first = drawn.bytes.size();
        for (std::size_t i = 0; i < drawn.bytes.size(); ++i)
            if (cast->bytes.data()[i] != drawn.bytes.data()[i]) {
                ++differing;
                first = std::min(first, i);
            }
        // Pixels take four bytes: byte 1003, for example, is reported as pixel 250, channel 3.
        EXPECT_EQ(differing, 0u) << "first at pixel " << first / 4 << " channel " << first % 4 << ": CPU "
                                 << int(first < drawn.bytes.size() ? cast->bytes.data()[first] : 0) << ", OpenGL "
                                 << int(first < drawn.bytes.size() ? drawn.bytes.data()[first] : 0);
        // The scene is not blank: the comparison means something.
        std::size_t lit = 0;
        // Looks at the second channel of each pixel. A sixteenth of the bytes is a quarter of the
        // pixels: at 61 by 47 there are 11468 bytes, so at least 717 of the 2867 pixels must be
        // lit.
        for (std::size_t i = 0; i < drawn.bytes.size(); i += 4)
            lit += drawn.bytes.data()[i + 1] > 0;
        EXPECT_GT(lit, drawn.bytes.size() / 16);
    }
}

// A request the CPU pass does not take comes back empty rather than as an exception or a blank
// image, so a caller can turn to another engine.
TEST(CPUSliceImageTest, ProjectionsAndOversizedFramesAreLeftToOtherEngines)
{
    const auto ct = sliceCT();
    auto projection = paneState(ct, nullptr, Pane::mip, true);
    EXPECT_FALSE(CPUSliceImage::render(CPUProjectionRequest::make(
                                           projection, axialCamera({0, 0, 0}, 32, 32, 0.5f), StationConfiguration{}))
                     .has_value());
    // A plain slice like those accepted above. With only 8 rows it has just 32776 pixels, so the
    // width of 4097 is what makes it oversized.
    EXPECT_FALSE(CPUSliceImage::render(CPUProjectionRequest::make(sliceState(ct, nullptr, Pane::axial, 0,
                                                                             SlabMode::maximum),
                                                                  axialCamera({0, 0, 0}, 4097, 8, 0.01f),
                                                                  StationConfiguration{}))
                     .has_value());
}
