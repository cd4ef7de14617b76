/*
 * Clicks at chosen view points on marks built by hand and checks which part is hit, how far away
 * it is and which handle is named. Each click passes through hit(), which adds the camera, pane
 * and label switch, and its result goes to expectHit(), where an empty expectation means a miss.
 * Under tableCamera() a mark point (x, y, 0) lands at (100 + x, 100 + y), so expected distances
 * can be worked out on paper.
 */
#include "measure/MeasurementHit.h"

#include "MeasureFixture.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace measuretest;
using namespace viewtest;

namespace {

using Part = MeasurementHit::Part;

std::optional<MeasurementHit> hit(const ImageMeasurement &m, QPointF at, bool showsLabels = false,
                                  const Camera &camera = tableCamera(), Pane pane = Pane::axial)
{
    return hitTest(m, at, camera, pane, 0, showsLabels, fixedLabels());
}

// handle is compared for other parts too: an outline hit on a perpendicular's sliding line must
// carry slideCaliper(), a plain outline hit must carry none.
struct Expected {
    Part part;
    double distance;
    std::optional<MeasurementHandle> handle;
};

void expectHit(const std::optional<MeasurementHit> &actual, const std::optional<Expected> &expected)
{
    if (!expected) {
        EXPECT_FALSE(actual) << "hit part " << (actual ? MeasurementHit::rawValue(actual->part) : -1);
        return;
    }
    ASSERT_TRUE(actual) << "no hit";
    EXPECT_EQ(actual->part, expected->part);
    EXPECT_NEAR(actual->distance, expected->distance, 1e-9);
    EXPECT_EQ(actual->handle, expected->handle);
}

// The outline runs from a through the extra vertices to b: (0, 0), (40, 0), (40, 40), (0, 40). The
// closing edge is therefore b back to a, along x = 0, the edge that an open polygon with the same
// points lacks.
const ImageMeasurement closedSquare =
    mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 40, 0}, {{40, 0, 0}, {40, 40, 0}});

} // namespace

TEST(MeasurementHit, PartRawValuesAreExactlyZeroToThree)
{
    EXPECT_EQ(MeasurementHit::fromRawValue(0), Part::handle);
    EXPECT_EQ(MeasurementHit::fromRawValue(1), Part::label);
    EXPECT_EQ(MeasurementHit::fromRawValue(2), Part::outline);
    EXPECT_EQ(MeasurementHit::fromRawValue(3), Part::interior);
    EXPECT_FALSE(MeasurementHit::fromRawValue(-1));
    EXPECT_FALSE(MeasurementHit::fromRawValue(4));
    EXPECT_EQ(MeasurementHit::rawValue(Part::interior), 3);
}

// Tools with a third point use it differently. The angle's arms meet at the extra vertex, so its
// second arm runs along x = 100 and a click at x = 97 is 3 away. The circle angle is centred on a
// with radius 30, so a click 32 points above the centre is 2 outside. The perpendicular's base
// joins a to the vertex, and only the line from b to that base slides.
TEST(MeasurementHit, ByTool)
{
    const auto start = MeasurementHandle::start();
    struct Case {
        const char *name;
        ImageMeasurement mark;
        QPointF at;
        std::optional<Expected> expected;
    };
    const ImageMeasurement openSquare =
        mark(DrawTool::openPolygon, closedSquare.a, closedSquare.b, closedSquare.vertices);
    // A handle in reach wins over the line it sits on. Past that reach only a closed shape's
    // inside still hits, with the distance to its outline. The sphere's centre lies 6 mm off the
    // plane and its radius is 10, so the section has radius √(100 − 36) = 8: the rim is at y = 92
    // and the click at 91 is 1 away.
    const Case cases[] = {
        {"handle at exactly 6 points", mark(DrawTool::measure, {0, 0, 0}, {0, 50, 0}), {106, 100},
         Expected{Part::handle, 6, start}},
        {"6.01 points from handle and line", mark(DrawTool::measure, {0, 0, 0}, {0, 50, 0}), {106.01, 100},
         std::nullopt},
        {"first of equally near handles", mark(DrawTool::measure, {0, 0, 0}, {6, 0, 0}), {103, 100},
         Expected{Part::handle, 3, start}},
        {"nearer handle beats the first", mark(DrawTool::measure, {0, 0, 0}, {6, 0, 0}), {104, 100},
         Expected{Part::handle, 2, MeasurementHandle::end()}},
        {"along a length", mark(DrawTool::measure, {0, 0, 0}, {0, 50, 0}), {104, 125},
         Expected{Part::outline, 4, std::nullopt}},
        {"circle 3 points inside the rim", mark(DrawTool::roi, {0, 0, 0}, {20, 0, 0}), {100, 117},
         Expected{Part::outline, 3, std::nullopt}},
        {"circle 10 points inside", mark(DrawTool::roi, {0, 0, 0}, {20, 0, 0}), {100, 110},
         Expected{Part::interior, 10, std::nullopt}},
        {"circle 10 points outside", mark(DrawTool::roi, {0, 0, 0}, {20, 0, 0}), {100, 130}, std::nullopt},
        {"sphere section rim", mark(DrawTool::voi, {0, 0, 6}, {10, 0, 6}), {100, 91},
         Expected{Part::outline, 1, std::nullopt}},
        {"inside a closed polygon", closedSquare, {120, 120}, Expected{Part::interior, 20, std::nullopt}},
        {"near a closed polygon's closing edge", closedSquare, {97, 120}, Expected{Part::outline, 3, std::nullopt}},
        {"inside an open polygon", openSquare, {120, 120}, std::nullopt},
        {"near an open polygon's missing edge", openSquare, {97, 120}, std::nullopt},
        {"perpendicular line slides", mark(DrawTool::perpendicular, {-50, 0, 0}, {0, 30, 0}, {{50, 0, 0}}),
         {100, 115}, Expected{Part::outline, 0, MeasurementHandle::slideCaliper()}},
        {"perpendicular's base", mark(DrawTool::perpendicular, {-50, 0, 0}, {0, 30, 0}, {{50, 0, 0}}),
         {70, 104}, Expected{Part::outline, 4, std::nullopt}},
        {"circle-angle rim", mark(DrawTool::circleAngle, {0, 0, 0}, {0, 30, 0}, {{30, 0, 0}}), {100, 68},
         Expected{Part::outline, 2, std::nullopt}},
        {"angle's second arm", mark(DrawTool::angle, {30, 0, 0}, {0, 30, 0}, {{0, 0, 0}}), {97, 115},
         Expected{Part::outline, 3, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectHit(hit(c.mark, c.at), c.expected);
    }
}

TEST(MeasurementHit, AnnotationsAndArrowsAreHitWhereTheyAreDrawn)
{
    // Drawn at 2 mm per point: leader from (100, 100) up to the elbow
    // (115, 80), then to the label point (130, 80); b projects to (160, 60).
    ImageMeasurement note = mark(DrawTool::annotate, {0, 0, 0}, {60, -40, 0});
    note.annotationScale = 2;
    expectHit(hit(note, {130, 84}), Expected{Part::handle, 4, MeasurementHandle::end()});
    expectHit(hit(note, {122, 83}), Expected{Part::outline, 3, std::nullopt});
    // b itself is not where the end is drawn.
    expectHit(hit(note, {160, 60}), std::nullopt);

    // An arrow seen end-on is drawn, and hit, from its substitute tail.
    const ImageMeasurement arrow = mark(DrawTool::arrow, {20, 0, 0}, {0, 0, 0});
    // The arrow runs along x, the direction this view looks in, so tail and tip would project onto
    // one point. The substitute tail is at (100, 72), and (103, 86) lies 3 points beside the
    // shaft.
    const Camera sagittal = sagittalCamera(0.5f);
    expectHit(hit(arrow, {103, 86}, false, sagittal), Expected{Part::outline, 3, std::nullopt});
    expectHit(hit(arrow, {100, 72}, false, sagittal), Expected{Part::handle, 0, MeasurementHandle::start()});
}

TEST(MeasurementHit, ValueLabelIsHitOnlyWhenLabelsAreShown)
{
    // A 40 mm length from (20, 100) to (60, 100): its 53 × 15 label stands
    // beyond the end, (69, 92.5) to (122, 107.5).
    const ImageMeasurement length = mark(DrawTool::measure, {-80, 0, 0}, {-40, 0, 0});
    // The click is 20 points past the length's end, out of reach of grip and line, so only the
    // label box can answer. Anywhere inside a label the distance is 0.
    expectHit(hit(length, {80, 100}, true), Expected{Part::label, 0, std::nullopt});
    expectHit(hit(length, {80, 100}, false), std::nullopt);
    // The label's far edge lies outside it.
    expectHit(hit(length, {122, 100}, true), std::nullopt);

    // An annotation's text "Lesion" (46 × 15) ends at its label point
    // (130, 80) and stands 3 points above it: (84, 62) to (130, 77).
    ImageMeasurement note = mark(DrawTool::annotate, {0, 0, 0}, {30, -20, 0});
    note.note = QStringLiteral("Lesion");
    expectHit(hit(note, {120, 70}, true), Expected{Part::label, 0, std::nullopt});
    expectHit(hit(note, {120, 70}, false), std::nullopt);
    // Grips come before the label.
    expectHit(hit(note, {129, 76}, true), Expected{Part::handle, std::hypot(1.0, 4.0), MeasurementHandle::end()});

    // A circle has no label box.
    const ImageMeasurement circle = mark(DrawTool::roi, {-80, 0, 0}, {-40, 0, 0});
    expectHit(hit(circle, {50, 100}, true), Expected{Part::interior, 10, std::nullopt});
}

TEST(MeasurementHit, HiddenMarksAreNeverHit)
{
    // Off the view's plane: not even at its grips.
    const ImageMeasurement length = mark(DrawTool::measure, {0, 0, 5}, {0, 50, 5});
    expectHit(hit(length, {100, 100}), std::nullopt);
    expectHit(hit(mark(DrawTool::measure, {0, 0, 0}, {0, 50, 0}), {100, 100}, false, tableCamera(), Pane::mip),
              std::nullopt);
    // A projection arrow on a slice.
    ImageMeasurement arrow = mark(DrawTool::arrow, {20, 0, 0}, {0, 0, 0});
    arrow.projectionArrow = true;
    expectHit(hit(arrow, {100, 100}), std::nullopt);
}

TEST(MeasurementHit, DamagedMarksAndViewsGiveNoHit)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Clicks on the grips, edges and insides the marks would have if whole.
    const QPointF clicks[] = {{100, 100}, {100, 120}, {120, 120}, {140, 100}, {130, 80}, {0, 0}};
    // Each mark has one non-finite coordinate and is sound otherwise. One bad point must rule out
    // the whole mark, so even the angle's finite arm end at (140, 100) gives no hit.
    const ImageMeasurement marks[] = {
        mark(DrawTool::measure, {notANumber, 0, 0}, {0, 50, 0}),
        mark(DrawTool::roi, {0, 0, 0}, {notANumber, 0, 0}),
        mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 40, 0}, {{notANumber, 0, 0}, {40, 40, 0}}),
        mark(DrawTool::freehand, {0, 0, 0}, {0, 40, 0}, {{inf, 0, 0}, {40, 40, 0}}),
        mark(DrawTool::angle, {40, 0, 0}, {0, 40, 0}, {{notANumber, 0, 0}}),
        mark(DrawTool::perpendicular, {0, 0, 0}, {0, 30, 0}, {{notANumber, 0, 0}}),
        mark(DrawTool::arrow, {0, 0, 0}, {0, 0, 0}, {{notANumber, 0, 0}}),
    };
    for (const ImageMeasurement &m : marks)
        for (const QPointF &at : clicks)
            EXPECT_FALSE(hit(m, at, true)) << rawValue(m.tool).toStdString() << " at " << at.x() << ", " << at.y();

    // Drawn at zero scale: the callout is NaN, so not even the anchor's grip.
    ImageMeasurement note = mark(DrawTool::annotate, {0, 0, 0}, {30, -20, 0});
    note.annotationScale = 0;
    for (const QPointF &at : clicks)
        EXPECT_FALSE(hit(note, at, true)) << at.x() << ", " << at.y();

    // A view of zero scale maps every click onto its centre, here inside the
    // polygon.
    Camera flat = tableCamera();
    // The circle below is centred on the view's centre too, so without a check on the scale every
    // click would land on its centre grip at distance 0.
    flat.scale = 0;
    flat.center = {20, 20, 0};
    for (const QPointF &at : clicks) {
        EXPECT_FALSE(hit(closedSquare, at, true, flat)) << at.x() << ", " << at.y();
        EXPECT_FALSE(hit(mark(DrawTool::roi, {20, 20, 0}, {40, 20, 0}), at, true, flat));
    }
}

TEST(MeasurementHit, SegmentDistancesOfAStrip)
{
    const QPointF strip[] = {{0, 0}, {10, 0}, {10, 10}};
    // One distance per segment, in strip order: (5, 3) is 3 from the first segment and 5 from the
    // second, which stands at x = 10. A single point makes no segment, hence the empty result.
    EXPECT_EQ(segmentDistances(strip, QPointF(5, 3)), (std::vector<double>{3, 5}));
    EXPECT_TRUE(segmentDistances(std::span<const QPointF>(strip, 1), QPointF(5, 3)).empty());
}
