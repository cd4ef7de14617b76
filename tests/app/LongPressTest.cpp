/*
 * Drives LongPress by hand: the tests call fire themselves at the point where the hold time would
 * have run out, so no clock or event loop is needed.
 */
#include "app/LongPress.h"

#include <gtest/gtest.h>

#include <limits>

TEST(LongPress, HeldInPlaceUntilTheTimeCompletesOnce)
{
    LongPress press;
    EXPECT_FALSE(press.fire()) << "no press, nothing to complete";
    press.press({20, 17});
    // The offset is (6, 8), so the distance is sqrt(36 + 64) = 10.
    press.move({26, 25}); // exactly 10 away: still a press
    EXPECT_TRUE(press.isArmed());
    EXPECT_TRUE(press.fire());
    EXPECT_FALSE(press.fire());
}

TEST(LongPress, EndsOnMovingTooFarOrReleasing)
{
    LongPress moved;
    moved.press({20, 17});
    moved.move({30.5, 17});
    moved.move({20, 17}); // coming back does not restart it
    EXPECT_FALSE(moved.fire());

    LongPress released;
    released.press({5, 5});
    released.release();
    EXPECT_FALSE(released.fire());

    LongPress broken;
    broken.press({5, 5});
    // Comparisons with NaN are false, so a check written as "distance > limit" would keep this
    // press alive; it has to end.
    broken.move({std::numeric_limits<double>::quiet_NaN(), 5});
    EXPECT_FALSE(broken.fire());
}

TEST(LongPress, ANewPressStartsAfresh)
{
    LongPress press;
    press.press({0, 0});
    press.move({50, 0});
    press.press({50, 0});
    // This is about 7.1 from the second press but 55 from the first, so fire succeeds only if the
    // new press replaced the old start.
    press.move({55, 5});
    EXPECT_TRUE(press.fire());
}
