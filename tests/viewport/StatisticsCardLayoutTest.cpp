/*
 * Checks where a statistics card places its title and rows, and how it copes when they don't fit.
 * fontScale compares a real font with the assumed one, and callers grow the card by that factor.
 * layout then takes a card style and a Content holding size, texts and font measures. Lines that
 * are too tall are squeezed down to a minimum scale, after which rows are left out; a row that is
 * too wide shrinks by itself before its texts are cut. A fake font of fixed advance makes each
 * expected position computable by hand.
 */
#include "viewport/StatisticsCardLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace StatisticsCardLayout;

namespace {

// A font of fixed advance: every character `advance` wide, lines `line` high.
Content monospaced(double advance, double line, QSizeF size, double fontScale)
{
    // Width depends on the number of characters alone, so five characters at an advance of 6
    // measure 30. The expected widths in the tests rest on this.
    Content content;
    content.size = size;
    content.fontScale = fontScale;
    content.lineHeight = line;
    content.width = [advance](const QString &text) { return advance * text.size(); };
    return content;
}

std::vector<StatisticRow> suvRows()
{
    return {{"Volume", "4188.79 mm³"}, {"SUVmax", "5.53 SUVbw"}, {"SUVmean", "5.53 SUVbw"},
            {"SUVpeak", "4.82 SUVbw"}, {"MTV", "4.19 cm³"},       {"TLG", "23.17 g"}};
}

std::vector<StatisticRow> huRows()
{
    return {{"Area", "44.41 mm²"}, {"Mean", "494.74 HU"}, {"Median", "40.00 HU"}, {"SD", "479.33 HU"},
            {"Min", "-12.00 HU"},  {"Max", "1200.00 HU"}, {"Sum", "21933.20 HU"}};
}

void expectInside(const Text &text, QSizeF size)
{
    EXPECT_GE(text.rect.left(), 0);
    EXPECT_GE(text.rect.top(), 0);
    // The small tolerance absorbs rounding, because positions are products of scaled sizes.
    EXPECT_LE(text.rect.right(), size.width() + 1e-9);
    EXPECT_LE(text.rect.bottom(), size.height() + 1e-9);
}

} // namespace

TEST(StatisticsCardLayout, FontScaleIsTheLargerRatioToTheAssumedFontAndNeverBelowOne)
{
    const double size = 10.5;
    // Both assumed measures are per point of font size, so this is exactly the assumed font at
    // 10.5 points and its scale is 1.
    const QSizeF assumed(assumedReferenceWidth * size, assumedLineHeight * size);
    EXPECT_DOUBLE_EQ(fontScale(assumed, size), 1);
    // The larger ratio wins: 1.1 in width and 1.3 in height give 1.3. Taking the smaller one would
    // leave the card too short for its lines.
    EXPECT_DOUBLE_EQ(fontScale({assumed.width() * 1.1, assumed.height() * 1.3}, size), 1.3) << "taller";
    EXPECT_DOUBLE_EQ(fontScale({assumed.width() * 1.2, assumed.height()}, size), 1.2) << "wider";
    EXPECT_DOUBLE_EQ(fontScale({assumed.width() * 0.7, assumed.height() * 0.9}, size), 1) << "a smaller font";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Measures that give no usable ratio, such as NaN or a font size of zero or infinity, fall
    // back to 1 so that the card keeps its design size.
    EXPECT_DOUBLE_EQ(fontScale({nan, 12}, size), 1);
    EXPECT_DOUBLE_EQ(fontScale(assumed, 0), 1);
    EXPECT_DOUBLE_EQ(fontScale(assumed, std::numeric_limits<double>::infinity()), 1);
}

TEST(StatisticsCardLayout, EveryRowFitsWholeWhenTheCardGrowsWithItsFont)
{
    // Fonts taller and wider than the design's, the card grown by their scale:
    // the SUV card (six rows) and the HU card (seven rows) show every row uncut.
    struct Case {
        double advance;
        double line;
        std::vector<StatisticRow> rows;
    };
    const std::vector<Case> cases{{5.9, 12.6, suvRows()}, {6.1, 16, suvRows()}, {6.1, 16, huRows()},
                                  {7.5, 19, huRows()}};
    for (const Case &c : cases) {
        // The reference width passed here is that of ten characters. The same k enlarges the card
        // and is handed to the content, so paddings and gaps grow along with the text.
        const double k = fontScale({c.advance * 10, c.line}, 10.5);
        Content content = monospaced(c.advance, c.line, QSizeF(138, 110) * k, k);
        content.title = "Sphere1 · SUVbw";
        content.rows = c.rows;
        const Layout placed = layout(regionCard, content);
        // Stops the test on a wrong row count, since the checks below would pass without looking
        // at anything if no rows were placed.
        ASSERT_EQ(placed.rows.size(), c.rows.size()) << c.line;
        EXPECT_EQ(placed.hiddenRows, 0u);
        EXPECT_TRUE(placed.title.fits);
        for (const Row &row : placed.rows) {
            EXPECT_TRUE(row.label.fits) << c.line;
            EXPECT_TRUE(row.value.fits) << c.line;
            EXPECT_GE(row.label.scale, regionCard.minimumScale);
            expectInside(row.label, content.size);
            expectInside(row.value, content.size);
            EXPECT_LE(row.label.rect.right() + 4 * k, row.value.rect.left() + 1e-9) << "4 points between";
        }
        // Lines follow each other without overlapping.
        double bottom = placed.title.rect.bottom();
        for (const Row &row : placed.rows) {
            EXPECT_GE(row.label.rect.top(), bottom - 1e-9);
            bottom = row.label.rect.bottom();
        }
    }
}

TEST(StatisticsCardLayout, TooManyLinesSqueezeToTheMinimumScaleThenRowsAreLeftOut)
{
    // Ten-point lines in a card with 102 points of room inside.
    Content content = monospaced(5, 10, {138, 110}, 1);
    content.title = "ROI1";
    content.rows = huRows(); // eight lines with the title: 87 points
    // The height is 8 × 10 for the lines plus 7 gaps of one point. The room is 110 less an inset
    // of 4 at the top and bottom, which is 102, so nothing shrinks.
    Layout placed = layout(regionCard, content);
    EXPECT_EQ(placed.rows.size(), 7u);
    EXPECT_DOUBLE_EQ(placed.title.scale, 1) << "lines that fit keep their size";
    EXPECT_DOUBLE_EQ(placed.title.rect.top(), 4);

    content.lineHeight = 14; // 8 × 14 + 7 = 119 > 102: squeezed by 102 / 119
    placed = layout(regionCard, content);
    ASSERT_EQ(placed.rows.size(), 7u);
    // 102 / 119 is about 0.857, still above the minimum of 0.8, so all rows stay and fill the room
    // exactly.
    EXPECT_NEAR(placed.rows[0].label.scale, 102.0 / 119, 1e-9);
    EXPECT_NEAR(placed.rows.back().label.rect.bottom(), 106, 1e-9) << "the last line ends at the inset";

    content.lineHeight = 20; // 8 × 20 + 7 = 167: below 0.8, rows go
    placed = layout(regionCard, content);
    // Fitting everything would need 102 / 167, about 0.61, so the scale stops at 0.8. Six rows
    // would take 0.8 × (20 + 6 × 21) = 116.8, more than 102, so five remain and two are counted as
    // hidden.
    EXPECT_DOUBLE_EQ(placed.rows[0].label.scale, 0.8);
    // 0.8 × (20 + 7 × 21) = 133.6 for all; 0.8 × (20 + 5 × 21) = 100 fits.
    EXPECT_EQ(placed.rows.size(), 5u);
    EXPECT_EQ(placed.hiddenRows, 2u);
    EXPECT_LE(placed.rows.back().label.rect.bottom(), 106 + 1e-9);
}

TEST(StatisticsCardLayout, AWideRowShrinksThenTheLabelIsCutBeforeTheValue)
{
    // The inset is 7 on each side: 138 - 14 = 124. A gap of 4 between label and value leaves 120
    // for the text.
    Content content = monospaced(6, 12, {138, 110}, 1); // 124 points inside
    content.title = "ROI1";
    // 12 + 8 characters: 120 + 4 fits whole.
    content.rows = {{"Total Counts", "19420.00"}};
    Layout placed = layout(regionCard, content);
    EXPECT_DOUBLE_EQ(placed.rows[0].label.scale, 1);
    EXPECT_TRUE(placed.rows[0].value.fits);

    // 12 + 10 characters: 132 points shrink to 120 / 132.
    content.rows = {{"Total Counts", "1942040.00"}};
    placed = layout(regionCard, content);
    // 22 characters × 6 = 132. The gap isn't scaled, so the text alone shrinks to 120. The value
    // stays aligned to the right inset, 138 - 7 = 131.
    EXPECT_NEAR(placed.rows[0].label.scale, 120.0 / 132, 1e-9);
    EXPECT_TRUE(placed.rows[0].label.fits);
    EXPECT_TRUE(placed.rows[0].value.fits);
    EXPECT_NEAR(placed.rows[0].value.rect.right(), 131, 1e-9);

    // 22 + 28 characters even at 0.8 take 240: the label is cut to half the
    // line and the value to the rest.
    content.rows = {{"Total Counts of region", QString(28, QLatin1Char('9'))}};
    placed = layout(regionCard, content);
    // A character takes 6 × 0.8 = 4.8 here. The label would need 22 × 4.8 = 105.6 and is held to
    // 60, which leaves the other 60 for a value that needs 134.4.
    EXPECT_DOUBLE_EQ(placed.rows[0].label.scale, 0.8);
    EXPECT_FALSE(placed.rows[0].label.fits);
    EXPECT_FALSE(placed.rows[0].value.fits);
    EXPECT_DOUBLE_EQ(placed.rows[0].label.rect.width(), 60) << "half of 120";
    EXPECT_NEAR(placed.rows[0].value.rect.left(), 7 + 60 + 4, 1e-9);

    // A label that fits beside a value cut to the rest stays whole.
    content.rows = {{"Total Counts", QString(28, QLatin1Char('9'))}};
    placed = layout(regionCard, content);
    // The label needs 12 × 4.8 = 57.6, just under half the line, so it isn't cut. The value gets
    // what is left, 62.4, and not a fixed half.
    EXPECT_TRUE(placed.rows[0].label.fits);
    EXPECT_FALSE(placed.rows[0].value.fits);
    EXPECT_NEAR(placed.rows[0].value.rect.width(), 120 - 12 * 6 * 0.8, 1e-9);

    // A short label beside a long value: the label stays whole.
    content.rows = {{"SD", QString(30, QLatin1Char('9'))}};
    placed = layout(regionCard, content);
    EXPECT_TRUE(placed.rows[0].label.fits);
    EXPECT_FALSE(placed.rows[0].value.fits);
    // The label takes 2 × 4.8 = 9.6 and the value gets the other 110.4.
    EXPECT_NEAR(placed.rows[0].value.rect.width(), 120 - 2 * 6 * 0.8, 1e-9);
}

TEST(StatisticsCardLayout, ACollapsedRegionCardCentresItsTitleAndAProjectionCardKeepsItOnTop)
{
    Content content = monospaced(5, 12, {110, 22}, 1);
    content.title = "ROI1 · SUVbw";
    content.rows = suvRows();
    content.collapsed = true;
    Layout placed = layout(regionCard, content);
    // A collapsed card places no rows and doesn't count them as hidden: hiddenRows reports rows
    // that lacked room, not rows folded away.
    EXPECT_TRUE(placed.rows.empty());
    EXPECT_EQ(placed.hiddenRows, 0u);
    EXPECT_DOUBLE_EQ(placed.title.rect.center().y(), 11);
    EXPECT_DOUBLE_EQ(placed.title.rect.left(), 7);

    // The projection card: a 15-point title after the button's 12 points,
    // 11-point rows, everything grown with the font.
    content = monospaced(5, 11, QSizeF(118, 87) * 1.5, 1.5);
    content.title = "ROI1 SUVbw";
    content.rows = suvRows();
    placed = layout(projectionCard, content);
    // With a font scale of 1.5 the top inset of 2 becomes 3, and the left edge is 5 × 1.5 plus 12
    // × 1.5 for the button. The title is 15 × 1.5 = 22.5 high, so the rows start at 3 + 22.5 =
    // 25.5 and follow each other by 11 × 1.5 = 16.5.
    EXPECT_DOUBLE_EQ(placed.title.rect.top(), 3);
    EXPECT_DOUBLE_EQ(placed.title.rect.left(), 7.5 + 18);
    EXPECT_DOUBLE_EQ(placed.title.rect.height(), 22.5);
    ASSERT_EQ(placed.rows.size(), 6u);
    EXPECT_DOUBLE_EQ(placed.rows[0].label.rect.top(), 25.5);
    EXPECT_DOUBLE_EQ(placed.rows[1].label.rect.top(), 25.5 + 16.5);
}
