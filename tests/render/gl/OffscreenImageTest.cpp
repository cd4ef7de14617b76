/*
 * Draws pane states into memory through a GLEngine and compares single pixels or whole byte arrays
 * with expected colours. The volumes are small and synthetic, with values computed from the voxel
 * index, so an expected grey follows from the window formula. The camera's centre and pixel size
 * decide which voxels a tested pixel meets. A refused draw shows up in two forms: renderImage
 * throws an ImportError, while renderImageInBands delivers a failed outcome. The last tests hold
 * the banded draw to the same bytes and the same refusals as the whole draw.
 */
#include "render/gl/OffscreenImage.h"

#include "preferences/StationConfiguration.h"
#include "render/gl/GLEngine.h"
#include "support/gl/GLScenes.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>

#include <cmath>

#include <gtest/gtest.h>

using namespace gltest;

namespace {

class OffscreenImageTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so an engine is created per test and none
    // depends on the member another test used.
    void SetUp() override { engine = GLEngine::create(GLEngine::Resources::application()); }

    RenderedImage render(const PaneRenderState &state, const Camera &camera)
    {
        return renderImage(*engine, state, camera, configuration);
    }

    // Gives the message of the ImportError that render throws, or a null string when the draw
    // succeeds. A comparison with an expected message therefore also fails when nothing was
    // refused. Other exception types pass through to the test.
    QString failureOf(const PaneRenderState &state, const Camera &camera)
    {
        try {
            render(state, camera);
        } catch (const ImportError &error) {
            return error.message;
        }
        return {};
    }

    std::unique_ptr<GLEngine> engine;
    StationConfiguration configuration;
};

// A CT whose slice k holds k × 100 HU, 1 mm voxels, slice k at z = k.
std::shared_ptr<Volume> steppedCT()
{
    return makeVolume({.size = {4, 4, 8}}, [](int, int, int z) { return float(z * 100); });
}

} // namespace

TEST_F(OffscreenImageTest, ImageHasTheCameraSizeWithTheTopRowFirst)
{
    // Bright in the upper half of every slice (small y is the top of an axial view).
    auto ct = makeVolume({.size = {8, 8, 4}}, [](int, int y, int) { return y < 4 ? 1000.0f : -1000.0f; });
    auto state = paneState(ct, nullptr, Pane::axial, false);
    // A window 400 wide around 40 ends at −160 and 240 HU, so the two halves at ±1000 HU saturate
    // to pure white and pure black.
    state.intensity.anatomicalSetting.values = {400, 40};
    // 512 pixels of 8 / 512 mm span the volume's 8 mm. Row 0 looks at y = (0.5 − 256) / 64 + 3.5 ≈
    // −0.49, in the bright half, and row 511 at about 7.49, in the dark half.
    const RenderedImage image = render(state, axialCamera({3.5f, 3.5f, 1.5f}, 512, 512, 8.0f / 512));
    ASSERT_EQ(image.width, 512);
    ASSERT_EQ(image.height, 512);
    // Four bytes per pixel and no padding between rows: 512 × 4 = 2048 bytes a row.
    ASSERT_EQ(image.bytes.size(), std::size_t(2048 * 512));
    EXPECT_EQ(pixelOf(image.bytes.data(), 512, 10, 0), (RGB{255, 255, 255}));
    EXPECT_EQ(pixelOf(image.bytes.data(), 512, 10, 511), (RGB{0, 0, 0}));
    EXPECT_EQ(image.bytes[3], 255) << "alpha";
}

TEST_F(OffscreenImageTest, SizeIsTruncatedToWholePixels)
{
    const RenderedImage image = render(PaneRenderState{}, axialCamera({}, 3, 2, 1));
    auto camera = axialCamera({}, 3, 2, 1);
    // 3.9 would round to 4, so a width of 3 shows that the fraction is cut off.
    camera.size = QSizeF(3.9, 2.2);
    const RenderedImage truncated = render(PaneRenderState{}, camera);
    EXPECT_EQ(truncated.width, 3);
    EXPECT_EQ(truncated.height, 2);
    EXPECT_EQ(truncated.bytes, image.bytes);
}

TEST_F(OffscreenImageTest, NoVolumesGiveTheBaseColour)
{
    const RenderedImage black = render(PaneRenderState{}, axialCamera({}, 16, 16, 1));
    // Each step of 4 bytes is one pixel, read as if it were an image one pixel wide.
    for (std::size_t i = 0; i < black.bytes.size(); i += 4)
        ASSERT_EQ(pixelOf(black.bytes.data() + i, 1, 0, 0), (RGB{0, 0, 0})) << i;

    // Emission alone in the inverse map shows the map's first entry as background.
    PaneRenderState inverse;
    inverse.role = Pane::emission;
    inverse.palette = Palette::inverse;
    inverse.showsInverseEmission = true;
    const RenderedImage image = render(inverse, axialCamera({}, 16, 16, 1));
    const QByteArray *tables = paletteLookupTables();
    ASSERT_NE(tables, nullptr);
    // The inverse map's first entry starts 1024 bytes into the tables; its first three bytes are
    // compared as red, green and blue.
    const auto *entry = reinterpret_cast<const std::uint8_t *>(tables->constData()) + 1024;
    EXPECT_EQ(pixelOf(image.bytes.data(), 16, 7, 7), (RGB{entry[0], entry[1], entry[2]}));
}

TEST_F(OffscreenImageTest, SlicesAndSlabsCombineTheSamplesAroundThePlane)
{
    struct Case {
        const char *name;
        float thickness;
        SlabMode mode;
        int grey;
    };
    // Window 800 / 400: grey = ((v − 400) / 800 + 0.5) × 255. The plane runs
    // through slice 3 (300 HU); a 2 mm slab also samples ±0.5 and ±1 mm.
    const Case cases[] = {
        {"plane", 0, SlabMode::maximum, 96},          // 300
        {"maximum", 2, SlabMode::maximum, 128},       // 400
        {"minimum", 2, SlabMode::minimum, 64},        // 200
        {"average", 2, SlabMode::average, 96},        // (200 + 250 + 300 + 350 + 400) / 5
        {"thin maximum", 0.9f, SlabMode::maximum, 96}, // 0.5 mm > 0.45: the plane alone
    };
    auto ct = steppedCT();
    for (const Case &c : cases) {
        auto state = paneState(ct, nullptr, Pane::axial, false);
        state.intensity.anatomicalSetting.values = {800, 400};
        state.slab = {c.thickness, c.mode};
        // Pixel (1, 1) looks at x = 1.5 − 2 + 1.5 = 1 and y = 1, a voxel centre, so the grey
        // depends only on how the samples along z are combined.
        const RenderedImage image = render(state, axialCamera({1.5f, 1.5f, 3.0f}, 4, 4, 1));
        // For the plane, (300 − 400) / 800 + 0.5 = 0.375, and 0.375 × 255 = 95.6 comes out as 96.
        EXPECT_EQ(pixelOf(image.bytes.data(), 4, 1, 1), (RGB{c.grey, c.grey, c.grey})) << c.name;
    }
}

TEST_F(OffscreenImageTest, ASliceOutsideTheVolumeAddsNothing)
{
    auto state = paneState(steppedCT(), nullptr, Pane::axial, false);
    state.intensity.anatomicalSetting.values = {800, 400};
    // The last slice lies at z = 7, so a plane at z = 20 meets no voxel.
    const RenderedImage image = render(state, axialCamera({1.5f, 1.5f, 20.0f}, 4, 4, 1));
    EXPECT_EQ(pixelOf(image.bytes.data(), 4, 1, 1), (RGB{0, 0, 0}));
    // Half the view lies beside the volume: only that half keeps the background.
    const RenderedImage beside = render(state, axialCamera({3.5f, 1.5f, 3.0f}, 8, 4, 1));
    // Pixel 1 looks at x = 1.5 − 4 + 3.5 = 1, inside the volume. Pixel 6 looks at x = 6, past the
    // outer edge of the last voxel at 3.5.
    EXPECT_EQ(pixelOf(beside.bytes.data(), 8, 1, 1), (RGB{96, 96, 96}));
    EXPECT_EQ(pixelOf(beside.bytes.data(), 8, 6, 1), (RGB{0, 0, 0}));
}

TEST_F(OffscreenImageTest, UnevenSlicesAreFoundThroughTheDepthTable)
{
    // Four slices at z = 0, 1, 2 and 6 mm: the evenly spaced axis puts them
    // at 0, 2, 4 and 6, and the depth table says where they really are.
    VolumeSpec spec{.size = {4, 4, 4}, .spacing = {1, 1, 2}};
    // The depths count in units of the 2 mm spacing: the last one, 3, stands for 3 × 2 = 6 mm.
    spec.depths = {0, 0.5f, 1, 3};
    auto ct = makeVolume(spec, [](int, int, int z) { return float(z * 100); });
    auto state = paneState(ct, nullptr, Pane::axial, false);
    state.intensity.anatomicalSetting.values = {800, 400};
    // z = 4 mm lies between the slices at 2 (200) and 6 mm (300), halfway.
    const RenderedImage image = render(state, axialCamera({1.5f, 1.5f, 4.0f}, 4, 4, 1));
    const int grey = pixelOf(image.bytes.data(), 4, 1, 1).red;
    // 0.3125 × 255 = 79.7 comes out as 80. Read as evenly spaced, z = 4 mm would hit slice 2
    // exactly, and its 200 HU would give 64.
    EXPECT_EQ(grey, 80); // 250 HU: (250 − 400) / 800 + 0.5 = 0.3125
}

TEST_F(OffscreenImageTest, FailuresCarryTheirMessages)
{
    const QString allocation = QString::fromUtf8(OffscreenImage::allocationMessage);
    auto tooSmall = axialCamera({}, 1, 1, 1);
    // Half a pixel truncates to a width of 0, which leaves nothing to draw into.
    tooSmall.size = QSizeF(0.5, 10);
    EXPECT_EQ(failureOf(PaneRenderState{}, tooSmall), allocation);
    auto notFinite = tooSmall;
    notFinite.size = QSizeF(std::numeric_limits<double>::quiet_NaN(), 10);
    EXPECT_EQ(failureOf(PaneRenderState{}, notFinite), allocation);
    auto huge = tooSmall;
    huge.size = QSizeF(1e9, 10);
    EXPECT_EQ(failureOf(PaneRenderState{}, huge), allocation);

    // The 4 × 4 size is fine here, so the message has to come from the volume.
    auto refused = refusedVolume(*engine);
    EXPECT_EQ(failureOf(paneState(refused, nullptr, Pane::axial, false), axialCamera({}, 4, 4, 1)), allocation);
}

TEST_F(OffscreenImageTest, TheCallersContextIsCurrentAgainAfterwards)
{
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    render(paneState(steppedCT(), nullptr, Pane::axial, false), axialCamera({1.5f, 1.5f, 3}, 4, 4, 1));
    EXPECT_EQ(QOpenGLContext::currentContext(), &context);
    // One context can be current on different surfaces, so the surface has to be restored as well
    // as the context.
    EXPECT_EQ(context.surface(), &surface);
    // The surface is declared after the context and so destroyed first; releasing the context here
    // keeps it from being current on a surface that is gone.
    context.doneCurrent();
}

TEST_F(OffscreenImageTest, DrawingInBandsGivesTheWholeImageBitForBit)
{
    // Values that change from voxel to voxel in every direction, so that a
    // band drawn with other coordinates or a row read twice shows.
    auto ct = makeVolume({.size = {16, 12, 10}},
                         [](int x, int y, int z) { return float((x * 37 + y * 101 + z * 53) % 400) * 5.0f - 1000.0f; });
    auto slice = paneState(ct, nullptr, Pane::axial, false);
    slice.intensity.anatomicalSetting.values = {1200, 0};
    auto slab = slice;
    slab.slab = SlabSettings{3, SlabMode::maximum};
    // The centre lies off the voxel grid and a pixel is 16 / 301 ≈ 0.053 mm, so samples fall
    // between voxel centres and a small shift of the coordinates can change a byte.
    const Camera camera = axialCamera({7.3f, 5.1f, 4.4f}, 301, 203, 16.0f / 301);
    Camera truncated = camera;
    truncated.size = QSizeF(301.7, 203.2);
    // The entries hold references, so the states and cameras above must outlive this array. A band
    // of 4096 rows exceeds the 203 rows of the image and covers it at once; bands of 64 leave a
    // short last one, 203 − 3 × 64 = 11 rows.
    const struct {
        const char *name;
        const PaneRenderState &state;
        const Camera &camera;
        int bandRows;
    } cases[] = {
        {"slice, odd rows made even", slice, camera, 3},
        {"slice, one band", slice, camera, 4096},
        {"slab, size truncated", slab, truncated, 64},
    };
    for (const auto &c : cases) {
        const RenderedImage whole = render(c.state, c.camera);
        const CPUProjectionOutcome banded =
            resultWithEvents(renderImageInBands(*engine, c.state, c.camera, configuration, c.bandRows));
        // A failed outcome ends the test here with its message, before its image is compared.
        ASSERT_EQ(banded.kind, CPUProjectionOutcome::Kind::image) << c.name << banded.message.toStdString();
        EXPECT_EQ(banded.image.width, whole.width) << c.name;
        EXPECT_EQ(banded.image.height, whole.height) << c.name;
        EXPECT_EQ(banded.image.bytes, whole.bytes) << c.name;
    }
}

TEST_F(OffscreenImageTest, DrawingInBandsRefusesWhatTheWholeDrawRefuses)
{
    const auto state = paneState(steppedCT(), nullptr, Pane::axial, false);
    for (const QSizeF size : {QSizeF(0.5, 10), QSizeF(10, std::nan("")), QSizeF(1e9, 10)}) {
        Camera camera = axialCamera({1.5f, 1.5f, 3}, 8, 8, 1);
        camera.size = size;
        // The banded draw reports the refusal as an outcome and must not throw; failureOf below
        // catches the exception of the whole draw, so both texts can be compared.
        const CPUProjectionOutcome outcome =
            resultWithEvents(renderImageInBands(*engine, state, camera, configuration, 16));
        EXPECT_EQ(outcome.kind, CPUProjectionOutcome::Kind::failed);
        EXPECT_EQ(outcome.message, QString::fromUtf8(OffscreenImage::allocationMessage));
        EXPECT_EQ(failureOf(state, camera), QString::fromUtf8(OffscreenImage::allocationMessage));
    }
}
