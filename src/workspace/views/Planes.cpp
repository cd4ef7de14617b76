/*
 * Answers what a pane shows and how it is turned, and turns plane, flip and projection commands
 * into writes of the view fields. Lookups fall back to a default where a pane has no entry.
 * cyclePlane stores the next plane and then, while synchronized, hands it to linked panes through
 * assignPlane and clears the shared rotation; otherwise it cancels that rotation for the one pane.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"
#include "workspace/QuaternionArithmetic.h"

#include <array>

// What a pane shows and how it is turned: the plane it cuts, the shared
// oblique rotation, mirror flips and the switch between slice and
// projection. A plane change always ends square to the patient axes.

namespace {

constexpr std::array<Pane, 3> planeOrder{Pane::axial, Pane::sagittal, Pane::coronal};

// Empty for a pane outside planeOrder, such as mip; callers use that to pick another branch.
std::optional<int> planeIndex(Pane pane)
{
    for (std::size_t i = 0; i < planeOrder.size(); ++i)
        if (planeOrder[i] == pane)
            return int(i);
    return std::nullopt;
}

Pane planeAt(std::int64_t index)
{
    // The second modulo brings negatives into range: -1 gives -1, then 2, which is coronal.
    return planeOrder[std::size_t(((index % 3) + 3) % 3)];
}

Pane successor(Pane plane)
{
    const auto index = planeIndex(plane);
    return index ? planeAt(*index + 1) : Pane::axial;
}

// With the entry gone, camera() reads a roll of 0.
void removeRoll(PaneViews &views, Pane key)
{
    views.paneRoll.modify([key](auto &roll) { roll.erase(key); });
}

} // namespace

Vec2 PaneViews::flip(Pane pane) const
{
    if (const auto entry = paneFlips->find(pane); entry != paneFlips->end())
        return entry->second;
    // Factors are signs: camera() negates an axis when its factor is below 0.
    return {1, 1};
}

void PaneViews::toggleFlip(Pane pane, bool horizontal)
{
    // Starting from flip() keeps the other axis and turns a missing entry into -1 on the first
    // toggle.
    Vec2 factors = flip(pane);
    if (horizontal)
        factors.x = -factors.x;
    else
        factors.y = -factors.y;
    paneFlips.modify([&](auto &flips) { flips[pane] = factors; });
}

void PaneViews::toggleProjection()
{
    const Pane pane = workspace().focusedPane();
    if (workspace().showsDetectorView() || workspace().referenceSeries() || !workspace().volume(pane))
        return;
    workspace().marks().endMeasurementDrag();
    const bool projection = !showsProjection(pane);
    // An explicit false is stored, not erased, since mip without an entry would go back to being a
    // projection.
    projectionOverrides.modify([&](auto &overrides) { overrides[pane] = projection; });
}

float PaneViews::projectionAngle(Pane pane) const
{
    if (pane == Pane::mip)
        return angle();
    const auto entry = projectionAngles->find(pane);
    return entry != projectionAngles->end() ? entry->second : 0.0f;
}

void PaneViews::setProjectionAngle(Pane pane, float degrees)
{
    if (pane != Pane::mip) {
        projectionAngles.modify([&](auto &angles) { angles[pane] = degrees; });
        return;
    }
    // The exported rotation starts where the preview stands.
    if (workspace().tabs().isBatchPreview && workspace().tabs().batchPlan)
        workspace().tabs().batchPlan->startAngle.set(degrees);
    // An export preview's camera takes the plan's angle while projectionAngle() reads this field,
    // so both get the value.
    angle.set(degrees);
}

Quaternion PaneViews::obliqueRotation() const
{
    // dragRotation must stay leftmost: rotatePlane solves for it alone and leaves yaw and tilt as
    // they are.
    return dragRotation() * rotation(yaw(), {0, 0, 1}) * rotation(tilt(), {1, 0, 0});
}

void PaneViews::cyclePlane(Pane pane)
{
    if (showsProjection(pane))
        return;
    workspace().focus(pane);
    const Pane next = successor(workspace().plane(pane));

    const bool clinical = workspace().rows().gridLayout() == GridLayout::clinical;
    const auto paneIndex = planeIndex(pane);
    if (synchronized() && (pane == Pane::mip || (clinical && !workspace().rows().singlePane()))) {
        clinicalPlane.set(next);
    } else if (synchronized() && !workspace().rows().singlePane() && paneIndex) {
        // The three orthogonal panes shift together, so they keep showing
        // three different planes.
        const std::int64_t shift = ((std::int64_t(*planeIndex(next)) - *paneIndex) % 3 + 3) % 3;
        // If the sagittal pane moves on to coronal, shift is 2 - 1 = 1: axial shows sagittal,
        // sagittal shows coronal, coronal shows axial.
        mprPlanes.set({{Pane::axial, planeAt(shift)},
                       {Pane::sagittal, planeAt(shift + 1)},
                       {Pane::coronal, planeAt(shift + 2)}});
    } else {
        // Independent panes, a single pane and panes outside planeOrder change only their own
        // entry.
        mprPlanes.modify([&](auto &planes) { planes[pane] = next; });
    }

    if (synchronized()) {
        // Read after the write above, so linked panes receive the plane now in effect.
        const Pane chosen = workspace().plane(pane);
        if (const auto from = workspace().rows().slot(workspace().focusedPane()))
            workspace().owner().rows().propagateToLinkedPanes(*from, [this, chosen, pane](Workspace &target, Pane targetPane) {
                assignPlane(target, targetPane, workspace(), chosen, pane);
            });
        yaw.set(0);
        tilt.set(0);
        dragRotation.set(Quaternion::identity());
        unlinkedRotationOffsets.set({});
        for (const Pane orthogonal : planeOrder)
            removeRoll(*this, orthogonal);
    } else {
        // planeRotation() multiplies the oblique rotation by this offset, so the inverse yields
        // identity here while the other panes keep their turn.
        const Quaternion offset = inverse(obliqueRotation());
        unlinkedRotationOffsets.modify([&](auto &offsets) { offsets[pane] = offset; });
        removeRoll(*this, workspace().viewKey(pane));
    }
}

void PaneViews::assignPlane(Workspace &target, Pane targetPane, Workspace &source, Pane plane, Pane sourcePane)
{
    if (target.views().showsProjection(targetPane))
        return;
    // cyclePlane has already written this workspace's own planes; assigning again would replace
    // them.
    if (&target == &source && !source.primaryOwner && source.rows().gridLayout() == GridLayout::mpr)
        return;

    const auto targetIndex = planeIndex(targetPane);
    const auto chosenIndex = planeIndex(plane);
    const Workspace *sourceOwner = source.primaryOwner.data();
    const auto sourceSlot = source.rows().slot(sourcePane);
    const auto targetSlot = target.rows().slot(targetPane);
    if (!target.primaryOwner && target.rows().gridLayout() == GridLayout::mpr && targetIndex && chosenIndex) {
        // The axial pane gets the chosen plane and the others follow in order: with sagittal
        // chosen, the coronal pane gets 2 + 1 = 3, axial.
        const Pane shifted = planeAt(std::int64_t(*targetIndex) + *chosenIndex);
        target.views().mprPlanes.modify([&](auto &planes) { planes[targetPane] = shifted; });
    } else if (sourceOwner && sourceOwner->rows().orthogonalRows() && sourceSlot && targetSlot && chosenIndex) {
        // The columns of orthogonal rows show the three planes; a change keeps
        // each column's offset from the source's column.
        const std::int64_t column = ((std::int64_t(*targetSlot) % 3) + 3) % 3;
        const std::int64_t sourceColumn = ((std::int64_t(*sourceSlot) % 3) + 3) % 3;
        // Sagittal chosen in column 0 gives column 2 the index 1 + 2 - 0 + 3 = 6, axial.
        const Pane shifted = planeAt(*chosenIndex + column - sourceColumn + 3);
        target.views().clinicalPlane.set(shifted);
        target.views().mprPlanes.modify([&](auto &planes) { planes[targetPane] = shifted; });
    } else {
        target.views().clinicalPlane.set(plane);
        target.views().mprPlanes.modify([&](auto &planes) { planes[targetPane] = plane; });
    }

    // These three fields belong to the whole target workspace, so its other synchronized slice
    // panes are squared too, whereas the roll goes under one key only.
    target.views().yaw.set(0);
    target.views().tilt.set(0);
    target.views().dragRotation.set(Quaternion::identity());
    removeRoll(target.views(), target.viewKey(targetPane));
}

void PaneViews::adoptPlaneRotation(Quaternion rotation, float roll, Workspace &target, Pane targetPane)
{
    if (target.views().showsProjection(targetPane))
        return;
    target.views().yaw.set(0);
    target.views().tilt.set(0);
    // With yaw and tilt at 0, obliqueRotation() equals exactly the rotation handed over.
    target.views().dragRotation.set(rotation);
    const Pane key = target.viewKey(targetPane);
    target.views().paneRoll.modify([&](auto &rolls) { rolls[key] = roll; });
}

bool PaneViews::showsProjection(Pane pane) const
{
    if (const auto entry = projectionOverrides->find(pane); entry != projectionOverrides->end())
        return entry->second;
    return pane == Pane::mip;
}
