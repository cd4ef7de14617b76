/*
 * Checks number texts in both directions for explicitly given locales: writing with a limit on
 * decimals or significant digits, and parsing that yields no value unless the whole text is one
 * finite number.
 */
#include "base/LocaleDecimal.h"

#include <gtest/gtest.h>

#include <limits>

TEST(LocaleDecimal, ShowsAtMostTheDecimalsAskedInTheLocaleWithoutGrouping)
{
    const LocaleDecimal english(QLocale(QLocale::English, QLocale::UnitedStates));
    const LocaleDecimal german(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        double value;
        const char *english;
        const char *german;
    } cases[] = {{2.5, "2.5", "2,5"},           {10, "10", "10"},         {double(0.1f), "0.1", "0,1"},
                 {12345.678, "12345.678", "12345,678"}, {-600, "-600", "-600"}, {0.0001, "0", "0"},
                 {-0.0001, "0", "0"},           {1.23456, "1.235", "1,235"}};
    // -0.0001 rounds to zero at three decimals and has to lose its sign as well, while 1.23456
    // rounds up to 1.235.
    for (const auto &c : cases) {
        EXPECT_EQ(english.text(c.value, 3), QString::fromUtf8(c.english)) << c.value;
        EXPECT_EQ(german.text(c.value, 3), QString::fromUtf8(c.german)) << c.value;
    }
    EXPECT_EQ(english.significant(double(0.1f), 9), QStringLiteral("0.100000001"));
}

TEST(LocaleDecimal, ReadsOnlyAWholeFiniteNumber)
{
    const LocaleDecimal german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.parse(QStringLiteral("2,5")), 2.5);
    EXPECT_EQ(german.parse(QStringLiteral("-600")), -600.0);
    // In German the dot groups digits, so "2.5" and "1.000" are refused rather than read as 25 and
    // 1000.
    for (const char *bad : {"", " 2", "2 ", "2.5", "1.000", "2,5x", "nan", "inf", "-inf", "1e999", "abc"})
        EXPECT_FALSE(german.parse(QString::fromLatin1(bad)).has_value()) << bad;
    const LocaleDecimal c(QLocale::c());
    EXPECT_EQ(c.parse(QStringLiteral("2.5")), 2.5);
    EXPECT_FALSE(c.parse(QStringLiteral("1,500")).has_value());
}
