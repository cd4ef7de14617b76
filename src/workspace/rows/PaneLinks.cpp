/*
 * Keeps marks and links as slot numbers in the rows of the owning workspace, whichever slot
 * workspace a call comes through. slot() turns a pane into that number, linkMarkedPanes turns the
 * marks into a selection and pushes the focused pane's view through the ordinary setters, and
 * propagateToLinkedPanes decides which slots an action reaches. The selection must be stored
 * before the view is pushed, or the setters would not spread it.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

// The user's marks and links between grid slots, and the spreading rule that
// decides which panes follow a change: the window and emission bars and the
// view setters hand it one step per following pane.

namespace {

template <typename Value>
Value entryOr(const std::map<Pane, Value> &table, Pane key, Value fallback)
{
    const auto entry = table.find(key);
    return entry != table.end() ? entry->second : fallback;
}

} // namespace

void GridRows::toggleMark(Pane pane)
{
    Workspace &primary = workspace().owner();
    if (primary.views().synchronized())
        return;
    const auto marked = slot(pane);
    if (!marked)
        return;
    primary.rows().markedPanes.modify([&](auto &marks) {
        if (!marks.erase(*marked))
            marks.insert(*marked);
    });
}

void GridRows::unlinkPanes()
{
    Workspace &primary = workspace().owner();
    primary.rows().linkedSelection.set({});
    primary.rows().markedPanes.set({});
}

void GridRows::linkMarkedPanes()
{
    Workspace &primary = workspace().owner();
    std::set<int> linked;
    for (const int shown : primary.rows().shownPaneOrder())
        if (primary.rows().markedPanes->count(shown))
            linked.insert(shown);
    // A link needs two ends: a single marked slot on screen gives an empty selection, which also
    // ends an earlier link.
    if (linked.size() < 2)
        linked.clear();
    primary.rows().linkedSelection.set(linked);
    if (linked.empty())
        return;

    // The focused pane's view becomes the view of every pane now linked to it.
    Workspace &active = primary.activeWorkspace();
    const Pane pane = active.focusedPane();
    const auto from = active.rows().slot(pane);
    if (!from || !linked.count(*from))
        return;
    const Pane key = active.viewKey(pane);
    const float zoomFactor = entryOr(active.views().zoom(), key, 1.0f);
    const Vec2 shift = entryOr(active.views().pan(), key, Vec2{0, 0});
    const PaneIntensity shownIntensity = active.intensity(pane);

    active.views().setPaneLocation(active.views().sliceLocationFor(pane), pane);
    active.views().setZoom(zoomFactor, pane);
    active.views().setPan(shift, pane);
    if (active.anatomy()) {
        const AnatomicalWindow &window = shownIntensity.anatomicalSetting;
        active.applyCTWindow(pane, window.presetName, window.values.x, window.values.y);
    }
    if (active.nuclear())
        active.applyEmissionRange(shownIntensity.emission, pane);
}

// In a slot workspace the pane is ignored: the slot is the key under which the owner holds this
// very workspace, and none if it is not assigned. In the owner it is the pane's position in
// layoutPanes().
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

void GridRows::propagateToLinkedPanes(int fromSlot, const PaneAction &action)
{
    const std::int64_t rowLength = std::max<std::int64_t>(1, preset->paneCount() / 2);
    // A scan offset joins both rows, so it is tested first. Otherwise synchronised views follow
    // within one row of a comparison: with 8 panes rowLength is 4, and a change in slot 5 reaches
    // slots 4 to 7.
    const auto linked = [&](int slot) {
        if (scanOffset())
            return true;
        if (workspace().views().synchronized())
            return !comparing() || slot / rowLength == fromSlot / rowLength;
        return linkedSelection->count(slot) && linkedSelection->count(fromSlot);
    };

    workspace().forEachPaneAt(workspace().slotsInUse(), linked, action);
}
