/*
 * Checks the texts, sizes and leader line of statistics cards, and the keys that tell whether
 * computed statistics can be reused. Titles and accessibility texts combine a mark's label with a
 * unit, a maximum or the rows, depending on whether the card is collapsed. sampleKey ties a
 * volume, a region and a threshold together; sameComputation compares two keys, while
 * showsValuesOf decides whether one key's values may appear for another. The sphere and volume
 * helpers build the smallest inputs these checks need.
 */
#include "viewport/StatisticsCardText.h"

#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

ImageMeasurement sphere(std::int64_t seriesNumber)
{
    // A series number of 0 stands for a mark without a number, which the title test relies on.
    ImageMeasurement mark;
    mark.tool = DrawTool::voi;
    mark.normal = {0, 0, 1};
    mark.b = {5, 0, 0};
    mark.number = seriesNumber;
    mark.seriesNumber = seriesNumber;
    return mark;
}

std::shared_ptr<Volume> volume(const QString &unit)
{
    Volume::Parameters p;
    // The modality follows the unit, so a test picks a CT or a PT volume by its unit alone. The
    // eight voxels fill the 2 × 2 × 2 size.
    p.modality = unit == QStringLiteral("HU") ? QStringLiteral("CT") : QStringLiteral("PT");
    p.unit = unit;
    p.size = {2, 2, 2};
    p.voxels.assign(8, 1.0f);
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

TEST(StatisticsCardTextTest, TitlesNameTheToolOrTheLabelAndAnSUVUnit)
{
    const ImageMeasurement unnumbered = sphere(0);
    const ImageMeasurement numbered = sphere(3);
    // An unnumbered mark shows its tool's name and a numbered one its label. HU is never appended
    // here, while SUL is.
    EXPECT_EQ(StatisticsCardText::title(unnumbered, "HU"), "Sphere");
    EXPECT_EQ(StatisticsCardText::title(numbered, "SUL"), numbered.label() + " · SUL");
    EXPECT_EQ(StatisticsCardText::title(numbered, "HU"), numbered.label());
}

TEST(StatisticsCardTextTest, AccessibilityReadsTheCardsState)
{
    const std::vector<StatisticRow> rows{{"Mean", "1.2"}, {"Max", "3.4"}};
    // Collapsed, the rows are ignored and just an SUV unit is added; expanded, the rows are read
    // and the unit argument isn't.
    EXPECT_EQ(StatisticsCardText::accessibilityValue(true, "HU", rows), "Collapsed");
    EXPECT_EQ(StatisticsCardText::accessibilityValue(true, "SUVbw", rows), "Collapsed · SUVbw");
    EXPECT_EQ(StatisticsCardText::accessibilityValue(false, "SUVbw", rows), "Mean 1.2, Max 3.4");
}

TEST(StatisticsCardTextTest, TheThresholdKeysOnlySUVVolumes)
{
    const Region region = *sphere(1).region();
    const auto ct = volume("HU");
    const auto pet = volume("SUVbw");
    // The threshold has no effect on an HU volume, so 2.5 and 4.0 give the same computation there
    // and a change of threshold needs no new one. On the SUV volume they differ.
    EXPECT_TRUE(StatisticsCardText::sampleKey(*ct, region, 2.5f)
                    .sameComputation(StatisticsCardText::sampleKey(*ct, region, 4.0f)));
    EXPECT_FALSE(StatisticsCardText::sampleKey(*pet, region, 2.5f)
                     .sameComputation(StatisticsCardText::sampleKey(*pet, region, 4.0f)));
    EXPECT_FALSE(StatisticsCardText::sampleKey(*pet, region, 2.5f)
                     .sameComputation(StatisticsCardText::sampleKey(*ct, region, 2.5f)));
}

TEST(StatisticsCardTextTest, ANaNThresholdIsOneComputationThatNeverShows)
{
    const auto pet = volume("SUVbw");
    const Region region = *sphere(1).region();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto key = StatisticsCardText::sampleKey(*pet, region, nan);
    // NaN is unequal to itself, so a plain comparison would make each such key look new and call
    // for another computation. Here the two keys match, yet even the same key may not show its
    // values.
    EXPECT_TRUE(key.sameComputation(StatisticsCardText::sampleKey(*pet, region, nan)));
    EXPECT_FALSE(key.showsValuesOf(key));
    const auto plain = StatisticsCardText::sampleKey(*pet, region, 2.5f);
    EXPECT_TRUE(plain.showsValuesOf(plain));
}

TEST(StatisticsCardTextTest, ProjectionCardSizes)
{
    struct Case {
        bool collapsed;
        const char *displayUnit;
        const char *storedUnit;
        bool tlg;
        QSizeF size;
    };
    // Expanded heights differ by 11, one row: 87 with TLG for a stored SUV unit, 76 without it,
    // and 98 for other units whatever the TLG flag. Collapsed cards are 19 high, and an SUV
    // display unit widens them from 87 to 135.
    const std::vector<Case> cases{
        {true, "SUVbw", "Bq/ml", false, {135, 19}}, // collapsed: the display unit
        {true, "Bq/ml", "SUVbw", false, {87, 19}},
        {false, "SUL", "SUVbw", true, {118, 87}}, // expanded: the stored unit
        {false, "SUL", "SUVbw", false, {118, 76}},
        {false, "SUVbw", "Bq/ml", true, {118, 98}},
        {false, "HU", "HU", false, {118, 98}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StatisticsCardText::mipCardSize(c.collapsed, c.displayUnit, c.storedUnit, c.tlg), c.size)
            << c.displayUnit << " " << c.storedUnit;
}

TEST(StatisticsCardTextTest, ProjectionTitlesShowTheMaximumWhenCollapsed)
{
    ImageMeasurement mark = sphere(2);
    // Without a distribution there is no maximum, so a dash stands in for the number.
    EXPECT_EQ(StatisticsCardText::mipMaximumText(mark.stats, 1), "—");
    mark.stats.distribution = RegionStatistics{.count = 1, .maximum = 6.15};
    // The second argument is a factor applied to the stored maximum: 6.15 × 2 = 12.3.
    const QString maximum = StatisticsCardText::mipMaximumText(mark.stats, 2);
    EXPECT_EQ(maximum, "12.3");
    EXPECT_EQ(StatisticsCardText::mipTitle(mark, true, maximum, "SUVbw"), mark.label() + " · 12.3 SUVbw");
    EXPECT_EQ(StatisticsCardText::mipTitle(mark, false, maximum, "SUVbw"), mark.label() + " SUVbw");
    // The dash is shown without a unit, since there is no value for it to describe.
    EXPECT_EQ(StatisticsCardText::mipTitle(mark, true, "—", "Bq/ml"), mark.label() + " · —");
    EXPECT_EQ(StatisticsCardText::mipAccessibilityValue(true, maximum, "SUVbw", {}),
              "Collapsed, maximum 12.3 SUVbw");
}

TEST(StatisticsCardTextTest, ProjectionLeaderStopsAtTheCardBorder)
{
    const QRectF card(100, 100, 100, 50); // centre (150, 125)
    // The anchor lies inside the card, so there is no leader to draw.
    EXPECT_FALSE(StatisticsCardText::mipLeader({160, 130}, card));
    // The line runs towards the card's centre. From (50, 125) it covers 100 horizontally and the
    // half width is 50, so it stops at x = 150 - 50 = 100.
    const auto leader = StatisticsCardText::mipLeader({50, 125}, card);
    ASSERT_TRUE(leader);
    EXPECT_EQ(leader->p1(), QPointF(50, 125));
    EXPECT_EQ(leader->p2(), QPointF(100, 125));
    const auto corner = StatisticsCardText::mipLeader({250, 200}, card);
    ASSERT_TRUE(corner);
    // From the centre the anchor is 100 right and 75 down. The border is reached at 50 / 100 of
    // the way sideways but at 25 / 75 downwards, so the smaller third applies and gives x = 150 +
    // 100 / 3, y = 150.
    EXPECT_NEAR(corner->p2().x(), 150 + 100.0 / 3, 1e-9); // 100/50 < 75/25: the bottom edge first
    EXPECT_NEAR(corner->p2().y(), 150, 1e-9);
    // A NaN anchor or a card without area gives no leader.
    EXPECT_FALSE(StatisticsCardText::mipLeader({std::nan(""), 0}, card));
    EXPECT_FALSE(StatisticsCardText::mipLeader({0, 0}, QRectF(10, 10, 0, 0)));
}

} // namespace
