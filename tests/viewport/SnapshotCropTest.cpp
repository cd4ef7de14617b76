/*
 * Checks how a pane's rectangle in points becomes a pixel crop of a snapshot image. The scale is
 * applied to each edge before rounding, and the width and height follow from the rounded edges. A
 * crop that is empty, not finite or partly outside the image gives no result instead of a trimmed
 * one.
 */
#include "viewport/SnapshotCrop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(SnapshotCrop, PointsBecomePixelsAtTheScaleEachEdgeRoundedOnItsOwn)
{
    struct Case {
        QRectF pane;
        double scale;
        QSize image;
        QRect crop;
    };
    const Case cases[] = {
        // A window 800 points high drawn at 2 pixels a point.
        {{10, 580, 300, 200}, 2, {2400, 1600}, {20, 1160, 600, 400}},
        {{0, 0, 1380, 860}, 1, {1380, 860}, {0, 0, 1380, 860}},
        // Halves go away from zero.
        {{0.5, 1.5, 2, 2}, 1, {10, 10}, {1, 2, 2, 2}},
        // 15.3 → 15, 30.75 → 31, 165.75 → 166, 106.5 → 107: one pixel wider
        // than 1.5 × 100.3 rounded.
        {{10.2, 20.5, 100.3, 50.5}, 1.5, {400, 400}, {15, 31, 151, 76}},
        {{10, 10, 100, 50}, 1.25, {200, 200}, {13, 13, 125, 62}},
    };
    // In the last case the top edge 12.5 rounds to 13 and the bottom edge is 60 × 1.25 = 75, so
    // the height is 62, although 50 × 1.25 = 62.5 would round to 63.
    for (const Case &c : cases) {
        const std::optional<QRect> crop = snapshotCrop(c.pane, c.scale, c.image);
        ASSERT_TRUE(crop);
        EXPECT_EQ(*crop, c.crop);
    }
}

TEST(SnapshotCrop, NothingLeavesTheImage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QSize image(100, 80);
    // Besides panes that cross an edge or have no area, the list holds a NaN and a width far
    // beyond the range of int, which must be refused before conversion to pixels.
    for (const QRectF &pane : {QRectF(-1, 0, 10, 10), QRectF(95, 0, 10, 10), QRectF(0, 75, 10, 10),
                               QRectF(10, 10, 0, 10), QRectF(10, 10, 10, 0), QRectF(nan, 0, 10, 10),
                               QRectF(0, 0, 1e300, 10)})
        EXPECT_FALSE(snapshotCrop(pane, 1, image)) << pane.x() << " " << pane.y() << " " << pane.width();
    EXPECT_FALSE(snapshotCrop(QRectF(0, 0, 60, 60), 2, image)) << "the scale takes it outside";
    EXPECT_FALSE(snapshotCrop(QRectF(0, 0, 10, 10), nan, image));
    EXPECT_TRUE(snapshotCrop(QRectF(0, 0, 100, 80), 1, image)) << "the whole image";
}
