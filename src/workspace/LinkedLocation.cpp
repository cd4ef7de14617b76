#include "workspace/Workspace.h"

#include "volume/Volume.h"

// Moving locations between panes: the step a location change hands to each
// linked pane, the crosshair move of clicks and snaps, and the re-centring of
// the oblique planes. These carry a point in the plainest way (unchanged on a
// shared frame of reference, proportionally between the boxes otherwise) and
// never write a location a workspace already holds.

namespace {

void storeLocation(Workspace &workspace, Pane pane, Vec3 point)
{
    if (workspace.synchronized()) {
        if (workspace.sliceLocation() != point)
            workspace.sliceLocation.set(point);
        return;
    }
    const auto entry = workspace.paneLocations->find(pane);
    if (entry != workspace.paneLocations->end() && entry->second == point)
        return;
    workspace.paneLocations.modify([&](auto &locations) { locations[pane] = point; });
}

} // namespace

void Workspace::applyLinkedLocation(Workspace &target, Pane targetPane, Workspace &source, Pane sourcePane,
                                    const Volume &sourceVolume, Vec3 point, bool comparing)
{
    Q_UNUSED(comparing);
    if (&target == &source && targetPane == sourcePane)
        return;
    const std::shared_ptr<Volume> shown = target.volume(targetPane);
    if (!shown)
        return;
    const Vec3 carried = sourceVolume.sharesFrame(*shown) ? point : sourceVolume.proportionalPoint(point, *shown);
    storeLocation(target, targetPane, carried);
}

void Workspace::propagateSliceLocation(Vec3 point, Pane pane)
{
    Workspace &primary = owner();
    if (primary.comparing()) {
        setPaneLocation(point, pane);
        return;
    }
    if (const std::shared_ptr<Volume> shown = volume(pane))
        updateSharedCursor(*shown, point);
    storeLocation(*this, pane, point);
    primary.forEachPaneAt(primary.slotsInUse(), [](int) { return true; },
                          [point](Workspace &shown, Pane shownPane) { storeLocation(shown, shownPane, point); });
}

void Workspace::recenterObliquePanes()
{
    if (!isObliqueSession)
        return;
    const std::optional<PatientCursor> &cursor = owner().sharedCursor();
    if (!cursor)
        return;
    const Vec3 point = cursor->point;
    if (synchronized()) {
        storeLocation(*this, Pane::axial, point);
        return;
    }
    // One publication for the three planes.
    std::map<Pane, Vec3> locations = paneLocations();
    for (const Pane plane : obliquePanes)
        locations[plane] = point;
    if (locations != paneLocations())
        paneLocations.set(std::move(locations));
}
