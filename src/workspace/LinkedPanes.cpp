/*
 * Resolves grid slots to the workspace and pane each one shows, and runs an action on them. The
 * slots in use pass through one resolver, which a narrower visit filters down to panes with a
 * volume and no reference series. An emission range is set on its own pane first, then handed to
 * the panes that the owner's rows name as linked.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>

// The panes of a window by grid slot: visiting the panes in view, and the
// emission bar, which spreads its range by the rows' rule of who follows.

std::set<int> Workspace::slotsInUse() const
{
    std::set<int> slots;
    for (const int slot : rows().shownPaneOrder())
        slots.insert(slot);
    for (const int slot : rows().visibleSlots())
        slots.insert(slot);
    return slots;
}

void Workspace::forEachShownPane(const std::vector<int> &slots, const SlotAction &action)
{
    const std::vector<Pane> panes = rows().layoutPanes();
    // A copy keeps every row alive while the actions run.
    const auto assigned = rows().assignedPanes();
    for (const int slot : slots) {
        Workspace *workspace = this;
        Pane pane = Pane::axial;
        // Another workspace's row wins over the layout and brings its own focused pane; a slot
        // assigned to this workspace falls through to the layout. With two layout panes, an
        // unassigned slot 5 is skipped.
        if (const auto row = assigned.find(slot); row != assigned.end() && row->second && row->second.get() != this) {
            workspace = row->second.get();
            pane = workspace->focusedPane();
        } else if (slot >= 0 && std::size_t(slot) < panes.size()) {
            pane = panes[std::size_t(slot)];
        } else {
            continue;
        }
        action(slot, *workspace, pane);
    }
}

void Workspace::forEachPaneAt(const std::set<int> &slots, const std::function<bool(int slot)> &keep,
                              const GridRows::PaneAction &action)
{
    forEachShownPane(std::vector<int>(slots.begin(), slots.end()), [&](int slot, Workspace &workspace, Pane pane) {
        if (workspace.referenceSeries() || !workspace.volume(pane))
            return;
        if (keep(slot))
            action(workspace, pane);
    });
}

void Workspace::applyEmissionRange(ClosedRange range, std::optional<Pane> pane)
{
    const Pane target = pane.value_or(focusedPane());
    lastEmissionPane = target;
    setEmissionRange(range, target, false);
    // A pane without a slot still takes the range, but passes it to no one.
    if (const auto from = rows().slot(target))
        owner().rows().propagateToLinkedPanes(*from, [this, range](Workspace &linked, Pane shown) {
            applyLinkedEmissionRange(linked, shown, range);
        });
}

void Workspace::forEachVisiblePane(const GridRows::PaneAction &action)
{
    forEachPaneAt(slotsInUse(), [](int) { return true; }, action);
}
