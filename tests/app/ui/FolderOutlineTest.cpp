#include "app/ui/FolderOutline.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// The path's points: the start, each line's end, and for each curve its
// quadratic control point and its end (Qt keeps a quadratic curve as a cubic
// one whose first control point lies 2/3 of the way from its start to the
// quadratic control point).
std::vector<QPointF> outlinePoints(const QPainterPath &path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (element.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
            const QPointF start = points.back();
            const QPointF firstControl(element.x, element.y);
            points.push_back(start + (firstControl - start) * 1.5);
            points.push_back(path.elementAt(i + 2));
            i += 2;
        } else {
            points.emplace_back(element.x, element.y);
        }
    }
    return points;
}

} // namespace

TEST(FolderOutline, FollowsTheTabAndRoundedCorners)
{
    const QPainterPath path = FolderOutline::path(QRectF(0, 0, 200, 100), 60);
    const std::vector<QPointF> expected = {
        {4.5, 0.5},                   // start after the top-left corner
        {60.5, 0.5},                  // tab end
        {68.5, 7.5},                  // the slanted side
        {195.5, 7.5},                 // the body's top edge
        {199.5, 7.5}, {199.5, 11.5},  // top-right corner (control, end)
        {199.5, 95.5},                // right edge
        {199.5, 99.5}, {195.5, 99.5}, // bottom-right corner
        {4.5, 99.5},                  // bottom edge
        {0.5, 99.5}, {0.5, 95.5},     // bottom-left corner
        {0.5, 4.5},                   // left edge
        {0.5, 0.5}, {4.5, 0.5},       // the tab's top-left corner, back at the start
    };
    const std::vector<QPointF> points = outlinePoints(path);
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(points[i].x(), expected[i].x(), 1e-9) << "point " << i;
        EXPECT_NEAR(points[i].y(), expected[i].y(), 1e-9) << "point " << i;
    }
    EXPECT_EQ(path.elementAt(4).type, QPainterPath::CurveToElement) << "the corners are curves";
}

TEST(FolderOutline, ATooWideTabEndsSixteenBeforeTheRightEdge)
{
    for (const qreal tab : {184.0, 500.0}) {
        const std::vector<QPointF> points = outlinePoints(FolderOutline::path(QRectF(10, 20, 200, 100), tab));
        ASSERT_GE(points.size(), 3u);
        EXPECT_EQ(points[1], QPointF(193.5, 20.5)) << tab; // maxX − 16
        EXPECT_EQ(points[2], QPointF(201.5, 27.5)) << tab;
    }
    const std::vector<QPointF> narrow = outlinePoints(FolderOutline::path(QRectF(10, 20, 200, 100), 183));
    EXPECT_EQ(narrow[1], QPointF(193.5, 20.5));
}

TEST(FolderOutline, AWidthThatIsNotANumberGivesAValidPath)
{
    const QPainterPath path = FolderOutline::path(QRectF(0, 0, 200, 100), std::numeric_limits<qreal>::quiet_NaN());
    const std::vector<QPointF> points = outlinePoints(path);
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points[1], QPointF(0.5, 0.5));
    EXPECT_EQ(path.elementCount(), FolderOutline::path(QRectF(0, 0, 200, 100), 60).elementCount());
}
