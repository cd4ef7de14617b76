#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>

// The panes of a window move together by grid slot. These are the spreading
// rules the window and emission bars rely on; the pane camera's zoom, pan and
// location follow the same slots.

std::optional<int> GridRows::slot(Pane pane) const
{
    if (workspace().primaryOwner) {
        for (const auto &[slot, row] : workspace().primaryOwner->rows().assignedPanes())
            if (row.get() == &workspace())
                return slot;
        return std::nullopt;
    }
    const std::vector<Pane> panes = layoutPanes();
    const auto found = std::find(panes.begin(), panes.end(), pane);
    if (found == panes.end())
        return std::nullopt;
    return int(found - panes.begin());
}

std::set<int> Workspace::slotsInUse() const
{
    std::set<int> slots;
    for (const int slot : rows().shownPaneOrder())
        slots.insert(slot);
    for (const int slot : rows().visibleSlots())
        slots.insert(slot);
    return slots;
}

void GridRows::propagateToLinkedPanes(int fromSlot, const PaneAction &action)
{
    const std::int64_t rowLength = std::max<std::int64_t>(1, preset->paneCount() / 2);
    const auto linked = [&](int slot) {
        if (scanOffset())
            return true;
        if (workspace().views().synchronized())
            return !comparing() || slot / rowLength == fromSlot / rowLength;
        return linkedSelection->count(slot) && linkedSelection->count(fromSlot);
    };

    workspace().forEachPaneAt(workspace().slotsInUse(), linked, action);
}

void Workspace::forEachShownPane(const std::vector<int> &slots, const SlotAction &action)
{
    const std::vector<Pane> panes = rows().layoutPanes();
    // A copy keeps every row alive while the actions run.
    const auto assigned = rows().assignedPanes();
    for (const int slot : slots) {
        Workspace *shown = this;
        Pane pane = Pane::axial;
        if (const auto row = assigned.find(slot); row != assigned.end() && row->second && row->second.get() != this) {
            shown = row->second.get();
            pane = shown->focusedPane();
        } else if (slot >= 0 && std::size_t(slot) < panes.size()) {
            pane = panes[std::size_t(slot)];
        } else {
            continue;
        }
        action(slot, *shown, pane);
    }
}

void Workspace::forEachPaneAt(const std::set<int> &slots, const std::function<bool(int slot)> &keep,
                              const GridRows::PaneAction &action)
{
    forEachShownPane(std::vector<int>(slots.begin(), slots.end()), [&](int slot, Workspace &shown, Pane pane) {
        if (shown.referenceSeries() || !shown.volume(pane))
            return;
        if (keep(slot))
            action(shown, pane);
    });
}

void Workspace::applyEmissionRange(ClosedRange range, std::optional<Pane> pane)
{
    const Pane target = pane.value_or(focusedPane());
    lastEmissionPane = target;
    setEmissionRange(range, target, false);
    if (const auto from = rows().slot(target))
        owner().rows().propagateToLinkedPanes(*from, [this, range](Workspace &linked, Pane shown) {
            applyLinkedEmissionRange(linked, shown, range);
        });
}
