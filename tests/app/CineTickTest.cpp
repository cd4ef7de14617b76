/*
 * Feeds a CineTick made-up clock times in seconds and checks which ticks report a step, so no real
 * timer is needed.
 */
#include "app/CineTick.h"

#include <gtest/gtest.h>

namespace {

// Steps taken by 60 ticks 1/60 s apart.
int stepsInOneSecond(long long fps)
{
    CineTick cine;
    int steps = 0;
    for (int i = 0; i < 60; ++i)
        steps += cine.tick(100.0 + i / 60.0, fps) ? 1 : 0;
    return steps;
}

} // namespace

TEST(CineTickTest, StepsFollowTheRateAtSixtyTicksASecond)
{
    // At 25 a step is due every 2.4 ticks and waits for the third: ticks 0, 3, 6 and so on to 57
    // make 20 steps.
    const std::pair<long long, int> cases[] = {{60, 60}, {30, 30}, {25, 20}, {20, 20}, {1, 1}};
    for (const auto &[fps, steps] : cases)
        EXPECT_EQ(stepsInOneSecond(fps), steps) << "fps " << fps;
}

TEST(CineTickTest, TheFirstTickStepsAndARateBelowOneNeverDoes)
{
    CineTick cine;
    EXPECT_TRUE(cine.tick(0.0, 15));
    EXPECT_FALSE(cine.tick(0.01, 15));

    EXPECT_EQ(stepsInOneSecond(0), 0);
    EXPECT_EQ(stepsInOneSecond(-5), 0);
}

TEST(CineTickTest, TheRateIsReadAtEveryTick)
{
    CineTick cine;
    EXPECT_TRUE(cine.tick(0.0, 1));
    EXPECT_FALSE(cine.tick(0.5, 1));
    // Raised to 60 while waiting: the next tick is due at once.
    EXPECT_TRUE(cine.tick(0.52, 60));
}
