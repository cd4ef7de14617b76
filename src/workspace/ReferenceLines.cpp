#include "workspace/Workspace.h"

#include "preferences/StationPreferences.h"
#include "volume/Volume.h"
#include "workspace/QuaternionArithmetic.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// The lines a pane draws through the 3-D cursor, the grips on them that turn
// the oblique planes, and the two clicks that move the cursor itself: onto a
// pane's plane, and to the hottest voxel under the mouse in a projection.
// Everything in view coordinates is in points of the pane, y downwards.

namespace {

// Grips sit inside the view by this inset, and only on a line that runs at
// least the reach before it meets the inset, at this share of the way.
constexpr double gripInset = 12;
constexpr double gripReach = 32;
constexpr double gripPlace = 0.68;
// Hit radii in points: the cursor itself, a grip, a line.
constexpr double cursorRadius = 15;
constexpr double gripRadius = 8;
constexpr double lineRadius = 12;
// Below this squared length the two planes are parallel and do not cut.
constexpr float parallelLimit = 1e-8f;
// A cursor nearer the plane than this is on it already.
constexpr float onPlane = 0.0001f;
// The ray search steps by half the finest voxel, never below this.
constexpr double finestRayStep = 0.01;
// More samples than this along one ray do not tell more; the step grows
// instead, so a volume with absurd spacing cannot stall the click.
constexpr double mostRaySamples = 1 << 22;

Vec3 baseNormal(Pane plane)
{
    switch (plane) {
    case Pane::axial:
        return {0, 0, 1};
    case Pane::coronal:
        return {0, 1, 0};
    default:
        return {-1, 0, 0};
    }
}

double viewDistance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

bool isFinite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// How far the line from c along d runs before it meets one inset edge of
// one axis; infinite when it runs along that axis.
double reachToInset(double c, double d, double side)
{
    if (std::fabs(d) < 1e-5)
        return std::numeric_limits<double>::infinity();
    const double edge = d > 0 ? side - gripInset : gripInset;
    return (edge - c) / d;
}

std::vector<QPointF> gripsOf(QPointF direction, QPointF cursor, QSizeF size)
{
    std::vector<QPointF> grips;
    if (!isFinite(cursor))
        return grips;
    const QRectF view(QPointF(0, 0), size);
    for (const double sign : {-1.0, 1.0}) {
        const double dx = direction.x() * sign;
        const double dy = direction.y() * sign;
        const double reach =
            std::min(reachToInset(cursor.x(), dx, size.width()), reachToInset(cursor.y(), dy, size.height()));
        if (!(reach > gripReach) || !std::isfinite(reach))
            continue;
        const QPointF grip(cursor.x() + dx * reach * gripPlace, cursor.y() + dy * reach * gripPlace);
        if (view.contains(grip))
            grips.push_back(grip);
    }
    return grips;
}

} // namespace

std::vector<ReferenceLimb> Workspace::intersectionLimbs(Pane pane, const Camera &camera) const
{
    std::vector<ReferenceLimb> limbs;
    if (!referenceLines())
        return limbs;
    const QPointF cursor = camera.project(views().cursorLocation(pane));

    const bool projection = views().showsProjection(pane);
    std::vector<Pane> targets;
    if (tabs().isObliqueSession && !projection) {
        for (const Pane other : obliquePanes)
            if (other != pane && !views().showsProjection(other))
                targets.push_back(other);
    } else {
        targets = {pane, pane};
    }

    const bool withGrips = tabs().isObliqueSession && oblique() && !projection;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Pane target = targets[i];
        QPointF direction;
        if (target == pane) {
            // The crosshair turns with the pane's roll and mirrors with its flips.
            const auto rollEntry = views().paneRoll->find(viewKey(pane));
            const double roll = rollEntry != views().paneRoll->end() && std::isfinite(rollEntry->second)
                                    ? double(rollEntry->second)
                                    : 0.0;
            const Vec2 flips = views().flip(pane);
            const double angle = double(i) * std::numbers::pi / 2 - roll;
            direction = QPointF(std::cos(angle) * (flips.x < 0 ? -1 : 1), std::sin(angle) * (flips.y < 0 ? -1 : 1));
        } else {
            const Vec3 targetNormal = rotate(normalized(views().planeRotation(target)), baseNormal(target));
            const Vec3 line = camera.normal.cross(targetNormal);
            if (!(line.dot(line) > parallelLimit))
                continue;
            const Vec3 unit = line.normalized();
            direction = QPointF(unit.dot(camera.right), unit.dot(camera.down));
        }
        limbs.push_back({target, direction, withGrips ? gripsOf(direction, cursor, camera.size) : std::vector<QPointF>{}});
    }
    return limbs;
}

bool Workspace::allowsLimbGrips() const
{
    return tabs().isObliqueSession && (marks().tool() == DrawTool::zoom || marks().tool() == DrawTool::pan);
}

std::optional<ReferenceLimb> Workspace::hitIntersectionLimb(QPointF point, Pane pane, const Camera &camera) const
{
    if (!oblique() || !referenceLines() || views().showsProjection(pane) || !volume(pane))
        return std::nullopt;
    // Near the cursor the cursor itself is taken, not a line through it.
    const QPointF cursor = camera.project(views().cursorLocation(pane));
    if (!isFinite(cursor) || !isFinite(point) || viewDistance(point, cursor) <= cursorRadius)
        return std::nullopt;

    const std::vector<ReferenceLimb> limbs = intersectionLimbs(pane, camera);
    if (allowsLimbGrips()) {
        for (const ReferenceLimb &limb : limbs)
            for (const QPointF &grip : limb.grips)
                if (viewDistance(point, grip) <= gripRadius)
                    return limb;
        return std::nullopt;
    }

    const ReferenceLimb *nearest = nullptr;
    double nearestDistance = 0;
    for (const ReferenceLimb &limb : limbs) {
        const double distance = limb.distance(point, cursor);
        if (!nearest || distance < nearestDistance) {
            nearest = &limb;
            nearestDistance = distance;
        }
    }
    if (nearest && nearestDistance <= lineRadius)
        return *nearest;
    return std::nullopt;
}

void Workspace::snapCursor(const Camera &camera, Pane pane)
{
    Vec3 point = views().cursorLocation(pane);
    if (!views().showsProjection(pane)) {
        const float offset = dot(camera.center - point, camera.normal);
        if (std::fabs(offset) >= onPlane && std::isfinite(offset))
            point += camera.normal * offset;
    }
    views().propagateSliceLocation(point, pane);
}

void Workspace::locateMaximum(Vec3 point, Pane pane, const Camera &camera, bool fallBackToCursor)
{
    if (!point.isFinite())
        return;
    if (!views().showsProjection(pane)) {
        const std::shared_ptr<Volume> shown = volume(pane);
        if (shown && shown->contains(point))
            views().propagateSliceLocation(point, pane);
        return;
    }

    const bool searchesAnatomy = role(pane) == Pane::anatomy || !nuclear();
    const std::shared_ptr<Volume> searched = searchesAnatomy ? anatomy() : nuclear();
    if (!searched)
        return;
    const Vec3 normal = camera.normal;

    // An emission window is set in display units; voxels are stored values.
    float floor = -std::numeric_limits<float>::infinity();
    if (!searchesAnatomy) {
        const float lower = intensity(pane).emissionLower();
        const float scale = searched->displayUnit(StationPreferences::current().normalization).scale;
        floor = scale > 0 && std::isfinite(scale) ? lower / scale : lower;
    }

    const double halfLength = double(searched->extent().length());
    const double step = std::max(double(searched->minimumSpacing()) / 2, finestRayStep);
    double intervals = std::ceil(2 * halfLength / step);
    if (!std::isfinite(intervals))
        return;
    intervals = std::clamp(intervals, 1.0, mostRaySamples);
    const auto count = std::int64_t(intervals);

    std::optional<float> best;
    Vec3 bestPoint;
    for (std::int64_t i = 0; i <= count; ++i) {
        const double along = (2.0 * double(i) / double(count) - 1.0) * halfLength;
        const Vec3 sample = point + normal * float(along);
        const std::optional<float> value = searched->sample(sample);
        if (value && *value >= floor && (!best || *value > *best)) {
            best = value;
            bestPoint = sample;
        }
    }
    if (best) {
        views().propagateSliceLocation(bestPoint, pane);
        return;
    }
    if (!fallBackToCursor)
        return;
    const Vec3 projected = point + normal * dot(views().cursorLocation(pane) - point, normal);
    if (searched->contains(projected))
        views().propagateSliceLocation(projected, pane);
}
