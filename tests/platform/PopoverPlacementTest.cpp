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
