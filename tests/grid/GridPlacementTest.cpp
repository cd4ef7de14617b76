/*
 * Checks how a grid preset, a cell index and a bounds rectangle turn into cell rectangles, with a
 * gap of one pixel throughout. A table of exact rectangles pins the order and the arithmetic of
 * the cells. Two sweeps over the presets of PaneGridPreset::all() then test what must hold for
 * each of them: sizes are not negative, cells do not overlap, and the space between them is one
 * pixel wide.
 */
#include "grid/GridPlacement.h"

#include <gtest/gtest.h>


namespace {

const PaneGridPreset quad{2, 2, false};
const PaneGridPreset splitLeft{2, 2, true};

struct PlacementCase {
    const char *name;
    PaneGridPreset preset;
    int index;
    QRect bounds;
    QRect expected;
};

} // namespace

TEST(GridPlacement, PlacesCellsByThePresetRule)
{
    // In the first case the gap leaves 1001 - 1 = 1000 pixels for two columns of 500, so the
    // second starts at 500 + 1 = 501; the rows give 300 and 301 the same way. In the last case
    // three columns need two gaps in a width of 1, so the cells get width 0 and the third starts
    // at x 2, outside the bounds.
    const PlacementCase cases[] = {
        {"quad, last cell", quad, 3, {0, 0, 1001, 601}, {501, 301, 500, 300}},
        {"split left, lower left", splitLeft, 1, {0, 0, 1001, 601}, {0, 301, 500, 300}},
        {"split left, full-height right", splitLeft, 2, {0, 0, 1001, 601}, {501, 0, 500, 601}},
        {"origin is kept", quad, 0, {10, 20, 1001, 601}, {10, 20, 500, 300}},
        {"single takes everything", PaneGridPreset::single(), 0, {0, 0, 37, 41}, {0, 0, 37, 41}},
        {"narrower than the gap", PaneGridPreset{1, 3, false}, 2, {0, 0, 1, 10}, {2, 0, 0, 10}},
    };
    for (const PlacementCase &c : cases)
        EXPECT_EQ(GridPlacement::cellRect(c.preset, c.index, c.bounds, 1), c.expected) << c.name;
}

TEST(GridPlacement, UnofferedSizeIsTenByTen)
{
    // Width and height fall back to 10 separately, so an offered width of 300 is kept beside a
    // missing height.
    EXPECT_EQ(GridPlacement::sizeThatFits(std::nullopt, std::nullopt), QSize(10, 10));
    EXPECT_EQ(GridPlacement::sizeThatFits(300, std::nullopt), QSize(300, 10));
}

TEST(GridPlacement, BoundsSmallerThanTheGapsGiveEmptyCellsNeverNegativeOnes)
{
    for (const PaneGridPreset &preset : PaneGridPreset::all())
        for (int index = 0; index < preset.paneCount(); ++index) {
            const QRect cell = GridPlacement::cellRect(preset, index, {0, 0, 2, 1}, 1);
            EXPECT_GE(cell.width(), 0) << preset.label().toStdString();
            EXPECT_GE(cell.height(), 0) << preset.label().toStdString();
        }
}

// Rounding edges, not sizes: whatever the fraction, cells never overlap,
// cover every pixel of the bounds except the one-pixel dividers, and a
// divider is never wider than one pixel.
TEST(GridPlacement, RoundedCellsLeaveOnePixelDividersAndCoverTheBounds)
{
    for (const PaneGridPreset &preset : PaneGridPreset::all())
        for (int size = 600; size <= 620; ++size) {
            // The height is 7 less than the width, so the axes round differently in one pass: at
            // 600 two columns share 599 pixels, 299.5 each, while two rows share 592, 296 each.
            const QRect bounds(0, 0, size, size - 7);
            std::vector<int> columnCover(std::size_t(bounds.width()), 0);
            std::vector<int> rowCover(std::size_t(bounds.height()), 0);
            for (int index = 0; index < preset.paneCount(); ++index) {
                const QRect cell = GridPlacement::cellRect(preset, index, bounds, 1);
                ASSERT_TRUE(bounds.contains(cell)) << preset.label().toStdString() << " " << size;
                // The first row's cells span the columns, the first column's the rows.
                if (cell.top() == 0)
                    for (int x = cell.left(); x <= cell.right(); ++x)
                        ++columnCover[std::size_t(x)];
                if (cell.left() == 0)
                    for (int y = cell.top(); y <= cell.bottom(); ++y)
                        ++rowCover[std::size_t(y)];
            }
            // An uncovered pixel must have a covered one on both sides, which rules out gaps at
            // the ends of the axis and gaps two pixels wide. Counting uncovered pixels therefore
            // counts dividers.
            const auto checkAxis = [&](const std::vector<int> &cover, std::int64_t cells, const char *axis) {
                int gaps = 0;
                for (std::size_t i = 0; i < cover.size(); ++i) {
                    EXPECT_LE(cover[i], 1) << axis << " overlap at " << i;
                    if (cover[i] == 0) {
                        ++gaps;
                        EXPECT_TRUE(i > 0 && i + 1 < cover.size() && cover[i - 1] == 1 && cover[i + 1] == 1)
                            << preset.label().toStdString() << " " << size << " " << axis << " gap at " << i;
                    }
                }
                EXPECT_EQ(gaps, cells - 1) << preset.label().toStdString() << " " << size << " " << axis;
            };
            // A split-left preset shows two columns, the stacked cells and the full-height one, so
            // one divider is expected across x.
            checkAxis(columnCover, preset.splitLeft ? 2 : preset.columns, "x");
            checkAxis(rowCover, preset.rows, "y");
        }
}
