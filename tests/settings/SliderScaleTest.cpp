/*
 * Checks the conversion between whole slider ticks and the stored numbers, for the scales of
 * several pages. Both directions must meet at the ends, and input outside the range must still
 * give a tick or value on the slider.
 */
#include "settings/SliderScale.h"

#include "settings/DisplayPage.h"
#include "settings/MousePage.h"
#include "settings/PETPage.h"
#include "settings/ProjectionPage.h"

#include <gtest/gtest.h>

#include <limits>

TEST(SliderScale, BothEndsStoreExactlyTheNumbersOfTheRange)
{
    const struct {
        const char *name;
        SliderScale scale;
        int lastTick;
    } cases[] = {
        {"gap", DisplayPage::gapScale, 20},
        {"stroke", DisplayPage::strokeScale, 50},
        {"balance", PETPage::balanceScale, 100},
        {"trackball", ProjectionPage::trackballScale, 78},
        {"sensitivity", MousePage::sensitivityScale, 78},
    };
    // The last tick is the span divided by the step: for the stroke (3.0 - 0.5) / 0.05 = 50, for
    // the trackball (4.0 - 0.1) / 0.05 = 78.
    for (const auto &c : cases) {
        EXPECT_EQ(c.scale.lastTick(), c.lastTick) << c.name;
        EXPECT_EQ(c.scale.value(0), c.scale.minimum) << c.name;
        EXPECT_EQ(c.scale.value(c.lastTick), c.scale.maximum) << c.name;
        EXPECT_EQ(c.scale.tick(c.scale.maximum), c.lastTick) << c.name;
        EXPECT_EQ(c.scale.tick(c.scale.minimum), 0) << c.name;
    }
    // Accumulating 0.05 from 0.1 would end beside 4.
    EXPECT_EQ(ProjectionPage::trackballScale.value(78), 4.0);
    EXPECT_EQ(DisplayPage::strokeScale.value(50), 3.0);
    EXPECT_EQ(DisplayPage::strokeScale.value(5), 0.5 + 5 * 0.05) << "computed afresh for the tick";
}

TEST(SliderScale, AValueOffTheGridSitsAtItsNearestTickAndAnyValueStaysOnTheSlider)
{
    const SliderScale stroke = DisplayPage::strokeScale;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // With a minimum of 0.5 and a step of 0.05, 0.76 lies at 5.2 steps and 0.74 at 4.8, so both
    // round to 5, while 0.78 lies at 5.6 and rounds to 6. NaN has no order, so limiting by
    // comparison alone does not settle it; it is expected at tick 0.
    const struct {
        double value;
        int tick;
    } cases[] = {{0.76, 5}, {0.74, 5}, {0.78, 6}, {-3, 0}, {99, 50}, {nan, 0}, {inf, 50}, {-inf, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(stroke.tick(c.value), c.tick) << c.value;
    EXPECT_EQ(stroke.value(-4), 0.5);
    EXPECT_EQ(stroke.value(400), 3.0);
}
