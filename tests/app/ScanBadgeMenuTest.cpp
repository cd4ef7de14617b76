/*
 * Checks the texts of the scan badge and its menu. scanBadgeEntries turns the scan choices into
 * entries in the same order and ends with one for loading a comparison; that entry carries no
 * choice, which tells it apart from the scans.
 */
#include "app/ScanBadgeMenu.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanBadgeMenu, TitleNamesTheRow)
{
    EXPECT_EQ(scanBadgeTitle(0), QStringLiteral("Current"));
    EXPECT_EQ(scanBadgeTitle(1), QStringLiteral("Prior"));
    // Rows beyond 1 share the title of row 1.
    EXPECT_EQ(scanBadgeTitle(7), QStringLiteral("Prior"));
}

TEST(ScanBadgeMenu, ChoicesInOrderThenLoadComparison)
{
    EXPECT_EQ(scanBadgeEntries({}).size(), 1u);
    EXPECT_EQ(scanBadgeEntries({}).front().title, QStringLiteral("Load Comparison\u2026"));
    EXPECT_FALSE(scanBadgeEntries({}).front().choice.has_value());

    ScanChoice first;
    first.study.id = QStringLiteral("1.2");
    first.acquisition.id = QStringLiteral("a");
    first.acquisition.title = QStringLiteral("CT");
    // The time counts minutes from midnight: 605 = 10 × 60 + 5, shown as 10:05.
    first.acquisition.info = AcquisitionInfo(QStringLiteral("20240105"), 605, QString());
    ScanChoice second = first;
    second.acquisition.id = QStringLiteral("b");
    second.acquisition.title = QStringLiteral("PET");
    // With no date or time the separators go too, leaving just "PET".
    second.acquisition.info = AcquisitionInfo();
    const auto entries = scanBadgeEntries({first, second});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].title, QStringLiteral("CT \u00B7 2024-01-05 \u00B7 10:05"));
    EXPECT_EQ(entries[0].choice->id(), QStringLiteral("1.2|a"));
    EXPECT_EQ(entries[1].title, QStringLiteral("PET"));
    EXPECT_EQ(entries[2].title, QStringLiteral("Load Comparison\u2026"));
}

} // namespace
