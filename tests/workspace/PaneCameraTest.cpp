/*
 * Checks how a pane's camera is worked out from its workspace: the box of the volume is fitted
 * into the view with a 6 % margin, and zoom, pan, rotation, roll and flips then change the result.
 * Scales are millimetres per pixel, so a larger number shows more of the body. A typical test
 * stores a box volume and view settings, then reads the camera, which reflects what is stored at
 * that moment. Later tests cover rows framed by another workspace's volume, and arrow steps
 * through reference frames or slices.
 */
#include "workspace/Workspace.h"

#include "workspace/QuaternionArithmetic.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace workspacetest;

class PaneCamera : public WorkspaceTest
{
};

// Compares each component within an absolute tolerance, since turned axes come out of float
// trigonometry. A NaN component fails too. Failures are reported inside this helper, so a
// SCOPED_TRACE in the caller is what names the case.
void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// 400 × 300 × 10 mm, centred on the origin, slices 2 mm apart.
BoxSpec flatCT(std::optional<float> headerThickness = std::nullopt)
{
    // The origin is the centre of the first voxel, so the box reaches half a voxel further: x runs
    // from -150 - 50 = -200 to 150 + 50 = 200, y from -150 to 150, z from -5 to 5.
    return {.size = {4, 3, 5}, .spacing = {100, 100, 2}, .origin = {-150, -100, -4}, .sliceThickness = headerThickness};
}

// Same 4:3 shape as the box seen from above: 400 / 800 and 300 / 600 are both 0.5 mm per pixel,
// and the 6 % margin makes that 0.53.
const QSizeF view{800, 600};

TEST_F(PaneCamera, SliceLocationOfAPane)
{
    Workspace workspace;
    workspace.views().sliceLocation.set({1, 2, 3});
    workspace.views().paneLocations.set({{Pane::sagittal, Vec3{7, 8, 9}}});
    EXPECT_EQ(workspace.views().sliceLocationFor(Pane::sagittal), (Vec3{1, 2, 3})) << "synchronized: the shared one";

    workspace.views().synchronized.set(false);
    EXPECT_EQ(workspace.views().sliceLocationFor(Pane::sagittal), (Vec3{7, 8, 9}));
    EXPECT_EQ(workspace.views().sliceLocationFor(Pane::coronal), (Vec3{1, 2, 3})) << "no own entry";
    workspace.views().sliceLocation.set({4, 5, 6});
    EXPECT_EQ(workspace.views().sliceLocationFor(Pane::sagittal), (Vec3{7, 8, 9})) << "keeps its own";
    EXPECT_EQ(workspace.views().sliceLocationFor(Pane::coronal), (Vec3{4, 5, 6}));
}

TEST_F(PaneCamera, AnAxialPaneFitsItsBoxWithAMarginAndPassesThroughTheSlice)
{
    Workspace workspace;
    workspace.anatomy.set(makeBox(flatCT()));
    // x = 30 and y = 40 must leave no trace in the centre: an axial camera takes x and y from the
    // box, and from the slice just z = 2, the depth along its normal.
    workspace.views().sliceLocation.set({30, 40, 2});
    const Camera camera = workspace.views().camera(Pane::anatomy, view);
    EXPECT_FLOAT_EQ(camera.scale, 0.53f);
    EXPECT_EQ(camera.right, (Vec3{1, 0, 0}));
    EXPECT_EQ(camera.down, (Vec3{0, 1, 0}));
    EXPECT_EQ(camera.normal, (Vec3{0, 0, 1}));
    expectNear(camera.center, {0, 0, 2}); // centred on the box, on the slice
    EXPECT_EQ(camera.size, view);
    EXPECT_EQ(camera.perspective, 0);
}

TEST_F(PaneCamera, ThicknessIsThePitchAlongTheNormalOrTheHeaderOnNativePlanes)
{
    // The box is native to the axial plane, where slices lie 2 mm apart; sagittal and coronal cuts
    // step over the 100 mm columns and rows. The header counts on the native plane, if it is a
    // number above 0.
    struct Case {
        const char *why;
        std::optional<float> header;
        Pane plane;
        float expected;
    };
    const Case cases[] = {
        {"no header: the slice spacing", std::nullopt, Pane::axial, 2},
        {"header above 0 replaces it", 3.5f, Pane::axial, 3.5f},
        {"header 0 does not", 0.0f, Pane::axial, 2},
        {"header that is no number does not", NAN, Pane::axial, 2},
        {"sagittal: the column spacing, never the header", 3.5f, Pane::sagittal, 100},
        {"coronal: the row spacing", 3.5f, Pane::coronal, 100},
    };
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.rows().gridLayout.set(GridLayout::mpr);
        workspace.anatomy.set(makeBox(flatCT(c.header)));
        workspace.views().mprPlanes.set({{Pane::axial, c.plane}});
        EXPECT_FLOAT_EQ(workspace.views().camera(Pane::axial, view).sliceThickness, c.expected) << c.why;
    }
}

TEST_F(PaneCamera, EachPlaneHasItsAxes)
{
    struct Case {
        Pane pane;
        Vec3 right, down, normal;
    };
    // Each row obeys normal = right × down, for example sagittal: (0, 1, 0) × (0, 0, -1) = (-1, 0,
    // 0). A change to one axis therefore has to change the normal with it.
    const Case cases[] = {
        {Pane::axial, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {Pane::sagittal, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}, // posterior to the right, head up
        {Pane::coronal, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    };
    Workspace workspace;
    workspace.rows().gridLayout.set(GridLayout::mpr);
    workspace.anatomy.set(makeBox(flatCT()));
    for (const Case &c : cases) {
        const Camera camera = workspace.views().camera(c.pane, view);
        SCOPED_TRACE(rawValue(c.pane).toStdString());
        expectNear(camera.right, c.right);
        expectNear(camera.down, c.down);
        expectNear(camera.normal, c.normal);
    }
}

// v cos θ + (k × v) sin θ + k (k · v)(1 − cos θ): an independent statement of
// the turn the camera's quaternion formula must give.
Vec3 rodrigues(Vec3 v, Vec3 axis, float degrees)
{
    // The formula holds for a unit axis; (1, 2, 2) has length 3 and would otherwise distort the
    // result.
    const Vec3 k = axis.normalized();
    const double theta = double(degrees) * std::numbers::pi / 180;
    const auto c = float(std::cos(theta));
    const auto s = float(std::sin(theta));
    return v * c + k.cross(v) * s + k * (k.dot(v) * (1 - c));
}

TEST_F(PaneCamera, ThePaneRotationTurnsBothAxesAndTheNormalFollows)
{
    struct Case {
        Vec3 axis;
        float degrees;
    };
    // The first case can be followed by hand: 90° about x leaves right alone, takes down from (0,
    // 1, 0) to (0, 0, 1) and the normal from (0, 0, 1) to (0, -1, 0).
    const Case cases[] = {{{1, 0, 0}, 90}, {{0, 0, 1}, -30}, {{1, 2, 2}, 40}, {{0, 1, 1}, 135}};
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.anatomy.set(makeBox(flatCT()));
        workspace.views().dragRotation.set(rotation(c.degrees, c.axis.normalized()));
        const Camera camera = workspace.views().camera(Pane::anatomy, view);
        SCOPED_TRACE(c.degrees);
        expectNear(camera.right, rodrigues({1, 0, 0}, c.axis, c.degrees));
        expectNear(camera.down, rodrigues({0, 1, 0}, c.axis, c.degrees));
        expectNear(camera.normal, rodrigues({0, 0, 1}, c.axis, c.degrees));
    }
}

TEST_F(PaneCamera, ARollTurnsTheAxesAfterTheFit)
{
    // A view as tall as the box's short side: fitted with rolled axes the
    // scale would change.
    const QSizeF wide{800, 300};
    Workspace workspace;
    workspace.anatomy.set(makeBox(flatCT()));
    const Camera plain = workspace.views().camera(Pane::anatomy, wide);
    // Synchronized clinical panes keep their roll under "Axial".
    workspace.views().paneRoll.set({{Pane::axial, float(std::numbers::pi / 2)}});
    const Camera rolled = workspace.views().camera(Pane::anatomy, wide);
    expectNear(rolled.right, plain.down);
    expectNear(rolled.down, -plain.right);
    expectNear(rolled.normal, plain.normal);
    EXPECT_FLOAT_EQ(rolled.scale, plain.scale);
    // Height decides the fit: 300 / 300 × 1.06 = 1.06 against 400 / 800 × 1.06 = 0.53. With the
    // axes swapped before the fit, the 400 mm side would meet the 300 pixels and give about 1.41.
    EXPECT_FLOAT_EQ(plain.scale, 1.06f);
}

TEST_F(PaneCamera, AFlipMirrorsAnAxisAboutTheViewCentre)
{
    Workspace workspace;
    workspace.anatomy.set(makeBox(flatCT()));
    // Pan goes under the shared axial key, the flip under the pane's own key, even while
    // synchronized. The pan moves the box off centre, so mirroring about the box would be noticed.
    workspace.views().pan.set({{Pane::axial, Vec2{12, -7}}});
    const Camera plain = workspace.views().camera(Pane::anatomy, view);
    workspace.views().paneFlips.set({{Pane::anatomy, Vec2{-1, 1}}});
    const Camera flipped = workspace.views().camera(Pane::anatomy, view);
    EXPECT_EQ(flipped.right, -plain.right);
    EXPECT_EQ(flipped.down, plain.down);
    EXPECT_EQ(flipped.normal, plain.normal);
    const QPointF middle(400, 300);
    EXPECT_EQ(flipped.point(middle), plain.point(middle));
    // Pixel 500 lies 100 to the right of the middle at 400, so after the flip it must show what
    // pixel 300 showed before.
    EXPECT_EQ(flipped.point({500, 300}), plain.point({300, 300})) << "mirrored about the centre";

    workspace.views().paneFlips.set({{Pane::anatomy, Vec2{1, -1}}});
    EXPECT_EQ(workspace.views().camera(Pane::anatomy, view).down, -plain.down);
    EXPECT_EQ(workspace.views().camera(Pane::anatomy, view).normal, plain.normal) << "the normal never flips";
}

TEST_F(PaneCamera, ZoomAndPanActUnderTheViewKey)
{
    Workspace workspace;
    workspace.anatomy.set(makeBox(flatCT()));
    // Both keys hold a zoom so that the one in use can be told: synchronized gives 0.53 / 2 =
    // 0.265 from the axial entry, unsynchronized 0.53 / 5 = 0.106 from the pane's own.
    workspace.views().zoom.set({{Pane::axial, 2}, {Pane::anatomy, 5}});
    workspace.views().pan.set({{Pane::axial, Vec2{10, -5}}});
    const Camera camera = workspace.views().camera(Pane::anatomy, view);
    EXPECT_FLOAT_EQ(camera.scale, 0.265f);
    expectNear(camera.center, {10, -5, 0});

    workspace.views().synchronized.set(false);
    EXPECT_FLOAT_EQ(workspace.views().camera(Pane::anatomy, view).scale, 0.106f) << "its own entry now";
}

TEST_F(PaneCamera, NumbersThatCannotFrameAViewFallBack)
{
    struct Case {
        const char *why;
        float zoom;
        Vec2 pan;
        QSizeF size;
        float scale;
        Vec3 center;
    };
    const float inf = INFINITY;
    // 0.53 / 1e-40 would be about 5e39, beyond the float maximum of about 3.4e38, so that zoom
    // counts as 1 as well. An unusable side is taken as 1 pixel and then decides the fit: 400 ×
    // 1.06 = 424 for the width, 300 × 1.06 = 318 for the height.
    const Case cases[] = {
        {"zoom NaN counts as 1", NAN, {0, 0}, view, 0.53f, {}},
        {"zoom 0 counts as 1", 0, {0, 0}, view, 0.53f, {}},
        {"negative zoom counts as 1", -2, {0, 0}, view, 0.53f, {}},
        {"infinite zoom counts as 1", inf, {0, 0}, view, 0.53f, {}},
        {"a zoom that would overflow the scale", 1e-40f, {0, 0}, view, 0.53f, {}},
        {"pan components that are not numbers count as 0", 1, {NAN, inf}, view, 0.53f, {}},
        {"only the bad pan component", 1, {NAN, 4}, view, 0.53f, {0, 4, 0}},
        {"width 0 behaves like 1", 1, {0, 0}, {0, 600}, 400 * 1.06f, {}},
        {"a width that is no number like 1", 1, {0, 0}, {NAN, 600}, 400 * 1.06f, {}},
        {"a negative height like 1", 1, {0, 0}, {800, -5}, 300 * 1.06f, {}},
    };
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.anatomy.set(makeBox(flatCT()));
        workspace.views().zoom.set({{Pane::axial, c.zoom}});
        workspace.views().pan.set({{Pane::axial, c.pan}});
        const Camera camera = workspace.views().camera(Pane::anatomy, c.size);
        EXPECT_FLOAT_EQ(camera.scale, c.scale) << c.why;
        expectNear(camera.center, c.center);
    }
}

TEST_F(PaneCamera, WithoutAVolumeTheOriginAndOneMillimetreFrameThePane)
{
    Workspace workspace;
    workspace.views().synchronized.set(false);
    workspace.views().paneLocations.set({{Pane::anatomy, Vec3{NAN, 0, NAN}}});
    for (const Pane pane : {Pane::anatomy, Pane::mip}) {
        const Camera camera = workspace.views().camera(pane, {100, 50});
        EXPECT_TRUE(camera.center.isFinite()) << rawValue(pane).toStdString();
        EXPECT_EQ(camera.sliceThickness, 0);
    }
    // The width of 50 decides, being the smaller side: an extent of 1 mm gives 1.06 / 50 for the
    // slice pane, and 2 mm gives twice that for the projection.
    EXPECT_FLOAT_EQ(workspace.views().camera(Pane::anatomy, {50, 100}).scale, 1.06f / 50);
    EXPECT_FLOAT_EQ(workspace.views().camera(Pane::mip, {50, 100}).scale, 2 * 1.06f / 50) << "a projection is 2 mm wide";
}

TEST_F(PaneCamera, AProjectionFitsTheCircleItsBoxSweeps)
{
    // Long and narrow across: 20 × 200 mm in x–y, 200 mm head to foot.
    Workspace workspace;
    workspace.anatomy.set(makeBox({.size = {1, 10, 2}, .spacing = {20, 20, 100}, .origin = {0, -90, -50}}));
    const QSizeF square{400, 400};
    workspace.views().angle.set(0);
    const Camera front = workspace.views().camera(Pane::mip, square);
    workspace.views().angle.set(90);
    const Camera side = workspace.views().camera(Pane::mip, square);
    EXPECT_FLOAT_EQ(front.scale, side.scale);
    // The circle reaches the farthest corner, hypot(10, 100) ≈ 100.5 mm from the middle, so about
    // 201 mm are fitted at both angles. That is slightly more than the 200 mm height, so the width
    // decides.
    EXPECT_FLOAT_EQ(front.scale, 2 * std::hypot(10.0f, 100.0f) / 400 * 1.06f);
    EXPECT_EQ(front.sliceThickness, 0);
    EXPECT_EQ(side.sliceThickness, 0);
    expectNear(side.right, {0, 1, 0});
    // A projection does not move with the slice.
    workspace.views().sliceLocation.set({5, 5, 5});
    expectNear(workspace.views().camera(Pane::mip, square).center, {0, 0, 0});
}

TEST_F(PaneCamera, AFusedProjectionFramesBothBoxes)
{
    Workspace workspace;
    workspace.anatomy.set(makeBox({.size = {2, 2, 2}, .spacing = {50, 50, 50}, .origin = {-25, -25, -25}}));
    workspace.nuclear.set(makeBox({.size = {2, 2, 2},
                                   .spacing = {50, 50, 50},
                                   .origin = {175, -25, -25},
                                   .modality = QStringLiteral("PT"),
                                   .unit = QStringLiteral("SUVbw")}));
    workspace.views().projectionOverrides.set({{Pane::fused, true}});
    const Camera fused = workspace.views().camera(Pane::fused, {400, 400});
    // The CT spans -50 to 50 in x and the PET 150 to 250, so the joint box spans -50 to 250 with
    // its middle at 100.
    expectNear(fused.center, {100, 0, 0});
    // Corners 150 mm across and 50 mm deep from the middle.
    EXPECT_FLOAT_EQ(fused.scale, 2 * std::hypot(150.0f, 50.0f) / 400 * 1.06f);
    // The emission projection frames the emission box alone.
    expectNear(workspace.views().camera(Pane::mip, {400, 400}).center, {200, 0, 0});
}

struct Rows {
    std::shared_ptr<Workspace> primary = std::make_shared<Workspace>();
    std::shared_ptr<Workspace> current;
    std::shared_ptr<Workspace> prior;
};

Rows comparisonRows()
{
    Rows rows;
    rows.primary->rows().comparing.set(true);
    rows.current = addRow(*rows.primary, 0);
    rows.prior = addRow(*rows.primary, 1);
    rows.current->anatomy.set(makeBox(flatCT()));
    rows.prior->anatomy.set(makeBox({.size = {2, 2, 2},
                                     .spacing = {50, 50, 50},
                                     .origin = {500, 500, 500},
                                     .frame = QStringLiteral("9.9")}));
    return rows;
}

TEST_F(PaneCamera, ScanLinkedRowsAreFramedLikeRowZero)
{
    Rows rows = comparisonRows();
    const float currentScale = rows.current->views().camera(Pane::anatomy, view).scale;
    // On its own the prior fits 100 mm into 600 pixels, about 0.177, against 0.53 for the current
    // row.
    EXPECT_NE(rows.prior->views().camera(Pane::anatomy, view).scale, currentScale) << "not linked: its own box";

    // A stored scan offset is what links the rows; from here on the box of row 0 sets the scale
    // for the prior too.
    rows.primary->rows().scanOffset.set(12.0f);
    rows.prior->views().sliceLocation.set({0, 0, 530});
    EXPECT_FLOAT_EQ(rows.prior->views().camera(Pane::anatomy, view).scale, currentScale);
    EXPECT_FLOAT_EQ(rows.current->views().camera(Pane::anatomy, view).scale, currentScale);
    // Another frame of reference keeps its own centre.
    expectNear(rows.prior->views().camera(Pane::anatomy, view).center, {525, 525, 530});
}

TEST_F(PaneCamera, RowsOnThePrimarysFrameAreFramedByItsVolume)
{
    auto primary = std::make_shared<Workspace>();
    primary->anatomy.set(makeBox(flatCT()));
    auto row = addRow(*primary, 4);
    row->anatomy.set(makeBox({.size = {2, 2, 2}, .spacing = {10, 10, 10}, .origin = {-5, -5, -5}}));
    const float primaryScale = primary->views().camera(Pane::anatomy, view).scale;
    EXPECT_FLOAT_EQ(row->views().camera(Pane::anatomy, view).scale, primaryScale);
    // The cube's circle is 2 × hypot(10, 10) ≈ 28.3 mm wide; over 800 pixels that needs a larger
    // scale than 20 mm over 600, so the width decides.
    EXPECT_FLOAT_EQ(row->views().camera(Pane::mip, view).scale, 2 * std::hypot(10.0f, 10.0f) * 1.06f / 800)
        << "a projection frames its own volume";

    // Each condition is broken in turn and the one before it restored, so that each check has one
    // cause. The row then falls back to its own 20 mm over 600 pixels, about 0.035.
    row->views().synchronized.set(false);
    EXPECT_FLOAT_EQ(row->views().camera(Pane::anatomy, view).scale, 20 * 1.06f / 600) << "not synchronized";
    row->views().synchronized.set(true);
    primary->rows().comparing.set(true);
    EXPECT_FLOAT_EQ(row->views().camera(Pane::anatomy, view).scale, 20 * 1.06f / 600) << "primary comparing";
    primary->rows().comparing.set(false);
    row->anatomy.set(makeBox({.size = {2, 2, 2}, .spacing = {10, 10, 10}, .frame = QStringLiteral("7.7")}));
    EXPECT_FLOAT_EQ(row->views().camera(Pane::anatomy, view).scale, 20 * 1.06f / 600) << "another frame";
}

} // namespace

namespace {

ReferenceSeries framesOf(int count)
{
    ReferenceSeries series{.id = QStringLiteral("4.4")};
    series.frames.resize(std::size_t(count));
    return series;
}

TEST_F(PaneCamera, AnArrowStepMovesReferenceFramesHeldAtTheEnds)
{
    Workspace workspace;
    workspace.referenceSeries.set(framesOf(3));
    // Three frames hold the index within 0 … 2: 0 + 1 = 1, then 1 + 5 stops at 2. A step still
    // returns true when the frame does not move.
    EXPECT_TRUE(workspace.views().stepSlice(+1));
    EXPECT_EQ(workspace.referenceFrame(), 1);
    EXPECT_TRUE(workspace.views().stepSlice(+5));
    EXPECT_EQ(workspace.referenceFrame(), 2) << "the last frame holds";
    // 2 plus the largest int does not fit an int, so the sum has to be bounded without
    // overflowing; the smallest int tries the other end.
    EXPECT_TRUE(workspace.views().stepSlice(std::numeric_limits<int>::max()));
    EXPECT_EQ(workspace.referenceFrame(), 2);
    EXPECT_TRUE(workspace.views().stepSlice(std::numeric_limits<int>::min()));
    EXPECT_EQ(workspace.referenceFrame(), 0);

    workspace.referenceSeries.set(framesOf(0));
    EXPECT_FALSE(workspace.views().stepSlice(+1)) << "a series without frames";
}

TEST_F(PaneCamera, AnArrowStepMovesTheFocusedSliceAlongItsNormal)
{
    Workspace workspace;
    workspace.anatomy.set(makeBox(flatCT()));
    workspace.views().sliceLocation.set({0, 0, 2});
    // The step acts on the focused pane and moves by its slice spacing: 2 + 2 = 4, then 4 - 2 × 2
    // = 0.
    workspace.focusedPane.set(Pane::anatomy);
    ASSERT_TRUE(workspace.views().stepSlice(+1));
    const Vec3 up = workspace.views().sliceLocationFor(Pane::anatomy);
    EXPECT_NEAR(up.z, 4, 1e-4) << "one 2 mm slice towards the head";
    ASSERT_TRUE(workspace.views().stepSlice(-2));
    EXPECT_NEAR(workspace.views().sliceLocationFor(Pane::anatomy).z, 0, 1e-4);

    workspace.focusedPane.set(Pane::mip);
    const Vec3 before = workspace.views().sliceLocation();
    EXPECT_FALSE(workspace.views().stepSlice(+1)) << "a projection has no slices";

    workspace.focusedPane.set(Pane::anatomy);
    // Focus is back on a slice pane, so the drag alone refuses the step. The comparison with the
    // earlier location shows that neither refusal moved the slice.
    workspace.marks().measurementDrag.set(MeasurementDrag{});
    EXPECT_FALSE(workspace.views().stepSlice(+1)) << "not while a mark is drawn";
    EXPECT_EQ(workspace.views().sliceLocation(), before);

    Workspace empty;
    EXPECT_FALSE(empty.views().stepSlice(+1)) << "no volume";
}

} // namespace
