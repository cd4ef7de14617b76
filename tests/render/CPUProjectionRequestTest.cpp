/*
 * Covers the step from a pane's state, a camera and the station configuration to a projection
 * request, which holds a scene to draw and an identity that tells pictures apart. Fixture supplies
 * small CT and PET volumes and a state for a given role, and the local request() passes them to
 * make(). The tests then check output size, chosen volumes, scene fields, palette and identity.
 * The last ones run render() and look at its outcomes.
 */
#include "render/CPUProjectionRequest.h"

#include "pane/Camera.h"
#include "preferences/Palette.h"
#include "preferences/StationConfiguration.h"
#include "render/PaneRenderState.h"
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

std::shared_ptr<Volume> volume(const char *modality, std::vector<float> depths = {})
{
    Volume::Parameters p;
    p.modality = QString::fromLatin1(modality);
    p.size = {4, 4, 3};
    p.spacing = {2, 2, 3};
    // Centres the voxel grid on zero: four voxels 2 apart run from -3 to 3, and three slices 3
    // apart run from -3 to 3 as well.
    p.origin = {-3, -3, -3};
    p.voxels.assign(48, 0.0f);
    for (std::size_t i = 0; i < p.voxels.size(); ++i)
        p.voxels[i] = float(i % 7) * 10;
    p.depths = std::move(depths);
    return Volume::create(std::move(p));
}

Camera camera(double width = 1024, double height = 600)
{
    Camera c;
    // Looks along +y with +z upwards. One pixel covers 0.02, so the default view is 1024 × 0.02 =
    // 20.48 wide.
    c.right = {1, 0, 0};
    c.down = {0, 0, -1};
    c.normal = {0, 1, 0};
    c.scale = 0.02f;
    c.size = QSizeF(width, height);
    return c;
}

struct Fixture {
    std::shared_ptr<Volume> ct = volume("CT", {0, 0.5f, 2});
    std::shared_ptr<Volume> pet = volume("PT", {0, 0.5f, 2});

    // Both volumes are present whatever the role, so a volume absent from a request was left out
    // by make(). States from one Fixture share the same volumes and hence the same ids.
    PaneRenderState state(Pane role) const
    {
        PaneRenderState s;
        s.anatomy = ct;
        s.renderedAnatomy = ct;
        s.emission = pet;
        s.role = role;
        s.palette = Palette::metal;
        s.effectiveAlpha = 0.5f;
        s.showsProjection = true;
        return s;
    }
};

CPUProjectionRequest request(const PaneRenderState &state, const Camera &c = camera())
{
    return CPUProjectionRequest::make(state, c, StationConfiguration());
}

} // namespace

TEST(CPUProjectionRequestSize, ScalesDownToTheLargestSideAndNeverUp)
{
    const Fixture f;
    // Both sides are multiplied by the limit over the longer side, at most 1, and truncated. For
    // 600 × 1024 at 900 the factor is 0.87890625 and 600 becomes 527.34, so 527. For 5000 × 1 at
    // 312 the short side would fall to 0 and is raised to 1.
    const struct {
        double width, height;
        int maxSide;
        CPUProjectionRequest::Size expected;
    } cases[] = {
        {1024, 600, 312, {312, 182}}, // 600 × 0.3046875 = 182.8, truncated
        {1024, 600, 4096, {1024, 600}},
        {300, 200, 312, {300, 200}},
        {300, 200, 900, {300, 200}},
        {600, 1024, 900, {527, 900}},
        {5000, 1, 312, {312, 1}}, // never below one pixel
        {0.5, 0.5, 312, {1, 1}},
    };
    for (const auto &c : cases) {
        const auto size = request(f.state(Pane::mip), camera(c.width, c.height)).outputSize(c.maxSide);
        EXPECT_EQ(size.width, c.expected.width) << c.width << " x " << c.height << " at " << c.maxSide;
        EXPECT_EQ(size.height, c.expected.height) << c.width << " x " << c.height << " at " << c.maxSide;
    }
}

TEST(CPUProjectionRequestSize, CameraSidesBecomeOneTo2To30Pixels)
{
    const Fixture f;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Converting NaN or a huge double to int is undefined in C++, so such sides have to be bounded
    // first: NaN and negative sides give 1, while 1e12 and infinity give 2 to the power 30. Values
    // in between are truncated.
    const struct {
        double side;
        int pixels;
    } cases[] = {{0.5, 1}, {0, 1}, {-20, 1}, {nan, 1}, {1e12, 1 << 30}, {infinity, 1 << 30}, {99.9, 99}};
    for (const auto &c : cases) {
        const auto r = request(f.state(Pane::mip), camera(c.side, 10));
        EXPECT_EQ(r.identity.width, c.pixels) << c.side;
        EXPECT_EQ(r.identity.height, 10);
    }
}

TEST(CPUProjectionRequestVolumes, RoleDecidesWhichVolumesAreDrawn)
{
    const Fixture f;
    const auto ctOnly = request(f.state(Pane::anatomy));
    EXPECT_TRUE(ctOnly.scene.anatomy.has_value());
    EXPECT_FALSE(ctOnly.scene.emission.has_value());
    EXPECT_EQ(ctOnly.identity.anatomy, f.ct->id);
    EXPECT_FALSE(ctOnly.identity.emission.has_value());
    // Roles with a single volume ignore the state's alpha of 0.5: fusion is 0 for anatomy alone
    // and 1 for emission alone. The fused pane takes the alpha as it is.
    EXPECT_EQ(ctOnly.scene.fusion, 0);

    const auto petOnly = request(f.state(Pane::emission));
    EXPECT_FALSE(petOnly.scene.anatomy.has_value());
    EXPECT_FALSE(petOnly.identity.anatomy.has_value());
    EXPECT_EQ(petOnly.identity.emission, f.pet->id);
    EXPECT_EQ(petOnly.scene.fusion, 1);

    const auto fused = request(f.state(Pane::fused));
    EXPECT_TRUE(fused.scene.anatomy && fused.scene.emission);
    EXPECT_EQ(fused.scene.fusion, 0.5f);
}

TEST(CPUProjectionRequestVolumes, DrawsTheRenderedAnatomyAndSamplesEmissionEvenly)
{
    const Fixture f;
    PaneRenderState state = f.state(Pane::mip);
    // A new volume with its own id and voxels. The request must follow this one and not the
    // state's plain anatomy.
    const auto corrected = f.ct->withVoxels(std::vector<float>(48, 5.0f));
    state.renderedAnatomy = corrected;
    const auto r = request(state);
    EXPECT_EQ(r.identity.anatomy, corrected->id);
    ASSERT_TRUE(r.scene.anatomy.has_value());
    EXPECT_EQ(r.scene.anatomy->grid.values.data(), corrected->voxels.data()) << "voxels shared, not copied";
    // The grid only points at the voxels, so it also holds the volume that owns them; otherwise
    // the memory could go away while a scene is in use.
    EXPECT_EQ(r.scene.anatomy->grid.owner, corrected);
    EXPECT_EQ(r.scene.anatomy->depths, f.ct->depths);
    ASSERT_TRUE(r.scene.emission.has_value());
    // The fixture's PET volume does have depths, so they were dropped while the request was made.
    EXPECT_TRUE(r.scene.emission->depths.empty()) << "emission depths are never used";
    EXPECT_EQ(r.scene.emission->grid.size, f.pet->size);
}

TEST(CPUProjectionRequestScene, LanesOfTheParametersBecomeSceneFields)
{
    const Fixture f;
    PaneRenderState state = f.state(Pane::mip);
    state.intensity.anatomicalSetting.values = {350, 50};
    state.intensity.emission = {1, 4};
    StationConfiguration configuration;
    configuration.quality = QStringLiteral("Ultra-High Precision");
    const auto r = CPUProjectionRequest::make(state, camera(), configuration);
    const GPUParameters &p = r.identity.params;
    EXPECT_EQ(r.scene.center, (Vec3{p.center[0], p.center[1], p.center[2]}));
    // These vectors span the whole view and not one pixel: the camera's axis times the side in
    // pixels times the scale.
    EXPECT_EQ(r.scene.right, (Vec3{1024 * 0.02f, 0, 0}));
    EXPECT_EQ(r.scene.down, (Vec3{0, 0, -600 * 0.02f}));
    EXPECT_EQ(r.scene.direction, (Vec3{0, 1, 0}));
    // The first two lanes come from the anatomical setting, the last two from the emission range.
    EXPECT_EQ(r.scene.window, (Vec4{350, 50, 1, 4}));
    EXPECT_EQ(r.scene.step, 0.5f) << "a quarter of 2 mm";
    EXPECT_EQ(r.scene.emissionStep, 0.5f);
    EXPECT_TRUE(r.scene.highPrecision);
    EXPECT_FALSE(r.scene.inverted);
    EXPECT_FALSE(r.scene.inverseBackground);
    EXPECT_FALSE(r.scene.adcColor);
}

TEST(CPUProjectionRequestPalette, RowOfTheTablesElseAGreyRamp)
{
    // Neighbouring bytes differ by 2 or 3, so an entry read one byte off gives another colour.
    QByteArray tables(int(paletteTablesByteCount), '\0');
    for (int i = 0; i < tables.size(); ++i)
        tables[i] = char(i * 7 / 3);
    GPUParameters params;
    const auto rowEntry = [&](std::size_t row, std::size_t n) {
        // A row holds 256 entries of four bytes, 1024 in all. Entry 200 of row 10 starts at byte
        // 10240 + 800 = 11040.
        const auto *b = reinterpret_cast<const std::uint8_t *>(tables.constData()) + row * 1024 + n * 4;
        return RayColor{b[0], b[1], b[2]};
    };
    // The row number travels as a float in this lane, so fractions and NaN are possible and are
    // tried below.
    params.flags[3] = 10;
    auto palette = CPUProjectionRequest::paletteOf(&tables, params);
    EXPECT_EQ(palette[0], rowEntry(10, 0));
    EXPECT_EQ(palette[200], rowEntry(10, 200)) << "the alpha byte is skipped";

    const struct {
        float row;
        std::size_t expected;
    } clamped[] = {{99, 27}, {-3, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {27.9f, 27}};
    // Rows run from 0 to 27. Values outside are clamped, 27.9 is truncated to 27, and NaN falls
    // back to row 0.
    for (const auto &c : clamped) {
        params.flags[3] = c.row;
        EXPECT_EQ(CPUProjectionRequest::paletteOf(&tables, params)[255], rowEntry(c.expected, 255)) << c.row;
    }

    // Shorter than a single row, so the tables are not used at all and entry n becomes the grey n.
    const QByteArray truncated = tables.left(1000);
    palette = CPUProjectionRequest::paletteOf(&truncated, params);
    EXPECT_EQ(palette[0], (RayColor{0, 0, 0}));
    EXPECT_EQ(palette[255], (RayColor{255, 255, 255}));
    // Now the ramp runs backwards and entry n is 255 - n, which makes entry 55 the grey 200. A
    // null table is treated like one that is too short.
    params.slab[2] = 1;
    palette = CPUProjectionRequest::paletteOf(nullptr, params);
    EXPECT_EQ(palette[0], (RayColor{255, 255, 255})) << "reversed for the inverse colour map";
    EXPECT_EQ(palette[55], (RayColor{200, 200, 200}));
}

TEST(CPUProjectionRequestPalette, MadeFromTheApplicationTables)
{
    const QByteArray *tables = paletteLookupTables();
    ASSERT_NE(tables, nullptr);
    const Fixture f;
    const auto r = request(f.state(Pane::fused));
    // The fixture's metal palette is row 10, and entry 128 starts 128 × 4 = 512 bytes into it.
    const auto *hotMetal = reinterpret_cast<const std::uint8_t *>(tables->constData()) + 10 * 1024;
    EXPECT_EQ(r.scene.palette[128], (RayColor{hotMetal[512], hotMetal[513], hotMetal[514]}));
}

TEST(CPUProjectionRequestIdentity, EqualForEqualInputsAndChangedByAVolumeAlone)
{
    const Fixture f;
    const PaneRenderState state = f.state(Pane::fused);
    EXPECT_EQ(request(state).identity, request(state).identity);

    PaneRenderState other = state;
    // The voxels are identical but the volume is a new one with another id. The parameters cannot
    // show that, so the identity has to carry the volume ids as well.
    other.emission = f.pet->withVoxels(f.pet->voxels);
    const auto a = request(state).identity;
    const auto b = request(other).identity;
    EXPECT_TRUE(a.params == b.params) << "same geometry and windows";
    EXPECT_NE(a, b) << "another emission volume is another picture";

    EXPECT_NE(request(state, camera(1024, 601)).identity, a) << "another size";
}

TEST(CPUProjectionRequestRender, RendersTheSceneAtTheScaledSize)
{
    const Fixture f;
    const auto r = request(f.state(Pane::fused));
    const CPUProjectionOutcome outcome = r.render(312, std::stop_token()).result();
    ASSERT_EQ(outcome.kind, CPUProjectionOutcome::Kind::image);
    EXPECT_EQ(outcome.image.width, 312);
    EXPECT_EQ(outcome.image.height, 182);
    // Calls the ray caster directly with the size expected from the scaling, 600 × 0.3046875 cut
    // to 182, so render() must add nothing of its own to the bytes.
    const auto expected = VolumeRayCaster::render(r.scene, 312, 182, std::stop_token());
    EXPECT_TRUE(std::equal(outcome.image.bytes.begin(), outcome.image.bytes.end(), expected.begin(),
                           expected.end()));
}

TEST(CPUProjectionRequestRender, EndsAreOutcomesNotExceptions)
{
    const Fixture f;
    const auto r = request(f.state(Pane::fused));
    std::stop_source stopped;
    // Stopping before the render begins makes the cancellation certain, with no dependence on
    // timing.
    stopped.request_stop();
    const CPUProjectionOutcome cancelled = r.render(312, stopped.get_token()).result();
    EXPECT_EQ(cancelled.kind, CPUProjectionOutcome::Kind::cancelled);
    EXPECT_TRUE(cancelled.image.bytes.empty());
    EXPECT_TRUE(cancelled.failureText().isEmpty()) << "a cancellation is never shown";

    // The limit of 8192 does not shrink a width of 5000, so the output stays above the supported
    // 4096 and is refused through the outcome.
    const auto huge = request(f.state(Pane::fused), camera(5000, 100));
    const CPUProjectionOutcome tooLarge = huge.render(8192, std::stop_token()).result();
    EXPECT_EQ(tooLarge.kind, CPUProjectionOutcome::Kind::invalidSize);
    EXPECT_EQ(tooLarge.failureText(), QStringLiteral("The CPU renderer supports exports up to 4096 pixels per side."));
}
