#include "launcher/ColumnFit.h"

#include <gtest/gtest.h>

using ColumnFit::Column;

TEST(ColumnFit, OverflowIsTakenFromTheOtherColumnsByTheirSlack)
{
    // 100 + 200 + 60 + 140 = 500 in a visible width of 440: 60 too wide.
    const std::vector<Column> columns{{100, 50}, {200, 100}, {60, 60}, {140, 40}};
    const std::vector<double> widths = ColumnFit::fit(columns, 0, 440, std::nullopt);
    // Slack 50, 100, 0, 100 (sum 250): cuts ceil(60·50/250) = 12, then
    // ceil(48·100/200) = 24, the column at its minimum is skipped, then 24.
    EXPECT_EQ(widths, (std::vector<double>{88, 176, 60, 116}));
}

TEST(ColumnFit, AWidenedColumnGivesBackOnlyWhatTheOthersCannot)
{
    // The user widened the second column to 400; the others can give 30 + 10.
    const std::vector<Column> columns{{80, 50}, {400, 100}, {70, 60}};
    const std::vector<double> widths = ColumnFit::fit(columns, 0, 490, std::size_t(1));
    // Overflow 60: the others go to their minimums (40), the widened one gives 20.
    EXPECT_EQ(widths, (std::vector<double>{50, 380, 60}));

    // When the others can give it all, the widened column keeps its width.
    const std::vector<double> kept = ColumnFit::fit({{120, 50}, {400, 100}, {90, 60}}, 0, 580, std::size_t(1));
    EXPECT_EQ(kept[1], 400);
    EXPECT_EQ(kept[0] + kept[1] + kept[2], 580);
}

TEST(ColumnFit, NothingChangesWithoutOverflowOrWithoutSlack)
{
    const std::vector<Column> fits{{100, 50}, {100, 50}};
    EXPECT_EQ(ColumnFit::fit(fits, 0, 300, std::nullopt), (std::vector<double>{100, 100}));
    const std::vector<Column> atMinimum{{50, 50}, {60, 60}};
    EXPECT_EQ(ColumnFit::fit(atMinimum, 0, 80, std::nullopt), (std::vector<double>{50, 60}))
        << "no column goes below its minimum; the overflow stays";
    // Chrome counts as part of the table's width.
    EXPECT_EQ(ColumnFit::fit(fits, 20, 200, std::nullopt), (std::vector<double>{90, 90}));
}

TEST(ColumnFit, TheMinimumWidthIncludesTheScrollBarAndTwoPointsRoundedUp)
{
    const std::vector<Column> columns{{100, 40.5}, {100, 60}};
    // 100.5 minimum + 3 chrome + (820 − 805) scroll bar and frame + 2 = 120.5 → 121.
    EXPECT_EQ(ColumnFit::minimumTableWidth(columns, 3, 805, 820), 121);
    EXPECT_EQ(ColumnFit::minimumTableWidth(columns, 0, 900, 880), 103) << "a wider viewport adds nothing";
}
