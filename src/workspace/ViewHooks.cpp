#include "workspace/Workspace.h"

#include "volume/Volume.h"

// The pane view setters in their simplest form: what loading and the grid
// presets need of them. The pane camera replaces these with its own.

namespace {

// Stores a zoom or pan value under a pane: under the pane itself in an
// export preview (and in its plan), else under the pane's view key, and
// spreads it to the linked panes.
template <typename Value>
void setView(Workspace &workspace, Pane pane, Value value, Published<std::map<Pane, Value>> Workspace::*table,
             Published<std::map<Pane, Value>> BatchPlan::*planTable)
{
    if (workspace.isBatchPreview) {
        (workspace.*table).modify([&](auto &values) { values[pane] = value; });
        if (workspace.batchPlan)
            ((*workspace.batchPlan).*planTable).modify([&](auto &values) { values[pane] = value; });
        return;
    }
    (workspace.*table).modify([&](auto &values) { values[workspace.viewKey(pane)] = value; });
    if (workspace.isObliqueSession)
        return;
    const std::optional<int> from = workspace.slot(pane);
    if (!from)
        return;
    Workspace &primary = workspace.owner();
    // Panes linked by hand follow as they are, projections included;
    // otherwise slices and projections keep their own view.
    const bool byHand = !primary.comparing() && !primary.linkedSelection->empty();
    if (!byHand && workspace.showsProjection(pane))
        return;
    primary.propagateToLinkedPanes(*from, [&](Workspace &target, Pane targetPane) {
        if (!byHand && target.showsProjection(targetPane))
            return;
        const Pane key = target.viewKey(targetPane);
        const auto &values = (target.*table)();
        if (const auto held = values.find(key); held != values.end() && held->second == value)
            return;
        (target.*table).modify([&](auto &entries) { entries[key] = value; });
    });
}

} // namespace

Vec3 Workspace::sliceLocationFor(Pane pane) const
{
    if (synchronized())
        return sliceLocation();
    const auto own = paneLocations->find(pane);
    return own != paneLocations->end() ? own->second : sliceLocation();
}

void Workspace::setZoom(float value, Pane pane)
{
    setView(*this, pane, value, &Workspace::zoom, &BatchPlan::zoom);
}

void Workspace::setPan(Vec2 value, Pane pane)
{
    setView(*this, pane, value, &Workspace::pan, &BatchPlan::pan);
}

void Workspace::broadcastPaneView(Pane pane)
{
    if (showsProjection(pane) || referenceSeries())
        return;
    const std::shared_ptr<Volume> source = volume(pane);
    const std::optional<int> from = slot(pane);
    if (!source || !from)
        return;
    const Vec3 location = sliceLocationFor(pane);
    const Pane key = viewKey(pane);
    const auto storedZoom = zoom->find(key);
    const auto storedPan = pan->find(key);
    const float zoomValue = storedZoom != zoom->end() ? storedZoom->second : 1.0f;
    const Vec2 panValue = storedPan != pan->end() ? storedPan->second : Vec2{};

    owner().propagateToLinkedPanes(*from, [&](Workspace &target, Pane targetPane) {
        if (&target == this || target.showsProjection(targetPane))
            return;
        const std::shared_ptr<Volume> shown = target.volume(targetPane);
        if (!shown)
            return;
        const Vec3 point = source->sharesFrame(*shown) ? location : source->proportionalPoint(location, *shown);
        if (target.synchronized())
            target.sliceLocation.set(point);
        else
            target.paneLocations.modify([&](auto &locations) { locations[targetPane] = point; });
        const Pane targetKey = target.viewKey(targetPane);
        target.zoom.modify([&](auto &values) { values[targetKey] = zoomValue; });
        target.pan.modify([&](auto &values) { values[targetKey] = panValue; });
    });
}

void Workspace::clearPanZoom()
{
    zoom.set({});
    pan.set({});
    if (isBatchPreview && batchPlan) {
        batchPlan->zoom.set({});
        batchPlan->pan.set({});
    }
}
