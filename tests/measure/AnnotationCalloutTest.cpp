#include "measure/AnnotationCallout.h"

#include "MeasureFixture.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

using namespace measuretest;
using namespace viewtest;

namespace {

// An annotation of the point a whose label offset on screen is `offset`
// points, drawn at `scale` mm per point.
ImageMeasurement annotation(Vec3 a, QPointF offset, float scale = 1)
{
    ImageMeasurement m = mark(DrawTool::annotate, a, a + Vec3{float(offset.x()), float(offset.y()), 0} * scale);
    m.annotationScale = scale;
    return m;
}

} // namespace

TEST(AnnotationCallout, LeaderRisesToTheLabelHeightThenRunsLevel)
{
    struct Case {
        QPointF offset;
        float scale;
        QPointF elbow;
        QPointF label;
    };
    const Case cases[] = {
        {{30, -20}, 1, {115, 80}, {130, 80}},   // 45° rise over half the run
        {{30, -20}, 2, {115, 80}, {130, 80}},   // the stored offset is scaled back to points
        {{-30, 20}, 1, {85, 120}, {70, 120}},   // to the left: the elbow steps left
        {{40, -10}, 1, {110, 90}, {140, 90}},   // shallow: the rise limits the first leg
        {{0, -30}, 1, {100, 70}, {100, 70}},    // straight up
    };
    for (const Case &c : cases) {
        const AnnotationCallout callout = annotationCallout(annotation({0, 0, 0}, c.offset, c.scale), tableCamera());
        SCOPED_TRACE(testing::Message() << c.offset.x() << ", " << c.offset.y() << " at scale " << c.scale);
        expectPoint(callout.anchor, {100, 100}, 1e-5);
        expectPoint(callout.elbow, c.elbow, 1e-5);
        expectPoint(callout.label, c.label, 1e-5);
    }
}

TEST(AnnotationCallout, OffsetShrinksToKeepTheLabelTwoPointsInsideTheView)
{
    // Anchor 10 points from the right edge: 8 points of room.
    const AnnotationCallout right = annotationCallout(annotation({90, 0, 0}, {40, 0}), tableCamera());
    expectPoint(right.label, {198, 100}, 1e-5);
    expectPoint(right.elbow, {190, 100}, 1e-5);

    // Near the top both components shrink by the same factor: 8 / 20.
    const AnnotationCallout top = annotationCallout(annotation({0, -90, 0}, {30, -20}), tableCamera());
    expectPoint(top.label, {112, 2}, 1e-5);

    // An anchor outside the inset view keeps its offset.
    const AnnotationCallout outside = annotationCallout(annotation({-99, 0, 0}, {-30, 0}), tableCamera());
    expectPoint(outside.anchor, {1, 100}, 1e-5);
    expectPoint(outside.label, {-29, 100}, 1e-5);
    // The inset's far edge (x 198) is outside it too.
    const AnnotationCallout onEdge = annotationCallout(annotation({98, 0, 0}, {30, 0}), tableCamera());
    expectPoint(onEdge.label, {228, 100}, 1e-5);
}

TEST(AnnotationCallout, LabelSeenEndOnIsLaidOutInTheDrawingFrame)
{
    // Drawn on an axial view 30 mm to the right; the sagittal view sees that
    // offset end-on.
    const ImageMeasurement m = annotation({0, 0, 0}, {30, 0});
    const AnnotationCallout callout = annotationCallout(m, sagittalCamera());
    expectPoint(callout.label, {130, 100}, 1e-5);

    // A label closer than 8 points stays where the view puts it.
    const AnnotationCallout close = annotationCallout(annotation({0, 0, 0}, {5, 0}), sagittalCamera());
    expectPoint(close.label, {100, 100}, 1e-5);
}

TEST(AnnotationCallout, ZeroDrawingScaleGivesNoFinitePoint)
{
    const AnnotationCallout callout = annotationCallout(annotation({0, 0, 0}, {30, -20}, 0), tableCamera());
    EXPECT_FALSE(std::isfinite(callout.label.x()) && std::isfinite(callout.label.y()));
}

TEST(ForeshortenedArrowTail, ArrowSeenEndOnGetsATailAlongTheDrawingNormal)
{
    // Head at the origin, tail 20 mm along x, drawn on an axial view.
    const ImageMeasurement arrow = mark(DrawTool::arrow, {20, 0, 0}, {0, 0, 0});
    const auto tail = foreshortenedArrowTail(arrow, sagittalCamera(0.5f));
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, (Vec3{0, 0, 14})) << "28 points at 0.5 mm per point";
    EXPECT_FALSE(foreshortenedArrowTail(arrow, tableCamera())) << "seen on its own plane";

    // A 10 mm arrow is shorter than 28 points: the tail is the arrow's length.
    const auto shortTail = foreshortenedArrowTail(mark(DrawTool::arrow, {10, 0, 0}, {0, 0, 0}), sagittalCamera(0.5f));
    ASSERT_TRUE(shortTail);
    EXPECT_EQ(*shortTail, (Vec3{0, 0, 10}));
}

TEST(ForeshortenedArrowTail, OnlyArrowsTooShortToSeeOnSlices)
{
    const Camera sagittal = sagittalCamera(0.5f);
    // The in-plane part must be shorter than a quarter of the arrow (about
    // 5 mm) and than 6 points (3 mm here): 4 mm is seen well enough, 2 mm not.
    EXPECT_FALSE(foreshortenedArrowTail(mark(DrawTool::arrow, {20, 4, 0}, {0, 0, 0}), sagittal));
    EXPECT_TRUE(foreshortenedArrowTail(mark(DrawTool::arrow, {20, 2, 0}, {0, 0, 0}), sagittal));

    ImageMeasurement projection = mark(DrawTool::arrow, {20, 0, 0}, {0, 0, 0});
    projection.projectionArrow = true;
    EXPECT_FALSE(foreshortenedArrowTail(projection, sagittal));
    EXPECT_FALSE(foreshortenedArrowTail(mark(DrawTool::arrow, {0, 0, 0}, {0, 0, 0}), sagittal)) << "no length";
    EXPECT_FALSE(foreshortenedArrowTail(mark(DrawTool::measure, {20, 0, 0}, {0, 0, 0}), sagittal));
    EXPECT_FALSE(foreshortenedArrowTail(mark(DrawTool::arrow, {notANumber, 0, 0}, {0, 0, 0}), sagittal));
}
