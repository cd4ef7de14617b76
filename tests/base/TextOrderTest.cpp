#include "base/TextOrder.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

TEST(PlainOrder, ComparesCodePointsAfterNormalisation)
{
    struct Case {
        QString a;
        QString b;
        int expected;
    };
    const Case cases[] = {
        {u"1.2.10"_qs, u"1.2.9"_qs, -1},    // digits are characters, not numbers
        {u"1.2"_qs, u"1.2.1"_qs, -1},       // a prefix sorts first
        {u"Z"_qs, u"a"_qs, -1},             // no case folding
        {u"abc"_qs, u"abc"_qs, 0},
        // U+1F600 is above U+FFFD, although its first UTF-16 unit (D83D) is below.
        {QString(QChar(0xFFFD)), QString::fromUcs4(U"\U0001F600"), -1},
        {QString::fromUcs4(U"\U0001F600"), QString(QChar(0xE000)), 1},
        // Precomposed and decomposed é are canonically equivalent.
        {u"caf\u00E9"_qs, u"cafe\u0301"_qs, 0},
        {u"cafe\u0301x"_qs, u"caf\u00E9y"_qs, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sign(comparePlainOrder(c.a, c.b)), c.expected) << c.a.toStdString() << " vs " << c.b.toStdString();
        EXPECT_EQ(sign(comparePlainOrder(c.b, c.a)), -c.expected) << c.b.toStdString() << " vs " << c.a.toStdString();
    }
}

TEST(PlainOrder, ContainsIgnoresCaseButNotDiacritics)
{
    EXPECT_TRUE(containsIgnoringCase(u"GR\u00DCN", u"gr\u00FCn"));
    EXPECT_FALSE(containsIgnoringCase(u"GRUN", u"gr\u00FCn"));
    EXPECT_TRUE(containsIgnoringCase(u"MR GRU\u0308N HANS", u"gr\u00FCn")); // decomposed Ü
    EXPECT_TRUE(containsIgnoringCase(u"anything", u""));
    EXPECT_FALSE(containsIgnoringCase(u"", u"a"));
}

TEST(PlainOrder, SameComparesWholeTextsIgnoringCase)
{
    EXPECT_TRUE(sameIgnoringCase(u"Reviewed", u"REVIEWED"));
    EXPECT_FALSE(sameIgnoringCase(u"Reviewed later", u"Reviewed"));
    EXPECT_TRUE(sameIgnoringCase(u"", u""));
    EXPECT_TRUE(sameIgnoringCase(u"pt", u"PT"));
}
