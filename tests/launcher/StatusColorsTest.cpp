// The statuses' colours: which colour a record shows and the text colour
// that stays legible on a row washed in it.

#include "catalog/StudyRecord.h"
#include "launcher/StatusCell.h"
#include "launcher/StatusColors.h"

#include <gtest/gtest.h>

namespace {

// Sets name and colour independently, so a test can build records that hold just one of them or a
// colour that is not valid.
StudyRecord withStatus(std::optional<QString> name, std::optional<std::vector<double>> rgb)
{
    StudyRecord record;
    record.statusName = std::move(name);
    record.statusRGB = std::move(rgb);
    return record;
}

TEST(StatusColors, StoredColourThenBuiltInNameThenGrey)
{
    const StatusRGB orange = StatusColors::builtIn()[2].color;
    // Fixes which status index 2 stands for, since the expected orange is taken by position.
    ASSERT_EQ(StatusColors::builtIn()[2].name, QStringLiteral("Pending"));
    // A stored colour counts when it has three components from 0 to 1; otherwise the built-in
    // colour of that exact name is used, then grey. NaN has its own case because it compares false
    // with both limits, so a test for "below 0 or above 1" would let it through. Without a name,
    // or with an empty one, there is no colour at all.
    const struct {
        const char *what;
        StudyRecord record;
        std::optional<StatusRGB> expected;
    } cases[] = {
        {"no colour", withStatus(QStringLiteral("Pending"), std::nullopt), orange},
        {"two numbers", withStatus(QStringLiteral("Pending"), std::vector<double>{0.1, 0.2}), orange},
        {"a component above 1", withStatus(QStringLiteral("Pending"), std::vector<double>{0.1, 1.2, 0.3}), orange},
        {"a negative component", withStatus(QStringLiteral("Pending"), std::vector<double>{-0.1, 0.2, 0.3}), orange},
        {"NaN", withStatus(QStringLiteral("Pending"), std::vector<double>{std::nan(""), 0.2, 0.3}), orange},
        {"another letter case", withStatus(QStringLiteral("pending"), std::nullopt), StatusColors::secondary()},
        {"a valid colour wins", withStatus(QStringLiteral("Pending"), std::vector<double>{0.0, 0.5, 1.0}),
         StatusRGB{0.0f, 0.5f, 1.0f}},
        {"a custom name with a colour", withStatus(QStringLiteral("Urgent"), std::vector<double>{1, 0, 0}),
         StatusRGB{1, 0, 0}},
        {"no name", withStatus(std::nullopt, std::vector<double>{1, 0, 0}), std::nullopt},
        {"an empty name", withStatus(QString(QLatin1String("")), std::nullopt), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusColors::color(c.record), c.expected) << c.what;
    QStringList names;
    for (const StatusColors::BuiltIn &status : StatusColors::builtIn())
        names.append(status.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Read"), QStringLiteral("Reviewed"), QStringLiteral("Pending"),
                                  QStringLiteral("Signed")}));
}

TEST(StatusColors, TextColourReachesTheContrastOnTheWashedRow)
{
    const StatusRGB white{1, 1, 1};
    const StatusRGB darkBase{0.12f, 0.12f, 0.13f};
    // Repeats the row's wash: 14 % tint over 86 % background. Yellow on white gives 1, 0.986,
    // 0.86, still a light row, so the text has to get darker. The text colour is measured against
    // this mixture, not the plain background.
    const auto washed = [](StatusRGB tint, StatusRGB background) {
        return StatusRGB{0.14f * tint.red + 0.86f * background.red, 0.14f * tint.green + 0.86f * background.green,
                         0.14f * tint.blue + 0.86f * background.blue};
    };
    // Yellow on white: moved to dark text.
    const StatusRGB yellow{1, 0.9f, 0};
    const StatusRGB onWhite = StatusColors::textColor(yellow, white);
    EXPECT_GE(StatusColors::contrast(onWhite, washed(yellow, white)), 4.5f);
    EXPECT_LT(StatusColors::luminance(onWhite), StatusColors::luminance(yellow));
    // Navy on a dark base: moved to light text.
    const StatusRGB navy{0, 0, 0.5f};
    const StatusRGB onDark = StatusColors::textColor(navy, darkBase);
    EXPECT_GE(StatusColors::contrast(onDark, washed(navy, darkBase)), 4.5f);
    EXPECT_GT(StatusColors::luminance(onDark), StatusColors::luminance(navy));
    // A tint that already reaches 4.5 is used unchanged (step 0).
    const StatusRGB deepBlue{0, 0, 0.6f};
    // Guards the next check: if the tint itself fell short of 4.5, an unchanged result would be
    // wrong.
    ASSERT_GE(StatusColors::contrast(deepBlue, washed(deepBlue, white)), 4.5f);
    EXPECT_EQ(StatusColors::textColor(deepBlue, white), deepBlue);
    // Mid grey on mid grey (row luminance just under 0.179, so the target is
    // white): only the last step reaches 4.5.
    const StatusRGB grey{0.46f, 0.46f, 0.46f};
    // Washing a colour with itself leaves it as it is, so the row is 0.46 grey with a luminance of
    // about 0.1789. White reaches 1.05 / 0.2289, about 4.59, so little above 4.5 that the steps
    // before it fall short.
    EXPECT_EQ(StatusColors::textColor(grey, grey), white);
}

TEST(StatusColors, LuminanceFollowsTheWcagDefinition)
{
    EXPECT_FLOAT_EQ(StatusColors::luminance({0, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(StatusColors::luminance({1, 1, 1}), 1.0f);
    // 0.5 is above the linear part of the curve: ((0.5 + 0.055) / 1.055) to the power 2.4 is about
    // 0.2140. The contrast adds 0.05 to both luminances, so black and white give 1.05 / 0.05 = 21.
    EXPECT_NEAR(StatusColors::luminance({0.5f, 0.5f, 0.5f}), 0.2140f, 1e-4);
    EXPECT_NEAR(StatusColors::contrast({0, 0, 0}, {1, 1, 1}), 21.0f, 1e-4);
}

TEST(StatusCellChoices, EachEntryStoresItsNameAndColour)
{
    const StatusCell::Choice signedChoice = StatusCell::builtIn(QStringLiteral("Signed"));
    EXPECT_EQ(signedChoice.name, QStringLiteral("Signed"));
    ASSERT_TRUE(signedChoice.rgb);
    ASSERT_EQ(signedChoice.rgb->size(), 3u);
    // The range is checked here because the colour comparison below can't show it. With an invalid
    // rgb, StatusColors::color would fall back to the name "Signed" and return the same colour.
    for (double component : *signedChoice.rgb) {
        EXPECT_GE(component, 0.0);
        EXPECT_LE(component, 1.0);
    }
    EXPECT_EQ(StatusColors::color(withStatus(signedChoice.name, signedChoice.rgb)), StatusColors::builtIn()[3].color);
    // Clearing is the default Choice, the same value as one in which nothing was set.
    EXPECT_EQ(StatusCell::clear(), StatusCell::Choice{});
    // Blanks around a custom name are removed before it is stored. A name made up of blanks alone
    // would end up empty, which canSaveCustom refuses.
    EXPECT_EQ(StatusCell::custom(QStringLiteral("  Urgent "), {1, 0, 0}).name, QStringLiteral("Urgent"));
    EXPECT_FALSE(StatusCell::canSaveCustom(QStringLiteral(" \t\n")));
    EXPECT_TRUE(StatusCell::canSaveCustom(QStringLiteral(" x")));

    EXPECT_EQ(StatusCell::accessibleValue(withStatus(std::nullopt, std::nullopt)), QStringLiteral("Unassigned"));
    EXPECT_EQ(StatusCell::accessibleValue(withStatus(QStringLiteral("Read"), std::nullopt)), QStringLiteral("Read"));
    // There is something to clear once the record has a status name. A colour is not needed for
    // that.
    EXPECT_FALSE(StatusCell::canClear(withStatus(std::nullopt, std::nullopt)));
    EXPECT_TRUE(StatusCell::canClear(withStatus(QStringLiteral("Read"), std::nullopt)));
}

} // namespace
