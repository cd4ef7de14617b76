/*
 * Tests the arithmetic that shares the launcher's space between its table and the preview.
 * layout() chooses side by side or stacked and clamps the stored width, while drag() and adjust()
 * change a width within the same bounds. A drag remembers its starting width from the first drag()
 * until endDrag().
 */
#include "launcher/PreviewSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double table = 870;

} // namespace

TEST(PreviewSplit, SideBySideFromARoomOfOneHundredElseStackedAtMostOneHundredEighty)
{
    // 977 − 870 − 7 leaves a room of exactly 100, the least that allows side by side; at 976 it is
    // 99 and the two are stacked.
    const PreviewSplit::Layout wide = PreviewSplit::layout(977, 600, table, 240.0);
    EXPECT_TRUE(wide.sideBySide);
    EXPECT_EQ(wide.room, 100);
    EXPECT_EQ(wide.previewWidth, 100);

    const PreviewSplit::Layout narrow = PreviewSplit::layout(976, 400, table, 240.0);
    EXPECT_FALSE(narrow.sideBySide);
    EXPECT_DOUBLE_EQ(narrow.previewHeight, 120) << "30 % of the height";
    // 30 % of 900 would be 270, so the cap applies.
    EXPECT_EQ(PreviewSplit::layout(976, 900, table, 240.0).previewHeight, 180) << "never more than 180";
}

TEST(PreviewSplit, TheStoredWidthIsClampedForShowingButNeverRewritten)
{
    struct Case {
        std::optional<double> stored;
        double width;
        double shown;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {50.0, 1380, 100},         // below the minimum
        {5000.0, 1380, 503},       // wider than the room A = 1380 − 870 − 7
        {300.0, 1380, 300},        // as stored
        {std::nullopt, 1380, 240}, // nothing stored: the default
        {nan, 1380, 240},          // a damaged defaults file: the default, not NaN
        {inf, 1380, 240},
    };
    for (const Case &c : cases) {
        const PreviewSplit::Layout layout = PreviewSplit::layout(c.width, 700, table, c.stored);
        EXPECT_EQ(layout.previewWidth, c.shown) << (c.stored ? *c.stored : -1);
    }
}

TEST(PreviewSplit, ADragStoresTheStartMinusTheMoveWithinTheRoom)
{
    PreviewSplit split;
    const double room = 503;
    EXPECT_EQ(split.drag(240, -40, room), 280) << "40 points to the left widens the preview";
    // The start stays the width the drag began with, whatever was shown since.
    EXPECT_EQ(split.drag(280, -60, room), 300);
    // Had the start moved along with the shown width, the call above would have given 280 + 60 =
    // 340.
    EXPECT_EQ(*split.splitStart(), 240);
    EXPECT_EQ(split.drag(300, 2000, room), 100) << "far right stops at 100";
    EXPECT_EQ(split.drag(100, -2000, room), room) << "far left stops at the room";
    // Without this the next drag would still count from 240 and not from 150.
    split.endDrag();
    EXPECT_FALSE(split.splitStart().has_value());
    EXPECT_EQ(split.drag(150, 10, room), 140) << "a new drag starts from the width shown then";
}

TEST(PreviewSplit, TheAdjustmentMovesByTwentyFourWithinTheBounds)
{
    EXPECT_EQ(PreviewSplit::adjust(240, 1, 503), 264);
    EXPECT_EQ(PreviewSplit::adjust(240, -1, 503), 216);
    // 100 − 24 = 76 is raised to 100, and below, 490 + 24 = 514 is cut to the room of 503.
    EXPECT_EQ(PreviewSplit::adjust(100, -1, 503), 100);
    EXPECT_EQ(PreviewSplit::adjust(490, 1, 503), 503);
}
