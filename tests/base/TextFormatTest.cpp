/*
 * Checks number formatting with a fixed count of decimals and in shortest form, and the helper
 * that drops the sign of a value rounding to zero. In all three, a negative value keeps its minus
 * sign as long as its rounded or shortest text is not zero.
 */
#include "base/TextFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A value that rounds to zero is written "0", never "-0": a reader takes a
// minus sign for a value below zero.
TEST(TextFormat, ZeroHasNoSignAtAnyNumberOfDecimals)
{
    struct Case {
        double value;
        int decimals;
        const char *text;
    };
    // The halfway rows depend on binary storage: the double for 0.05 lies slightly above it, so
    // -0.05 rounds away to -0.1, while -0.5 is an exact tie, goes to the even 0 and loses its
    // sign.
    const Case cases[] = {
        {-0.0, 1, "0.0"},       {-0.04, 1, "0.0"},     {-0.049999, 1, "0.0"}, {-0.05, 1, "-0.1"},
        {-0.0001, 2, "0.00"},   {-0.4, 0, "0"},        {-0.5, 0, "0"},        {-0.51, 0, "-1"},
        {-3.8, 1, "-3.8"},      {12.34, 1, "12.3"},    {-5.06, 1, "-5.1"},    {0.0, 2, "0.00"},
        {-1e-300, 6, "0.000000"}, {-250.26, 1, "-250.3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatFixed(c.value, c.decimals).toStdString(), c.text) << c.value << " at " << c.decimals;
}

TEST(TextFormat, ShortestTextsKeepEveryValueButTheSignOfZero)
{
    EXPECT_EQ(formatDecimal(-0.0), QStringLiteral("0"));
    EXPECT_EQ(formatDecimal(-0.0f), QStringLiteral("0"));
    EXPECT_EQ(formatDecimal(0.0), QStringLiteral("0"));
    EXPECT_EQ(formatDecimal(-3.0), QStringLiteral("-3"));
    EXPECT_EQ(formatDecimal(-1e-300), QStringLiteral("-1e-300"));
    // Needs the float's own shortest digits; widened to double first, 0.1f would read
    // 0.10000000149011612.
    EXPECT_EQ(formatDecimal(0.1f), QStringLiteral("0.1"));
}

TEST(TextFormat, SignlessZeroLeavesEveryOtherValue)
{
    // Since -0.0 == 0.0, the equality check below cannot see a leftover sign; signbit can.
    EXPECT_FALSE(std::signbit(signlessZero(-0.004, 2)));
    EXPECT_EQ(signlessZero(-0.004, 2), 0.0);
    EXPECT_FALSE(std::signbit(signlessZero(-0.0, 0)));
    // Rounds to -0.01, which is not zero, so the value comes back as it was, unrounded.
    EXPECT_EQ(signlessZero(-0.006, 2), -0.006);
    EXPECT_EQ(signlessZero(2.5, 0), 2.5);
    EXPECT_TRUE(std::isnan(signlessZero(std::numeric_limits<double>::quiet_NaN(), 2)));
    EXPECT_EQ(signlessZero(-std::numeric_limits<double>::infinity(), 2), -std::numeric_limits<double>::infinity());
}
