#include "platform/PopoverPlacement.h"

#include <gtest/gtest.h>

namespace {

const QRect screen(0, 0, 1920, 1080);

} // namespace

TEST(PopoverPlacement, OpensBesideTheTrailingEdgeCentredOnTheAnchor)
{
    const QRect button(100, 400, 39, 35);
    const QRect frame = PopoverPlacement::frame(button, QSize(200, 121), screen);
    EXPECT_EQ(frame.left(), 139 + PopoverPlacement::gap);
    EXPECT_EQ(frame.top(), 400 + (35 - 121) / 2);
    EXPECT_EQ(frame.size(), QSize(200, 121));
}

TEST(PopoverPlacement, KeptOnTheScreen)
{
    // Near the top: pushed down to the screen's top edge.
    EXPECT_EQ(PopoverPlacement::frame(QRect(100, 5, 39, 35), QSize(200, 300), screen).top(), 0);
    // Near the bottom: pushed up so its bottom edge is the screen's.
    EXPECT_EQ(PopoverPlacement::frame(QRect(100, 1060, 39, 20), QSize(200, 300), screen).bottom(), 1079);
    // On a screen that does not start at 0.
    const QRect second(1920, 0, 1280, 1024);
    const QRect frame = PopoverPlacement::frame(QRect(1930, 10, 39, 35), QSize(200, 300), second);
    EXPECT_TRUE(second.contains(frame)) << frame.x() << "," << frame.y();
}

TEST(PopoverPlacement, OpensLeadingWhenTheTrailingSideHasNoRoom)
{
    const QRect button(1800, 400, 39, 35);
    const QRect frame = PopoverPlacement::frame(button, QSize(200, 100), screen);
    EXPECT_EQ(frame.right(), 1800 - PopoverPlacement::gap - 1);
    EXPECT_TRUE(screen.contains(frame));
}

TEST(PopoverPlacement, LargerThanTheScreenKeepsItsTopLeftCornerOnIt)
{
    const QRect frame = PopoverPlacement::frame(QRect(100, 400, 39, 35), QSize(3000, 2000), screen);
    EXPECT_EQ(frame.topLeft(), QPoint(0, 0));
    const QRect empty = PopoverPlacement::frame(QRect(100, 400, 39, 35), QSize(-5, -5), screen);
    EXPECT_EQ(empty.size(), QSize(0, 0));
}

TEST(PopoverPlacement, OnTheTopEdgeOpensAboveCentredOnTheAnchor)
{
    const QRect button(400, 800, 25, 22);
    const QRect frame = PopoverPlacement::frame(button, QSize(250, 300), screen, PopoverPlacement::Edge::top);
    EXPECT_EQ(frame.bottom(), 800 - PopoverPlacement::gap - 1);
    EXPECT_EQ(frame.left(), 400 + (25 - 250) / 2);
    EXPECT_EQ(frame.size(), QSize(250, 300));
}

TEST(PopoverPlacement, OnTheBottomEdgeHangsUnderTheAnchorOrAboveWhenBelowHasNoRoom)
{
    // A tile of the launcher's top row: under it, centred.
    const QRect tile(600, 60, 73, 65);
    QRect frame = PopoverPlacement::frame(tile, QSize(335, 420), screen, PopoverPlacement::Edge::bottom);
    EXPECT_EQ(frame.top(), tile.bottom() + 1 + PopoverPlacement::gap);
    EXPECT_EQ(frame.left(), 600 + (73 - 335) / 2);
    // Near the screen's bottom: above the anchor, whole.
    const QRect low(600, 900, 73, 65);
    frame = PopoverPlacement::frame(low, QSize(335, 420), screen, PopoverPlacement::Edge::bottom);
    EXPECT_EQ(frame.bottom(), 900 - PopoverPlacement::gap - 1);
    EXPECT_TRUE(screen.contains(frame));
}

TEST(PopoverPlacement, OnTheTopEdgeOpensBelowWhenAboveHasNoRoomAndStaysOnTheScreen)
{
    // A button near the screen's top: below it.
    const QRect high(10, 40, 25, 22);
    QRect frame = PopoverPlacement::frame(high, QSize(250, 300), screen, PopoverPlacement::Edge::top);
    EXPECT_EQ(frame.top(), 62 + PopoverPlacement::gap);
    EXPECT_EQ(frame.left(), 0) << "pulled in from the left edge";
    // Room on neither side: above, pushed down onto the screen.
    const QRect small(0, 0, 800, 600);
    frame = PopoverPlacement::frame(QRect(300, 250, 25, 22), QSize(250, 320), small, PopoverPlacement::Edge::top);
    EXPECT_TRUE(small.contains(frame)) << frame.x() << "," << frame.y();
    // A button at the bottom of a pane near the screen's bottom: above, whole.
    frame = PopoverPlacement::frame(QRect(1700, 1050, 25, 22), QSize(250, 320), screen, PopoverPlacement::Edge::top);
    EXPECT_TRUE(screen.contains(frame));
    EXPECT_LT(frame.bottom(), 1050);
}
