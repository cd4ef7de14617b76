/*
 * Checks the state behind the layout picker: the row and column steppers, the two collapsible
 * sections, the hovered row and the rules for which tile, layout row or button is accented or
 * enabled. The state object holds only what the open picker changes; the grid in use is passed to
 * each query as a Grid of preset, layout, comparing and enlarged. That split lets the tests pair
 * any picker state with any grid without a workspace.
 */
#include "app/LayoutPickerState.h"

#include "base/RawValue.h"

#include <gtest/gtest.h>

namespace {

using Grid = LayoutPickerState::Grid;

// Hovering is reported by row title while accents are asked for by layout, so these strings have
// to equal the titles the picker gives to the clinical and MPR rows.
const QString clinicalTitle = QStringLiteral("CT / PET / Fusion / MIP");
const QString mprTitle = QStringLiteral("Axial / Sagittal / Coronal / MIP");

} // namespace

TEST(LayoutPickerState, InitialSteppersAndSections)
{
    // The 3 × 3 grid passed in is ignored here: outside the custom-only mode the steppers start at
    // 2 × 4.
    const LayoutPickerState plain(false, false, {3, 3, false});
    EXPECT_FALSE(plain.comparing());
    EXPECT_FALSE(plain.custom());
    EXPECT_EQ(plain.rows(), 2);
    EXPECT_EQ(plain.columns(), 4);

    // Opened for a comparison: the section and its custom editor open, at
    // 2 × 4 (8 panes), so a comparison can be applied at once.
    const LayoutPickerState comparison(true, false, {3, 3, false});
    EXPECT_TRUE(comparison.comparing());
    EXPECT_TRUE(comparison.custom());
    EXPECT_EQ(comparison.rows(), 2);
    EXPECT_EQ(comparison.columns(), 4);
    EXPECT_TRUE(comparison.canApplyComparison());

    // The custom grid alone starts at the workspace's grid.
    const LayoutPickerState customOnly(false, true, {3, 2, false});
    EXPECT_TRUE(customOnly.customGridOnly());
    EXPECT_EQ(customOnly.rows(), 3);
    EXPECT_EQ(customOnly.columns(), 2);
    const LayoutPickerState split(false, true, {2, 2, true});
    // The steppers can only describe rows and columns, so the split flag of the starting grid is
    // dropped.
    EXPECT_EQ(split.customPreset(), (PaneGridPreset{2, 2, false}));
    // A grid beyond the steppers' range starts inside it.
    const LayoutPickerState odd(false, true, {0, 40, false});
    EXPECT_EQ(odd.rows(), 1);
    EXPECT_EQ(odd.columns(), 12);
}

TEST(LayoutPickerState, ApplyButtonsFollowThePaneCount)
{
    struct Case {
        int rows;
        int columns;
        bool layout;
        bool comparison;
    };
    // A layout may have up to 12 panes. A comparison needs an even number as well, so 3 × 3 passes
    // only the first test and 2 × 7 fails both.
    const Case cases[] = {
        {1, 1, true, false}, // odd
        {3, 5, false, false}, // 15 panes
        {2, 6, true, true},
        {3, 3, true, false}, // 9, odd
        {1, 12, true, true},
        {12, 12, false, false},
        {2, 7, false, false}, // 14, even but too many
    };
    for (const Case &c : cases) {
        LayoutPickerState state(true, false, PaneGridPreset::quad());
        state.setRows(c.rows);
        state.setColumns(c.columns);
        EXPECT_EQ(state.canApplyLayout(), c.layout) << c.rows << "x" << c.columns;
        EXPECT_EQ(state.canApplyComparison(), c.comparison) << c.rows << "x" << c.columns;
    }
}

TEST(LayoutPickerState, SteppersStayWithinOneToTwelve)
{
    LayoutPickerState state(false, false, PaneGridPreset::quad());
    state.setRows(0);
    state.setColumns(13);
    EXPECT_EQ(state.rows(), 1);
    EXPECT_EQ(state.columns(), 12);
    // Written as a subtraction because 2147483648 does not fit an int. The lowest int shows that
    // clamping does no arithmetic that could overflow.
    state.setRows(-2147483647 - 1);
    EXPECT_EQ(state.rows(), 1);
}

TEST(LayoutPickerState, CurrentTile)
{
    const PaneGridPreset threeByThree{3, 3, false};
    EXPECT_TRUE(LayoutPickerState::isCurrentTile(threeByThree, {threeByThree, GridLayout::clinical, false, false}));
    EXPECT_FALSE(LayoutPickerState::isCurrentTile(PaneGridPreset::quad(),
                                                  {threeByThree, GridLayout::clinical, false, false}));
    // Comparing: no tile is current.
    for (const PaneGridPreset &tile : PaneGridPreset::all())
        EXPECT_FALSE(LayoutPickerState::isCurrentTile(tile, {threeByThree, GridLayout::clinical, true, false}));
    // Enlarged (also while comparing): only 1×1.
    for (const bool comparing : {false, true})
        for (const PaneGridPreset &tile : PaneGridPreset::all())
            EXPECT_EQ(LayoutPickerState::isCurrentTile(tile, {threeByThree, GridLayout::clinical, comparing, true}),
                      tile == PaneGridPreset::single());
    // The split grid and the plain 2 × 2 are different tiles.
    EXPECT_FALSE(LayoutPickerState::isCurrentTile({2, 2, true}, {PaneGridPreset::quad(), GridLayout::clinical,
                                                                   false, false}));
}

TEST(LayoutPickerState, CurrentLayoutRowOnlyAtTwoByTwo)
{
    const Grid quadMpr{PaneGridPreset::quad(), GridLayout::mpr, false, false};
    EXPECT_TRUE(LayoutPickerState::isCurrentLayout(GridLayout::mpr, quadMpr));
    EXPECT_FALSE(LayoutPickerState::isCurrentLayout(GridLayout::clinical, quadMpr));
    // Each grid departs from the plain 2 × 2 in one respect: its size, the split, comparing or
    // being enlarged. Any one of them is enough to leave all layout rows unmarked.
    for (const Grid &grid : {Grid{{2, 3, false}, GridLayout::mpr, false, false},
                             Grid{{2, 2, true}, GridLayout::mpr, false, false},
                             Grid{PaneGridPreset::quad(), GridLayout::mpr, true, false},
                             Grid{PaneGridPreset::quad(), GridLayout::mpr, false, true}})
        for (const GridLayout layout : allCases<GridLayout>())
            EXPECT_FALSE(LayoutPickerState::isCurrentLayout(layout, grid));
}

TEST(LayoutPickerState, ComparativeAccentWhileComparingOrOpen)
{
    LayoutPickerState state(false, false, PaneGridPreset::quad());
    const Grid plain{};
    Grid comparing{};
    comparing.comparing = true;
    EXPECT_FALSE(state.comparativeAccented(plain));
    EXPECT_TRUE(state.comparativeAccented(comparing)) << "accented even with the section collapsed";
    state.toggleComparing();
    EXPECT_TRUE(state.comparativeAccented(plain));
    state.toggleCustom();
    EXPECT_TRUE(state.custom());
    // The custom editor is still open at this point, yet closing the comparison section alone
    // removes the accent.
    state.toggleComparing();
    EXPECT_FALSE(state.comparativeAccented(plain));
}

TEST(LayoutPickerState, LeavingARowKeepsTheRowEnteredNext)
{
    LayoutPickerState state(false, false, PaneGridPreset::quad());
    // No layout row is current on a 3 × 3 grid, so the accents checked against it come from
    // hovering alone.
    const Grid other{{3, 3, false}, GridLayout::clinical, false, false};
    state.enterOption(clinicalTitle);
    EXPECT_TRUE(state.layoutRowAccented(GridLayout::clinical, other));
    state.enterOption(mprTitle);
    // A leave clears the hover only if it names the row still hovered. Clearing it regardless
    // would wipe out the row just entered.
    state.leaveOption(clinicalTitle); // arrives after the next row's enter
    EXPECT_EQ(state.hoveredOption(), mprTitle);
    EXPECT_TRUE(state.layoutRowAccented(GridLayout::mpr, other));
    EXPECT_FALSE(state.layoutRowAccented(GridLayout::clinical, other));
    state.leaveOption(mprTitle);
    EXPECT_EQ(state.hoveredOption(), std::nullopt);
    EXPECT_FALSE(state.layoutRowAccented(GridLayout::mpr, other));
    // The current row is accented without the pointer.
    EXPECT_TRUE(state.layoutRowAccented(GridLayout::clinical, Grid{}));
}

TEST(LayoutPickerState, QuickComparisons)
{
    const auto &presets = LayoutPickerState::quickComparisons();
    // Labels read rows first, and the order of the presets is part of the check. All four have 6
    // or 8 panes, so each meets the even, at most 12 rule for comparisons.
    EXPECT_EQ(presets[0].label(), QString::fromUtf8("2\u00d74"));
    EXPECT_EQ(presets[1].label(), QString::fromUtf8("2\u00d73"));
    EXPECT_EQ(presets[2].label(), QString::fromUtf8("3\u00d72"));
    EXPECT_EQ(presets[3].label(), QString::fromUtf8("4\u00d72"));
}
