/*
 * Takes Decimal from double to text and back and checks which texts are refused, that the process
 * locale has no influence, and that comparison and arithmetic follow the rules of double.
 */
#include "preferences/Decimal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace {

TEST(Decimal, TextIsShortestAndReadsBackTheSameValue)
{
    // Includes hard cases for a short text: 0.1 + 0.2 needs 17 digits to read back the same, and
    // 5e-324 is the smallest positive double.
    const double values[] = {0.1, -3, 1500, 0.1 + 0.2, 1e21, -0.0, 5e-324, 40.5, 1.0 / 3.0, 123456789.125};
    for (const double value : values) {
        const Decimal decimal(value);
        const auto back = Decimal::fromText(decimal.text());
        ASSERT_TRUE(back) << decimal.text().toStdString();
        EXPECT_EQ(back->value, value);
    }
    EXPECT_EQ(Decimal(0.1).text(), QStringLiteral("0.1"));
    EXPECT_EQ(Decimal(-3).text(), QStringLiteral("-3"));
    EXPECT_EQ(Decimal(40.5).text(), QStringLiteral("40.5"));
}

TEST(Decimal, TextIgnoresTheProcessLocale)
{
    // Locales with a decimal comma must not change the text (skipped silently
    // where the locale is not installed: the C locale then holds anyway).
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(Decimal(2.5).text(), QStringLiteral("2.5"));
    EXPECT_EQ(Decimal::fromText(u"2.5"), Decimal(2.5));
    EXPECT_FALSE(Decimal::fromText(u"2,5"));
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(Decimal, OnlyWholeFiniteNumbersParse)
{
    // "1e999" is well formed but too large for a double, so it is refused rather than read as
    // infinity.
    const char16_t *refused[] = {u"", u" 1", u"1 ", u"1.2.3", u"abc", u"nan", u"inf", u"1e999", u"--1", u"0x10"};
    for (const char16_t *text : refused)
        EXPECT_FALSE(Decimal::fromText(QStringView(text))) << QString::fromUtf16(text).toStdString();
    EXPECT_EQ(Decimal::fromText(u"+4"), Decimal(4));
    EXPECT_EQ(Decimal::fromText(u"-1.5e2"), Decimal(-150));
}

TEST(Decimal, ComparesNumerically)
{
    const Decimal nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(nan, nan);
    EXPECT_FALSE(nan < Decimal(1) || nan > Decimal(1));
    EXPECT_FALSE(nan.isFinite());
    EXPECT_LT(Decimal(-1), Decimal(0.5));
    EXPECT_EQ(Decimal(0.0), Decimal(-0.0));
    // The product is taken first: 1.5 + 6 - 0.5 = 7.
    EXPECT_EQ(Decimal(1.5) + Decimal(2) * Decimal(3) - Decimal(0.5), Decimal(7));
}

} // namespace
