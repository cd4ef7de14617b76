/*
 * Checks how GridCells::of turns a GridState and a text visibility flag into the cells to draw.
 * The tests start from quadGrid() or a default state, change a few fields and compare the
 * resulting cells, so nothing carries over from one test to the next. A slot identifies what a
 * cell holds and travels with it when paneOrder changes, whereas numbers and badge rows belong to
 * the position. Rearranging, pane drops and panes per row are asked of the state itself.
 */
#include "grid/GridCells.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The index in this list is the slot that shows the pane, so slot 2 is fused; slots from 4 up have
// no pane of the layout.
const std::vector<Pane> clinical{Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};

// The order lists twelve slots, so tests can pick larger presets without extending it. Each call
// creates a new browserSession, so a drag matches only the state it took the id from, or a copy of
// that state.
GridState quadGrid()
{
    GridState state;
    state.preset = PaneGridPreset::quad();
    state.paneOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    state.layoutPanes = clinical;
    state.browserSession = QUuid::createUuid();
    return state;
}

// Reads the slots back from the cells themselves, to prove that they agree in order with the
// separate cells.slots list.
std::vector<int> slots(const GridCells &cells)
{
    std::vector<int> result;
    for (const GridCell &cell : cells.cells)
        result.push_back(cell.slot);
    return result;
}

} // namespace

TEST(GridCells, VisibleSlotsAndPreset)
{
    struct Case {
        const char *name;
        std::function<void(GridState &)> edit;
        std::vector<int> slots;
        PaneGridPreset preset;
        std::optional<Pane> firstPane;
    };
    // The second case also sets enlargedPane, which shows that a maximised assignment wins over an
    // enlarged pane. The last case asks for nine cells but orders two slots, and gets two cells,
    // not padding.
    const Case cases[] = {
        {"the preset's panes in order", [](GridState &) {}, {0, 1, 2, 3}, PaneGridPreset::quad(), Pane::anatomy},
        {"a maximised assignment alone at 1 × 1",
         [](GridState &s) {
             s.maximizedAssignment = 6;
             s.enlargedPane = Pane::fused;
             s.assignedSlots[6] = true;
         },
         {6}, PaneGridPreset::single(), std::nullopt},
        {"an enlarged pane at its layout slot", [](GridState &s) { s.enlargedPane = Pane::fused; }, {2},
         PaneGridPreset::single(), Pane::fused},
        {"an enlarged pane outside the layout in slot 0", [](GridState &s) { s.enlargedPane = Pane::coronal; }, {0},
         PaneGridPreset::single(), Pane::coronal},
        {"a short order shows what it has",
         [](GridState &s) {
             s.preset = {3, 3, false};
             s.paneOrder = {4, 2};
         },
         {4, 2}, PaneGridPreset{3, 3, false}, std::nullopt},
    };
    for (const Case &c : cases) {
        GridState state = quadGrid();
        c.edit(state);
        const GridCells cells = GridCells::of(state, true);
        EXPECT_EQ(cells.slots, c.slots) << c.name;
        EXPECT_EQ(slots(cells), c.slots) << c.name;
        EXPECT_EQ(cells.preset, c.preset) << c.name;
        // Must be fatal, since front() on an empty vector is undefined behaviour.
        ASSERT_FALSE(cells.cells.empty()) << c.name;
        EXPECT_EQ(cells.cells.front().pane, c.firstPane) << c.name;
    }
}

TEST(GridCells, NumbersBelongToPositions)
{
    GridState state = quadGrid();
    state.preset = {2, 3, false};
    state.paneOrder = {2, 1, 0, 3, 9, 4}; // slots 0 and 2 swapped; slot 9 beyond the layout
    const GridCells cells = GridCells::of(state, true);
    ASSERT_EQ(cells.slots, (std::vector<int>{2, 1, 0, 3, 9, 4}));
    // The number is the index in the order plus one, while the pane comes from the slot: index 0
    // holds slot 2, hence number 1 and the fused pane.
    EXPECT_EQ(cells.cells[0].number, 1); // slot 2 sits first
    EXPECT_EQ(cells.cells[0].pane, Pane::fused);
    EXPECT_EQ(cells.cells[2].number, 3); // slot 0 sits third
    EXPECT_EQ(cells.cells[2].pane, Pane::anatomy);
    EXPECT_EQ(cells.cells[4].number, 5);
    EXPECT_EQ(cells.cells[4].pane, std::nullopt); // the background only, still a drop target
    EXPECT_EQ(cells.cells[4].content, GridCell::Content::empty);
    EXPECT_TRUE(cells.cells[4].swapHandle);

    // A maximised slot missing from the order is numbered slot + 1.
    state.maximizedAssignment = 7;
    // The order has six entries and no slot 7, so there is no position to count from and the
    // number is 7 + 1 = 8.
    EXPECT_EQ(GridCells::of(state, true).cells.front().number, 8);
}

TEST(GridCells, ComparisonBadgesOnTheFirstCellOfEachRow)
{
    GridState state = quadGrid();
    state.preset = {2, 4, false};
    state.comparing = true;
    // Having a key is what makes a slot assigned; the value tells whether it holds anything. Slot
    // 0 is therefore an assigned but empty cell, and slot 4 a filled one.
    state.assignedSlots = {{0, false}, {4, true}};
    const GridCells cells = GridCells::of(state, true);
    ASSERT_EQ(cells.cells.size(), 8u);
    for (const GridCell &cell : cells.cells) {
        // With four columns and the default order, rows begin at slots 0 and 4, giving the
        // zero-based badge rows 0 and 1.
        const std::optional<int> expected =
            cell.slot == 0 ? std::optional(0) : cell.slot == 4 ? std::optional(1) : std::nullopt;
        EXPECT_EQ(cell.badgeRow, expected) << cell.slot;
        // Only the empty row draws its badge over the cell.
        EXPECT_EQ(cell.emptyRowBadge, cell.slot == 0) << cell.slot;
    }
    EXPECT_EQ(cells.cells[0].content, GridCell::Content::assigned);
    EXPECT_EQ(cells.cells[1].content, GridCell::Content::pane);

    // Without a comparison no cell carries a badge.
    state.comparing = false;
    for (const GridCell &cell : GridCells::of(state, true).cells)
        EXPECT_EQ(cell.badgeRow, std::nullopt);
}

TEST(GridCells, DecorationsFollowMarksLinksAndTextVisibility)
{
    GridState state = quadGrid();
    // Slot 1 is marked and slot 3 linked; either is enough for a dashed border, and slot 0, which
    // is neither, stays plain.
    state.markedPanes = {1};
    state.linkedSelection = {3};
    state.comparing = true;
    state.assignedSlots = {{0, false}};
    const GridCells shown = GridCells::of(state, true);
    EXPECT_FALSE(shown.cells[0].dashedBorder);
    EXPECT_TRUE(shown.cells[1].dashedBorder);
    EXPECT_TRUE(shown.cells[3].dashedBorder);
    EXPECT_TRUE(shown.cells[2].swapHandle);
    EXPECT_TRUE(shown.cells[0].emptyRowBadge);

    // Same state with text hidden: marks, links and the empty row are still set, but none of them
    // is drawn.
    const GridCells hidden = GridCells::of(state, false);
    for (const GridCell &cell : hidden.cells) {
        EXPECT_FALSE(cell.dashedBorder);
        EXPECT_FALSE(cell.swapHandle);
        EXPECT_FALSE(cell.emptyRowBadge);
    }
    // The badge still reaches the content.
    EXPECT_EQ(hidden.cells[0].badgeRow, 0);
}

TEST(GridCells, ActiveAssignmentDeselectsThePanesOfTheGrid)
{
    GridState state = quadGrid();
    EXPECT_TRUE(GridCells::of(state, true).cells[1].selectedSlot);
    // Slot 3 becomes the active assignment, so slot 1, an ordinary pane that was selected before,
    // must lose its selection.
    state.activeAssignment = 3;
    state.assignedSlots[3] = true;
    EXPECT_FALSE(GridCells::of(state, true).cells[1].selectedSlot);
}

TEST(GridCells, ObliqueSessionCellsAreFusionTargetsWithoutDecorations)
{
    GridState state = quadGrid();
    state.isObliqueSession = true;
    state.preset = {1, 3, false};
    state.layoutPanes = {Pane::sagittal, Pane::axial, Pane::coronal};
    // Marks, a comparison and an active assignment are all set, so the loop shows that the oblique
    // session overrides them.
    state.markedPanes = {0, 1, 2};
    state.comparing = true;
    state.activeAssignment = 1;
    for (const GridCell &cell : GridCells::of(state, true).cells) {
        EXPECT_TRUE(cell.obliqueTarget);
        EXPECT_TRUE(cell.selectedSlot);
        EXPECT_FALSE(cell.dashedBorder);
        EXPECT_FALSE(cell.swapHandle);
        EXPECT_FALSE(cell.emptyRowBadge);
        EXPECT_EQ(cell.badgeRow, std::nullopt);
    }
}

TEST(GridCells, RearrangingAndPaneDrops)
{
    const GridState base = quadGrid();
    EXPECT_TRUE(base.canRearrangePanes());
    // A drag carries the session of its grid and the slot it came from; this one is accepted on
    // slot 3, so each refusal below is due to what its case changes.
    const PaneDrag drag{base.browserSession, 1};
    EXPECT_TRUE(base.canDropPane(drag, 3));

    struct Case {
        const char *name;
        std::function<void(GridState &)> edit;
        PaneDrag drag;
        int target;
    };
    // The quad preset shows slots 0 to 3, so 5 fails as a target and 7 as a source.
    const Case refused[] = {
        {"its own cell", [](GridState &) {}, drag, 1},
        {"another grid's pane", [](GridState &) {}, PaneDrag{QUuid::createUuid(), 1}, 3},
        {"a slot not shown", [](GridState &) {}, drag, 5},
        {"a dragged slot not shown", [](GridState &) {}, PaneDrag{base.browserSession, 7}, 3},
        {"one pane", [](GridState &s) { s.preset = PaneGridPreset::single(); }, drag, 0},
        {"an enlarged pane", [](GridState &s) { s.enlargedPane = Pane::fused; }, drag, 3},
        {"a maximised assignment", [](GridState &s) { s.maximizedAssignment = 3; }, drag, 3},
        {"an oblique session", [](GridState &s) { s.isObliqueSession = true; }, drag, 3},
    };
    for (const Case &c : refused) {
        // Copying base keeps its browserSession. A fresh quadGrid() would have another id and
        // refuse every drag, whatever the edit did.
        GridState state = base;
        c.edit(state);
        EXPECT_FALSE(state.canDropPane(c.drag, c.target)) << c.name;
    }
    // Reuses the edits above by looking them up by name, so the strings must match exactly. If one
    // didn't, the state would stay rearrangeable and the check would fail.
    for (const char *name : {"one pane", "an enlarged pane"}) {
        GridState state = base;
        for (const Case &c : refused)
            if (std::string(c.name) == name)
                c.edit(state);
        EXPECT_FALSE(state.canRearrangePanes()) << name;
        for (const GridCell &cell : GridCells::of(state, true).cells)
            EXPECT_FALSE(cell.swapHandle) << name;
    }
}

TEST(GridCells, PanesPerRowIsNeverZero)
{
    GridState state;
    // The result isn't simply the preset's second number: {2, 2, true} gives 1 and {3, 3, false}
    // gives 4. A preset with a zero first number still gives 1.
    for (const auto &[preset, expected] : std::vector<std::pair<PaneGridPreset, int>>{
             {PaneGridPreset::single(), 1}, {{2, 4, false}, 4}, {{2, 2, true}, 1}, {{0, 3, false}, 1}, {{3, 3, false}, 4}}) {
        state.preset = preset;
        EXPECT_EQ(state.panesPerRow(), expected) << preset.label().toStdString();
    }
}
