/*
 * Checks the overlay geometry helpers against figures worked out by hand. Each test stands alone
 * and shares no state with the others: it passes points, rectangles or a camera to a free function
 * and compares what comes back. Screen values are pane points with y growing downwards, while
 * directions and marker positions are patient coordinates in millimetres. Tests that need a camera
 * start from the fixture's table camera and change their own copy.
 */
#include "viewport/OverlayGeometry.h"

#include "measure/MeasureFixture.h"
#include "measure/ViewFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace measuretest;
using namespace viewtest;

TEST(OrientationLetter, DominantAxisWithTiesToXThenY)
{
    // The sign of the dominant component picks the letter. With equal sizes x wins over y and y
    // over z, so {-1, 1, 1} reads R and {0, -1, 1} reads A. Zero, negative zero and a NaN
    // component all fall back to L.
    const std::pair<Vec3, const char *> cases[] = {
        {{-0.0f, 0, 0}, "L"}, {{0, 0, 0}, "L"},  {{1, 0, 0}, "L"},  {{-1, 0, 0}, "R"},
        {{0, 1, 0}, "P"},     {{0, -1, 0}, "A"}, {{0, 0, 1}, "S"},  {{0, 0, -1}, "I"},
        {{-1, 1, 1}, "R"},    {{0, -1, 1}, "A"}, {{0.3f, -0.2f, 0.9f}, "S"},
        {{notANumber, 0, 0}, "L"},
    };
    for (const auto &[direction, letter] : cases)
        EXPECT_EQ(orientationLetter(direction), letter) << direction.x << " " << direction.y << " " << direction.z;
}

TEST(OrientationLetter, LettersFollowTheCameraRoll)
{
    Camera camera = tableCamera();
    // Letters and centres share one index order: left, right, top, bottom. Each centre lies 12
    // points inside its edge, so a pane of 200 × 100 gives x = 12 and 200 - 12 = 188.
    const auto upright = orientationLetters(camera, {200, 100}, false);
    EXPECT_EQ(upright.letters[0], "R");
    EXPECT_EQ(upright.letters[1], "L");
    EXPECT_EQ(upright.letters[2], "A");
    EXPECT_EQ(upright.letters[3], "P");
    EXPECT_EQ(upright.centers[0], QPointF(12, 50));
    EXPECT_EQ(upright.centers[1], QPointF(188, 50));
    EXPECT_EQ(upright.centers[2], QPointF(100, 12));
    EXPECT_EQ(upright.centers[3], QPointF(100, 88));
    // The flag moves the left letter 26 points further in, from 12 to 38.
    EXPECT_EQ(orientationLetters(camera, {200, 100}, true).centers[0], QPointF(38, 50));

    // A quarter turn: right now points along patient y.
    camera.right = {0, 1, 0};
    // Down turns together with right so that the two stay perpendicular. The left edge then looks
    // towards negative y, which is A.
    camera.down = {-1, 0, 0};
    EXPECT_EQ(orientationLetters(camera, {200, 100}, false).letters[0], "A");
}

TEST(ReferenceLines, ReachLeavesThePaneAndTheGapBreaksTheLine)
{
    // The reach is the distance to the farthest corner plus one point, so a line of that length
    // ends outside the pane whatever its direction.
    EXPECT_NEAR(referenceReach({50, 50}, {100, 100}), std::hypot(50.0, 50.0) + 1, 1e-12);
    // A cursor outside the pane measures to the farthest corner.
    EXPECT_NEAR(referenceReach({-30, 10}, {100, 100}), std::hypot(130.0, 90.0) + 1, 1e-12);

    // Both segments start at the gap and run outwards: 50 - 6 = 44 to 50 - 80 = -30, and 56 to
    // 130. The reach counts from the cursor, not from the edge of the gap.
    const auto segments = referenceSegments({50, 40}, {1, 0}, 6, 80);
    EXPECT_EQ(segments[0], QLineF(QPointF(44, 40), QPointF(-30, 40)));
    EXPECT_EQ(segments[1], QLineF(QPointF(56, 40), QPointF(130, 40)));
    const auto joined = referenceSegments({50, 40}, {0, 1}, 0, 10);
    EXPECT_EQ(joined[0].p1(), joined[1].p1());
}

TEST(CardLeaders, LeaderRunsFourPointsIntoTheCard)
{
    // The last point goes four points from the connector end towards the card's centre: 10 + 4 =
    // 14.
    const auto path = leaderPath({0, 0}, {10, 0}, {30, 0});
    EXPECT_EQ(path[2], QPointF(14, 0));
    // A card centred on its connector end does not move the point.
    EXPECT_EQ(leaderPath({0, 0}, {10, 0}, {10, 0})[2], QPointF(10, 0));
}

TEST(ArrowHead, HeadIsAtMostNinePointsAndShortArrowsAreBare)
{
    EXPECT_FALSE(arrowHead({0, 0}, {0.05, 0.05}));
    const auto head = arrowHead({0, 0}, {100, 0});
    ASSERT_TRUE(head);
    for (QPointF p : *head) {
        EXPECT_NEAR(p.x(), 91, 1e-9);
        // The nine points are measured along the shaft; each wing stands 0.42 of that to the side,
        // 3.78 points, so its slanted edge is about 9.76 long.
        EXPECT_NEAR(std::fabs(p.y()), 9 * 0.42, 1e-9);
        EXPECT_LE(std::hypot(100 - p.x(), p.y()), 9 * std::hypot(1.0, 0.42) + 1e-9);
    }
    const auto shortHead = arrowHead({0, 0}, {10, 0});
    ASSERT_TRUE(shortHead);
    EXPECT_NEAR((*shortHead)[0].x(), 10 - 4.5, 1e-9);
}

TEST(MaximumMarkers, PointHalfASlabAwayIsStillShown)
{
    // 2 mm voxels: half a voxel along z is 1 mm.
    VolumeSpec spec;
    spec.size = {5, 5, 5};
    spec.spacing = {2, 2, 2};
    const auto pet = uniformVolume(spec, 1);
    Camera camera = tableCamera();
    camera.center = {4, 4, 4};
    // A slab of 10 mm reaches 5 mm to either side of the centre. The limit is inclusive with a
    // small tolerance: 5.00005 mm still counts, 5.01 mm does not.
    EXPECT_TRUE(inDisplayedSlab({4, 4, 4 + 5.0f}, *pet, camera, 10));
    EXPECT_TRUE(inDisplayedSlab({4, 4, 4 - 5.00005f}, *pet, camera, 10));
    EXPECT_FALSE(inDisplayedSlab({4, 4, 4 + 5.01f}, *pet, camera, 10));
    // Without a slab the voxel's own half depth counts.
    EXPECT_TRUE(inDisplayedSlab({4, 4, 5}, *pet, camera, 0));
    EXPECT_FALSE(inDisplayedSlab({4, 4, 5.2f}, *pet, camera, 0));
    // The camera's own slice thickness widens the slab.
    camera.sliceThickness = 4;
    // The point is 1.9 mm away, beyond the voxel's half depth of 1 mm but within half the slice
    // thickness, 2 mm.
    EXPECT_TRUE(inDisplayedSlab({4, 4, 5.9f}, *pet, camera, 0));
}

TEST(CornerBadges, ABadgeMovesBelowTheWindowBarsTopValueAndBesideItsStrip)
{
    // A bar at the pane's left: its top value 6…46 × 97…111, its strip below.
    const WindowBarArea bar{QRectF(6, 97, 40, 14), QRectF(6, 116, 24, 170)};
    struct Case {
        const char *what;
        QRectF badge;
        QRectF placed;
    };
    // A badge that has to move lands 3 points right of the strip (6 + 24 + 3 = 33) and 3 below the
    // value (97 + 14 + 3 = 114), wherever it started. Touching edges are no overlap: 81 + 16 = 97
    // stays.
    const Case cases[] = {
        {"clear of the bar: stays", QRectF(8, 75, 50, 16), QRectF(8, 75, 50, 16)},
        {"touching the value's top edge: stays", QRectF(8, 81, 50, 16), QRectF(8, 81, 50, 16)},
        {"over the value: below it, beside the strip", QRectF(8, 90, 50, 16), QRectF(33, 114, 50, 16)},
        {"over the strip alone: beside it, below the value", QRectF(20, 150, 50, 16), QRectF(33, 114, 50, 16)},
        {"right of the strip below the value: stays", QRectF(40, 150, 50, 16), QRectF(40, 150, 50, 16)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(badgeClearOfWindowBars(c.badge, {bar}), c.placed) << c.what;

    // A bar at the pane's right (planar dynamic views): the badge goes left of its strip.
    const WindowBarArea right{QRectF(340, 97, 40, 14), QRectF(356, 116, 24, 170)};
    // On this side the gap is taken from the strip's left edge: 356 - 3 - 40 = 313.
    EXPECT_EQ(badgeClearOfWindowBars(QRectF(330, 95, 40, 16), {right}), QRectF(313, 114, 40, 16));
    EXPECT_EQ(badgeClearOfWindowBars(QRectF(8, 90, 50, 16), {}), QRectF(8, 90, 50, 16)) << "no bar";
}
