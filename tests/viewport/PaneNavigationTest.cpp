/*
 * Checks the arithmetic that turns drags and wheel movement into zoom, pan, window, rotation and
 * slice steps, using plain numbers and no live pane. The optional results are empty when an input
 * or the product is not finite, while wholeSliceSteps reports zero steps instead. Its returned
 * lastY is the start for the next call, as the second slice case shows.
 */
#include "viewport/PaneNavigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(PaneNavigationTest, ZoomIsExponentialAndLimited)
{
    // The factor is exp(-dy / 160): a drag of -160 multiplies the zoom by e and +160 divides by
    // it. The result is then held between 0.2 and 12.
    EXPECT_NEAR(*PaneNavigation::zoomAfterDrag(1, -160), std::exp(1.0f), 1e-5);
    EXPECT_NEAR(*PaneNavigation::zoomAfterDrag(2, 160), 2 / std::exp(1.0f), 1e-5);
    EXPECT_FLOAT_EQ(*PaneNavigation::zoomAfterDrag(1, -1e6f), 12);
    EXPECT_FLOAT_EQ(*PaneNavigation::zoomAfterDrag(1, 1e6f), 0.2f);
    EXPECT_FALSE(PaneNavigation::zoomAfterDrag(nan, 0));
    EXPECT_FALSE(PaneNavigation::zoomAfterDrag(0, -inf)); // 0 × ∞
}

TEST(PaneNavigationTest, NonFiniteStepsChangeNothing)
{
    EXPECT_FALSE(PaneNavigation::panAfterDrag({}, {1, 1}, inf, 0, 1));
    EXPECT_FALSE(PaneNavigation::ctWindowAfterDrag({nan, 40}, 1, 1));
    EXPECT_FALSE(PaneNavigation::rotateToolAngle(0, inf, 1));
    EXPECT_FALSE(PaneNavigation::trackballAngle(0, nan, 1));
    EXPECT_FALSE(PaneNavigation::trackballRotation({}, {0, 1, 0}, {1, 0, 0}, nan, 0, 1));
    EXPECT_FALSE(PaneNavigation::wheelSlices(std::nan(""), false, false, false));
    EXPECT_EQ(PaneNavigation::wholeSliceSteps(0, std::nan("")).steps, 0);
}

TEST(PaneNavigationTest, WholeSliceStepsCarryTheRemainder)
{
    struct Case {
        double lastY, y;
        int steps;
        double newLastY;
    };
    // Six units make one step. From 0 to 17 gives 2 steps and moves lastY to 12, not 17, so the
    // remaining 5 still count towards the next step.
    const std::vector<Case> cases{{0, 17, 2, 12}, {12, 17, 0, 12}, {0, -17, -2, -12}, {0, 5.9, 0, 0}};
    for (const Case &c : cases) {
        const auto result = PaneNavigation::wholeSliceSteps(c.lastY, c.y);
        EXPECT_EQ(result.steps, c.steps);
        EXPECT_DOUBLE_EQ(result.lastY, c.newLastY);
    }
}

TEST(PaneNavigationTest, RollFollowsTheAngleAboutTheCentre)
{
    const QSizeF pane(200, 200);
    EXPECT_NEAR(PaneNavigation::rollAngle({200, 100}, {100, 200}, pane), M_PI / 2, 1e-6);
    // An angle is unstable near the centre, so horizontal travel over 160 replaces it: (185 - 105)
    // / 160 = 0.5.
    EXPECT_NEAR(PaneNavigation::rollAngle({105, 100}, {185, 100}, pane), 0.5, 1e-6); // press near the centre
    EXPECT_NEAR(PaneNavigation::rollAngle({200, 100}, {101, 100}, pane), 99.0 / -160, 1e-6); // p near the centre
}

} // namespace
