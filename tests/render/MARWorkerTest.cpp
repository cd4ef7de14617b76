/*
 * Pins down when a slice counts as containing metal: one value strictly above 2100 is enough, and
 * values beyond the given count play no part.
 */
#include "render/MARWorker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(MARWorkerHasMetal, LooksForAValueAbove2100HU)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *label;
        std::vector<float> values;
        bool expected;
    } cases[] = {
        {"soft tissue and bone", {-1000, 40, 1800, 2099}, false},
        {"exactly the threshold", {2100, 2100}, false},
        {"just above", {0, 2100.5f, 0}, true},
        {"metal in the last value", {0, 0, 0, 0, 0, 0, 0, 0, 0, 3071}, true},
        {"NaN is no metal", {nan, 100}, false},
        {"NaN beside metal", {nan, 4000}, true},
        {"empty slice", {}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MARWorker::hasMetal(c.values.data(), std::ptrdiff_t(c.values.size())), c.expected) << c.label;
}

TEST(MARWorkerHasMetal, ReadsOnlyTheGivenCount)
{
    const std::vector<float> slice{0, 0, 5000};
    // The only metal is at index 2, so a count of 2 stops just short of it and a count of 3
    // includes it. A negative count or a null pointer yields false.
    EXPECT_FALSE(MARWorker::hasMetal(slice.data(), 2));
    EXPECT_FALSE(MARWorker::hasMetal(slice.data(), -3));
    EXPECT_FALSE(MARWorker::hasMetal(nullptr, 10));
    EXPECT_TRUE(MARWorker::hasMetal(slice.data(), 3));
}
