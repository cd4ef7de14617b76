/*
 * Derives the visible grid from a GridState. The slots to show are picked first, then each gets a
 * cell with its pane, number, content and decorations. A maximised assignment wins over an
 * enlarged pane, and either reduces the grid to one cell; otherwise the front part of the pane
 * order is shown. The same shown order decides which pane drops are allowed.
 */
#include "grid/GridCells.h"

#include <algorithm>

std::vector<int> GridState::shownPaneOrder() const
{
    // Raised to 0 before the cast to an unsigned type, where a negative count would turn huge.
    const std::int64_t count = std::max<std::int64_t>(preset.paneCount(), 0);
    const auto shown = std::min<std::size_t>(paneOrder.size(), std::size_t(count));
    return {paneOrder.begin(), paneOrder.begin() + std::ptrdiff_t(shown)};
}

bool GridState::canRearrangePanes() const
{
    return !isObliqueSession && preset.paneCount() > 1 && !enlargedPane && !maximizedAssignment;
}

int GridState::panesPerRow() const
{
    const std::int64_t count = preset.paneCount();
    // Four panes give 2. The floor of 1 lets badgeRow() divide by the result.
    return count < 2 ? 1 : int(std::min<std::int64_t>(count / 2, 1 << 20));
}

bool GridState::canDropPane(const PaneDrag &drag, int slot) const
{
    if (!canRearrangePanes() || drag.session != browserSession || drag.paneID == slot)
        return false;
    const std::vector<int> shown = shownPaneOrder();
    const auto isShown = [&](std::int64_t value) {
        return std::find(shown.begin(), shown.end(), value) != shown.end();
    };
    return isShown(drag.paneID) && isShown(slot);
}

namespace {

// The enlarged pane is carried along so its cell shows it even when the layout lacks it and the
// slot falls back to 0.
struct Visible {
    std::vector<int> slots;
    PaneGridPreset preset;
    std::optional<Pane> enlarged;
};

Visible visibleSlots(const GridState &state)
{
    if (state.maximizedAssignment)
        return {{*state.maximizedAssignment}, PaneGridPreset::single(), std::nullopt};
    if (state.enlargedPane) {
        const auto &panes = state.layoutPanes;
        const auto found = std::find(panes.begin(), panes.end(), *state.enlargedPane);
        const int slot = found == panes.end() ? 0 : int(found - panes.begin());
        return {{slot}, PaneGridPreset::single(), state.enlargedPane};
    }
    return {state.shownPaneOrder(), state.preset, std::nullopt};
}

// Numbers belong to positions in the whole order, so swapped panes swap them.
int number(const GridState &state, int slot)
{
    // With the order {2, 0, 1}, slot 2 is number 1 and slot 0 is number 2.
    const auto found = std::find(state.paneOrder.begin(), state.paneOrder.end(), slot);
    if (found != state.paneOrder.end())
        return int(found - state.paneOrder.begin()) + 1;
    return slot + 1;
}

// The first cell of comparison row 0 (current) or row 1 (prior).
std::optional<int> badgeRow(const GridState &state, int slot)
{
    if (!state.comparing || slot < 0)
        return std::nullopt;
    const int perRow = state.panesPerRow();
    // Four panes give rows of 2: slot 0 is row 0, slot 2 is row 1, slots 1 and 3 do not start a
    // row.
    if (slot % perRow != 0 || slot / perRow > 1)
        return std::nullopt;
    return slot / perRow;
}

} // namespace

GridCells GridCells::of(const GridState &state, bool textVisible)
{
    Visible visible = visibleSlots(state);
    GridCells result{visible.slots, visible.preset, {}};
    const bool rearranging = state.canRearrangePanes();
    for (const int slot : visible.slots) {
        GridCell cell;
        cell.slot = slot;
        if (visible.enlarged)
            cell.pane = visible.enlarged;
        else if (slot >= 0 && std::size_t(slot) < state.layoutPanes.size())
            cell.pane = state.layoutPanes[std::size_t(slot)];
        cell.number = number(state, slot);
        // Leaves the loop body early, so assignments and marks are not looked at and selectedSlot
        // stays true.
        if (state.isObliqueSession && cell.pane) {
            cell.content = GridCell::Content::pane;
            cell.obliqueTarget = true;
            result.cells.push_back(cell);
            continue;
        }
        const auto assigned = state.assignedSlots.find(slot);
        if (assigned != state.assignedSlots.end())
            cell.content = GridCell::Content::assigned;
        else if (cell.pane)
            cell.content = GridCell::Content::pane;
        cell.selectedSlot = !state.activeAssignment;
        cell.badgeRow = badgeRow(state, slot);
        // Needs an assigned slot whose workspace shows nothing; an unassigned slot gets no such
        // badge.
        cell.emptyRowBadge = textVisible && cell.badgeRow && assigned != state.assignedSlots.end() && !assigned->second;
        cell.dashedBorder = textVisible && (state.markedPanes.count(slot) || state.linkedSelection.count(slot));
        cell.swapHandle = textVisible && rearranging;
        result.cells.push_back(cell);
    }
    return result;
}
