/*
 * Pins the duration and easing curve of the group expansion animation, sampling the curve instead
 * of comparing its control points.
 */
#include "browser/BrowserExpansion.h"

#include <gtest/gtest.h>

TEST(BrowserExpansionTest, GroupsOpenOver160MillisecondsOrAtOnceWithReducedMotion)
{
    EXPECT_EQ(expansionDuration(false).count(), 160);
    EXPECT_EQ(expansionDuration(true).count(), 0);
}

TEST(BrowserExpansionTest, TheEasingIsTheSymmetricEaseInOutCurve)
{
    const QEasingCurve curve = expansionEasing();
    EXPECT_EQ(curve.type(), QEasingCurve::BezierSpline);
    EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-9);
    EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-9);
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.5, 1e-3);
    // Slow at both ends, and point-symmetric about the middle.
    EXPECT_LT(curve.valueForProgress(0.1), 0.1);
    EXPECT_GT(curve.valueForProgress(0.9), 0.9);
    // Point symmetry means f(t) + f(1 - t) = 1, so the samples at 0.1 and 0.9 must add up to 1.
    for (const double t : {0.1, 0.25, 0.4})
        EXPECT_NEAR(curve.valueForProgress(t) + curve.valueForProgress(1 - t), 1, 1e-3) << t;
    double previous = 0;
    // Samples every 0.05; a value below the previous one would make the animation run backwards.
    for (int step = 1; step <= 20; ++step) {
        const double value = curve.valueForProgress(step / 20.0);
        EXPECT_GE(value, previous) << step;
        previous = value;
    }
}
