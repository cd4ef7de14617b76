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

std::function<void()> Workspace::focusReporter(Workspace &owner, int slot)
{
    return [owner = QPointer<Workspace>(&owner), slot] {
        if (owner && owner->rows().activeAssignment() != slot)
            owner->rows().activeAssignment.set(slot);
    };
}

std::vector<Pane> GridRows::layoutPanes() const
{
    if (workspace().tabs().isObliqueSession)
        return {Workspace::obliquePanes.begin(), Workspace::obliquePanes.end()};
    if (gridLayout() == GridLayout::mpr)
        return {Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
    return {Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};
}

std::vector<int> GridRows::shownPaneOrder() const
{
    const std::int64_t count = std::max<std::int64_t>(preset->paneCount(), 0);
    const std::vector<int> &order = paneOrder();
    const auto shown = std::min<std::size_t>(order.size(), std::size_t(count));
    return {order.begin(), order.begin() + std::ptrdiff_t(shown)};
}

std::optional<Pane> GridRows::enlargedPane() const
{
    return maximizedPane() ? maximizedPane() : singlePane();
}

std::vector<int> GridRows::visibleSlots() const
{
    if (maximizedAssignment())
        return {*maximizedAssignment()};
    if (const auto enlarged = enlargedPane()) {
        const std::vector<Pane> panes = layoutPanes();
        if (const auto found = std::find(panes.begin(), panes.end(), *enlarged); found != panes.end())
            return {int(found - panes.begin())};
    }
    return shownPaneOrder();
}

bool PaneViews::isPlaying(Pane pane) const
{
    if (workspace().referenceSeries())
        return cinePane() == pane;
    if (showsProjection(pane)) {
        if (pane == Pane::mip)
            return rotating();
        const auto entry = projectionPlaying->find(pane);
        return entry == projectionPlaying->end() || entry->second;
    }
    return cinePane() == pane;
}

void PaneViews::setPlaying(bool play, Pane pane)
{
    const std::optional<Pane> playing = play ? std::optional(pane) : std::nullopt;
    if (workspace().referenceSeries()) {
        cinePane.set(playing);
        return;
    }
    if (showsProjection(pane)) {
        if (pane == Pane::mip)
            rotating.set(play);
        else
            projectionPlaying.modify([&](auto &flags) { flags[pane] = play; });
        return;
    }
    // One slice cine per window: starting one stops the others.
    if (play) {
        Workspace &windowOwner = workspace().owner();
        windowOwner.views().cinePane.set(std::nullopt);
        const auto rows = windowOwner.rows().assignedPanes();
        for (const auto &[slot, row] : rows)
            if (row)
                row->views().cinePane.set(std::nullopt);
    }
    cinePane.set(playing);
}

bool Workspace::showsDetectorView() const
{
    return !referenceSeries() && nuclear() && nuclear()->detectorView.has_value();
}

bool PaneViews::showsProjection(Pane pane) const
{
    if (const auto entry = projectionOverrides->find(pane); entry != projectionOverrides->end())
        return entry->second;
    return pane == Pane::mip;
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
