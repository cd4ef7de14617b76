/*
 * Moves focus between panes, decides which plane a pane shows and shares the patient crosshair. A
 * focus change drops the active row assignment and then runs didFocus, while focusReporter builds
 * a callback that marks a slot active. Cursor updates are stored in the owner workspace.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>

void Workspace::focus(Pane pane)
{
    focusedPane.set(pane);
}

void Workspace::focusChanged()
{
    if (rows().activeAssignment())
        rows().activeAssignment.set(std::nullopt);
    if (didFocus)
        didFocus();
}

std::function<void()> Workspace::focusReporter(Workspace &workspace, int slot)
{
    // The QPointer turns null when the workspace is destroyed, so a late call does nothing; a slot
    // already active is not set again.
    return [workspace = QPointer<Workspace>(&workspace), slot] {
        if (workspace && workspace->rows().activeAssignment() != slot)
            workspace->rows().activeAssignment.set(slot);
    };
}

bool Workspace::showsDetectorView() const
{
    return !referenceSeries() && nuclear() && nuclear()->detectorView.has_value();
}

Pane Workspace::plane(Pane pane) const
{
    if (showsDetectorView())
        return Pane::axial;
    if (views().showsProjection(pane))
        return Pane::mip;
    const auto entry = views().mprPlanes->find(pane);
    switch (pane) {
    case Pane::anatomy:
    case Pane::emission:
    case Pane::fused:
    case Pane::mip:
        // While synchronized, these four panes ignore their own mprPlanes entry; otherwise the
        // entry wins and the clinical plane is the fallback.
        if (views().synchronized())
            return views().clinicalPlane();
        return entry != views().mprPlanes->end() ? entry->second : views().clinicalPlane();
    case Pane::axial:
    case Pane::sagittal:
    case Pane::coronal:
        break;
    }
    return entry != views().mprPlanes->end() ? entry->second : pane;
}

void Workspace::updateSharedCursor(const Volume &volume, Vec3 point)
{
    // A volume without a frame is identified by its own id in upper case.
    const QString frame =
        volume.frame.isEmpty() ? volume.id.toString(QUuid::WithoutBraces).toUpper() : volume.frame;
    Workspace &windowOwner = owner();
    const std::optional<PatientCursor> &current = windowOwner.views().sharedCursor();
    if (current && current->point == point && current->sourceFrame == frame)
        return;
    windowOwner.views().sharedCursor.set(PatientCursor{point, frame});
    // Rows draw the owner's crosshair, so they redraw too.
    for (const int slot : windowOwner.rows().visibleSlots())
        if (const auto row = windowOwner.rows().assignedPanes->find(slot);
            row != windowOwner.rows().assignedPanes->end() && row->second)
            row->second->announceChange(Aspect::view);
}
