#include "workspace/Workspace.h"

#include "volume/Volume.h"

// The setters of a pane's slice location, zoom and pan. Each setter stores its
// value first, then hands one step per following pane to the rows'
// propagateToLinkedPanes, which decides who follows; the steps never spread
// further themselves.

namespace {

template <typename Value>
using ViewTable = Published<std::map<Pane, Value>> PaneViews::*;
template <typename Value>
using PlanTable = Published<std::map<Pane, Value>> BatchPlan::*;

template <typename Value>
void storeEntry(Published<std::map<Pane, Value>> &table, Pane key, Value value)
{
    table.modify([&](auto &entries) { entries[key] = value; });
}

template <typename Value>
bool holds(const std::map<Pane, Value> &table, Pane key, Value value)
{
    const auto entry = table.find(key);
    return entry != table.end() && entry->second == value;
}

// Zoom and pan share one rule. Panes that follow store the value under their
// own view key; a pane that already shows it is not written again, so it does
// not redraw.
template <typename Value>
void setViewEntry(Workspace &source, Pane pane, Value value, ViewTable<Value> table, PlanTable<Value> planTable)
{
    // An export preview frames its pane for the plan alone.
    if (source.tabs().isBatchPreview) {
        storeEntry(source.views().*table, pane, value);
        if (source.tabs().batchPlan)
            storeEntry((*source.tabs().batchPlan).*planTable, pane, value);
        return;
    }
    storeEntry(source.views().*table, source.viewKey(pane), value);
    if (source.tabs().isObliqueSession)
        return;

    // Explicit links carry the change into projections too; otherwise a
    // projection keeps its own framing and a zoom inside it stays there.
    Workspace &primary = source.owner();
    const bool forced = !primary.rows().comparing() && !primary.rows().linkedSelection->empty();
    if (!forced && source.views().showsProjection(pane))
        return;
    const auto from = source.rows().slot(pane);
    if (!from)
        return;
    primary.rows().propagateToLinkedPanes(*from, [&](Workspace &target, Pane targetPane) {
        if (!forced && target.views().showsProjection(targetPane))
            return;
        const Pane key = target.viewKey(targetPane);
        if (!holds((target.views().*table)(), key, value))
            storeEntry(target.views().*table, key, value);
    });
}

// An export preview keeps the plan's slices under the location.
void moveExportSlices(BatchPlan &plan, Vec3 location)
{
    if (location.isFinite())
        plan.syncSlices(location);
}

} // namespace

void PaneViews::setPaneLocation(Vec3 location, Pane pane)
{
    if (workspace().tabs().isBatchPreview && workspace().tabs().batchPlan)
        moveExportSlices(*workspace().tabs().batchPlan, location);

    Workspace &primary = workspace().owner();
    const bool primaryComparing = primary.rows().comparing();
    const std::shared_ptr<Volume> shown = workspace().volume(pane);
    if (synchronized()) {
        sliceLocation.set(location);
    } else {
        // The first move of an unlinked pane leaves the crosshair where the
        // pane was, so the other panes keep a cursor to show.
        if (!primaryComparing && !primary.views().sharedCursor() && shown)
            workspace().updateSharedCursor(*shown, sliceLocationFor(pane));
        paneLocations.modify([&](auto &locations) { locations[pane] = location; });
    }

    if (!shown)
        return;
    if (synchronized() && !primaryComparing)
        workspace().updateSharedCursor(*shown, location);
    const auto from = workspace().rows().slot(pane);
    if (!from)
        return;
    primary.rows().propagateToLinkedPanes(*from, [&](Workspace &target, Pane targetPane) {
        applyLinkedLocation(target, targetPane, workspace(), pane, *shown, location, primaryComparing);
    });
}

void PaneViews::setZoom(float zoomFactor, Pane pane)
{
    setViewEntry(workspace(), pane, zoomFactor, &PaneViews::zoom, &BatchPlan::zoom);
}

void PaneViews::setPan(Vec2 shift, Pane pane)
{
    setViewEntry(workspace(), pane, shift, &PaneViews::pan, &BatchPlan::pan);
}

Vec3 PaneViews::cursorLocation(Pane pane) const
{
    const Workspace &primary = workspace().owner();
    if (!workspace().showsDetectorView() && !primary.rows().comparing() && primary.views().sharedCursor())
        return primary.views().sharedCursor()->point;
    return sliceLocationFor(pane);
}
