#include "workspace/Workspace.h"

#include "preferences/StationPreferences.h"
#include "workspace/QuaternionArithmetic.h"

#include <cmath>

// Slice panes turn with the oblique rotation of their workspace (plus a
// pane's own offset while not synchronized); the oblique tab's three planes
// each keep a rotation and turn together; projections turn only about the
// head–foot axis. Every stored rotation is normalised, so repeated drag
// steps cannot let rounding grow into a scaling.

namespace {

constexpr Vec3 headFootAxis{0, 0, 1};

Quaternion entryOr(const std::map<Pane, Quaternion> &table, Pane pane, Quaternion fallback)
{
    const auto entry = table.find(pane);
    return entry != table.end() ? entry->second : fallback;
}

} // namespace

Quaternion PaneViews::planeRotation(Pane pane) const
{
    if (showsProjection(pane))
        return rotation(projectionAngle(pane), headFootAxis);
    if (workspace().tabs().isObliqueSession)
        return obliquePlaneRotation(pane);
    if (synchronized())
        return obliqueRotation();
    return obliqueRotation() * entryOr(unlinkedRotationOffsets(), pane, Quaternion::identity());
}

Quaternion PaneViews::obliquePlaneRotation(Pane pane) const
{
    return entryOr(planeRotations(), pane, obliqueRotation());
}

void PaneViews::rotatePlane(Pane pane, Quaternion to)
{
    // A projection's orientation comes from its angle alone.
    if (showsProjection(pane))
        return;
    const Quaternion current = obliqueRotation();

    if (workspace().tabs().isObliqueSession) {
        std::map<Pane, Quaternion> rotations;
        for (const Pane plane : Workspace::obliquePanes)
            rotations[plane] = obliquePlaneRotation(plane);
        rotateObliquePlanes(rotations, to * inverse(obliquePlaneRotation(pane)));
        return;
    }

    if (!synchronized()) {
        const Quaternion offset = normalized(inverse(current) * to);
        unlinkedRotationOffsets.modify([&](auto &offsets) { offsets[pane] = offset; });
        return;
    }

    // The drag part absorbs the change, so yaw and tilt keep their values
    // while the oblique rotation becomes the target.
    dragRotation.set(normalized(to * inverse(current) * dragRotation()));
    const Quaternion shown = normalized(to);
    const auto from = workspace().rows().slot(workspace().focusedPane());
    if (!from)
        return;
    workspace().owner().rows().propagateToLinkedPanes(*from, [this, shown](Workspace &target, Pane targetPane) {
        if (&target == &workspace() || target.views().showsProjection(targetPane))
            return;
        target.views().yaw.set(0);
        target.views().tilt.set(0);
        target.views().dragRotation.set(shown);
    });
}

void PaneViews::rotateObliquePlanes(const std::map<Pane, Quaternion> &rotations, Quaternion step)
{
    recenterObliquePanes();
    std::map<Pane, Quaternion> turned = planeRotations();
    for (const auto &[plane, from] : rotations)
        turned[plane] = normalized(step * from);
    planeRotations.set(std::move(turned));
}

void PaneViews::rotateProjection(Pane pane, Vec2 scroll)
{
    if (scroll.x == 0 && scroll.y == 0)
        return;
    // A wheel event that is not a number turns nothing.
    if (!std::isfinite(scroll.x) || !std::isfinite(scroll.y))
        return;
    const float step = std::fabs(scroll.y) <= std::fabs(scroll.x) ? scroll.x : scroll.y;
    const auto sensitivity = float(StationPreferences::current().rotationSensitivity);
    float degrees = std::fmod(sensitivity * step + projectionAngle(pane), 360.0f);
    if (!std::isfinite(degrees))
        return;
    if (degrees < 0)
        degrees += 360;
    setPlaying(false, pane);
    workspace().focus(pane);
    setProjectionAngle(pane, degrees);
}
