/*
 * Fixes the titles and order of the strength choices, and the state of a controller on which
 * nothing has been called yet.
 */
#include "render/MetalReduction.h"

#include <gtest/gtest.h>

TEST(MARStrength, RawValuesAreTheShownTitlesInOrder)
{
    const auto cases = allCases<MARStrength>();
    // A fatal check, because the lines below index three entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(rawValue(cases[0]), QStringLiteral("Low"));
    EXPECT_EQ(rawValue(cases[1]), QStringLiteral("Med"));
    EXPECT_EQ(rawValue(cases[2]), QStringLiteral("High"));
    EXPECT_EQ(fromRawValue<MARStrength>(u"Med"), MARStrength::medium);
    EXPECT_EQ(fromRawValue<MARStrength>(u"Medium"), std::nullopt);
    EXPECT_EQ(fromRawValue<MARStrength>(u"high"), std::nullopt);
}

TEST(MetalReduction, StartsOffAtMediumWithNothingComputed)
{
    MetalReduction controller;
    EXPECT_FALSE(controller.enabled());
    EXPECT_EQ(controller.strength(), MARStrength::medium);
    // No value means that no run is under way, which differs from a progress of zero.
    EXPECT_EQ(controller.progress(), std::nullopt);
    EXPECT_EQ(controller.message(), QString());
    EXPECT_EQ(controller.generation(), 0);
    EXPECT_FALSE(controller.isBlending());
    EXPECT_FALSE(controller.isWorking());
    EXPECT_TRUE(controller.cacheKeys().isEmpty());
}
