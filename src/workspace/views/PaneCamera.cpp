#include "workspace/Workspace.h"

#include "volume/Volume.h"
#include "workspace/QuaternionArithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The camera of a pane is a pure function of the workspace: every reader
// (drawing, pointer input, export) asks again and gets the same frame, so
// there is no cache to fall out of step with a property.

namespace {

// At zoom 1 the box fills the view with this margin.
constexpr float fitMargin = 1.06f;
// Box extents never fall below 1 mm, so flat volumes and empty
// workspaces still get a usable scale.
constexpr float smallestExtent = 1;
// |n_z| / |n| above this: the plane is one of the volume's own slices.
constexpr float nativePlaneCosine = 0.9999f;

struct Axes {
    Vec3 right;
    Vec3 down;
};

Axes baseAxes(Pane plane)
{
    switch (plane) {
    case Pane::axial:
        return {{1, 0, 0}, {0, 1, 0}};
    case Pane::sagittal:
        return {{0, 1, 0}, {0, 0, -1}};
    default:
        return {{1, 0, 0}, {0, 0, -1}};
    }
}

// The box a pane is fitted to and the point it is centred on.
struct Framing {
    std::vector<Vec3> corners;
    Vec3 fitCenter;
    Vec3 planeCenter;
    std::shared_ptr<Volume> volume;
};

void addCorners(std::vector<Vec3> &corners, const Volume &volume)
{
    const auto box = volume.corners();
    corners.insert(corners.end(), box.begin(), box.end());
}

// The midpoint of the component-wise bounds of the finite points; the
// origin when there are none.
Vec3 boxMidpoint(const std::vector<Vec3> &points)
{
    Vec3 low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
             std::numeric_limits<float>::max()};
    Vec3 high = -low;
    bool any = false;
    for (const Vec3 &p : points) {
        if (!p.isFinite())
            continue;
        any = true;
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], p[axis]);
            high[axis] = std::max(high[axis], p[axis]);
        }
    }
    return any ? (low + high) * 0.5f : Vec3{};
}

std::shared_ptr<Volume> anatomyElseEmission(const Workspace &workspace)
{
    return workspace.anatomy() ? workspace.anatomy() : workspace.nuclear();
}

// Slice panes of a row are framed like the primary's own panes while
// they look at the same frame of reference.
std::shared_ptr<Volume> sliceFramingVolume(const Workspace &workspace)
{
    const std::shared_ptr<Volume> own = anatomyElseEmission(workspace);
    const Workspace *primary = workspace.primaryOwner.data();
    if (!primary || primary->rows().comparing() || !workspace.views().synchronized() || !own)
        return own;
    const std::shared_ptr<Volume> reference = anatomyElseEmission(*primary);
    return reference && own->sharesFrame(*reference) ? reference : own;
}

Framing framing(const Workspace &workspace, Pane pane)
{
    Framing result;
    const bool projection = workspace.views().showsProjection(pane);
    result.volume = projection ? workspace.volume(pane) : sliceFramingVolume(workspace);
    if (result.volume) {
        addCorners(result.corners, *result.volume);
        result.fitCenter = result.planeCenter = result.volume->center();
    }

    const Pane role = workspace.role(pane);
    if (projection && role != Pane::anatomy && role != Pane::emission && workspace.anatomy() &&
        workspace.nuclear()) {
        result.corners.clear();
        addCorners(result.corners, *workspace.anatomy());
        addCorners(result.corners, *workspace.nuclear());
        result.fitCenter = result.planeCenter = boxMidpoint(result.corners);
    }

    // Every row of a scan-linked comparison is framed like row 0, so the
    // rows show the same anatomy at the same size.
    const Workspace *primary = workspace.primaryOwner.data();
    if (!primary || !primary->rows().scanOffset())
        return result;
    const auto first = primary->rows().assignedPanes->find(0);
    if (first == primary->rows().assignedPanes->end() || !first->second)
        return result;
    const std::shared_ptr<Volume> rowVolume = anatomyElseEmission(*first->second);
    if (!rowVolume)
        return result;
    result.corners.clear();
    addCorners(result.corners, *rowVolume);
    result.fitCenter = rowVolume->center();
    if (result.volume && result.volume->sharesFrame(*rowVolume))
        result.planeCenter = rowVolume->center();
    return result;
}

// Twice the largest |(corner − centre) · axis|, NaN ignored, at least 1 mm.
float extentAlong(const std::vector<Vec3> &corners, Vec3 center, Vec3 axis)
{
    float extent = smallestExtent;
    for (const Vec3 &corner : corners) {
        const float span = 2 * std::fabs(dot(corner - center, axis));
        if (span > extent)
            extent = span;
    }
    return extent;
}

// A projection turns about the head–foot axis: its width fits the circle
// the box sweeps in the patient x–y plane, so turning never rescales it.
float sweptWidth(const std::vector<Vec3> &corners, Vec3 center)
{
    float radius = 1;
    for (const Vec3 &corner : corners) {
        const float distance = std::hypot(corner.x - center.x, corner.y - center.y);
        if (distance > radius)
            radius = distance;
    }
    return 2 * radius;
}

// View sides below 1 point (and sides that are not numbers) count as 1.
float viewSide(double side)
{
    return side >= 1 && std::isfinite(side) ? float(side) : 1.0f;
}

template <typename Table, typename Value>
Value entryOr(const Table &table, Pane key, Value fallback)
{
    const auto entry = table.find(key);
    return entry != table.end() ? entry->second : fallback;
}

float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// The voxel pitch along the normal, or the slice's own thickness when the
// plane is one of the volume's slices and the header gives one.
float sliceThickness(const Volume &volume, Vec3 normal, Vec3 center)
{
    const Vec3 n = (volume.inverseAxes * normal).dividedBy(volume.spacing);
    const float length = n.length();
    if (!(length > 0) || !std::isfinite(length))
        return 0;
    if (std::fabs(n.z) / length > nativePlaneCosine) {
        const std::optional<float> thickness = volume.clinicalMetadata(center).thickness;
        if (thickness && *thickness > 0 && std::isfinite(*thickness))
            return *thickness;
    }
    return 1 / length;
}

// Export previews draw what the export plan will write: the projection pane
// at the plan's start angle, the stack panes at their current slices.
std::optional<Camera> plannedExportCamera(const WorkspaceTabs &tabs, Pane pane, QSizeF size)
{
    const BatchPlan *plan = tabs.batchPlan.get();
    const std::vector<Pane> &targets = BatchPlan::targets();
    if (!plan || std::find(targets.begin(), targets.end(), pane) == targets.end())
        return std::nullopt;
    const std::optional<float> angle = pane == Pane::mip ? std::optional(plan->startAngle()) : std::nullopt;
    return plan->exportCamera(pane, angle, size);
}

} // namespace

Vec3 PaneViews::sliceLocationFor(Pane pane) const
{
    if (synchronized())
        return sliceLocation();
    return entryOr(paneLocations(), pane, sliceLocation());
}

Camera PaneViews::camera(Pane pane, QSizeF size) const
{
    if (workspace().tabs().isBatchPreview)
        if (const std::optional<Camera> planned = plannedExportCamera(workspace().tabs(), pane, size))
            return *planned;

    // Orientation: the plane's axes turned by the pane's rotation. The fit
    // uses these unrolled axes, so a roll never rescales the pane.
    const Quaternion orientation = normalized(planeRotation(pane));
    const Axes base = baseAxes(workspace().plane(pane));
    const Vec3 right = rotate(orientation, base.right);
    const Vec3 down = rotate(orientation, base.down);
    const Vec3 normal = right.cross(down).normalized();

    const Pane key = workspace().viewKey(pane);
    const float roll = finiteOrZero(entryOr(paneRoll(), key, 0.0f));
    const Vec3 rollAxis = normal * std::sin(roll / 2);
    const Quaternion rollTurn{rollAxis.x, rollAxis.y, rollAxis.z, std::cos(roll / 2)};
    const Vec3 rolledRight = rotate(rollTurn, right);
    const Vec3 rolledDown = rotate(rollTurn, down);

    const Framing frame = framing(workspace(), pane);
    const bool projection = showsProjection(pane);
    const float extentX = projection ? std::max(extentAlong(frame.corners, frame.fitCenter, right),
                                                sweptWidth(frame.corners, frame.fitCenter))
                                     : extentAlong(frame.corners, frame.fitCenter, right);
    const float extentY = extentAlong(frame.corners, frame.fitCenter, down);
    const float fitScale = std::max(extentX / viewSide(size.width()), extentY / viewSide(size.height()));

    // Saved files and gestures can carry any number: a zoom that is not a
    // positive finite factor counts as 1, a pan component that is not finite
    // as 0, so the camera never carries NaN into pixel rounding.
    float zoomFactor = entryOr(zoom(), key, 1.0f);
    if (!(zoomFactor > 0) || !std::isfinite(zoomFactor))
        zoomFactor = 1;
    const Vec2 shift = entryOr(pan(), key, Vec2{0, 0});

    const float depth = projection ? 0.0f : finiteOrZero(dot(sliceLocationFor(pane) - frame.planeCenter, normal));
    const Vec3 center = frame.planeCenter + normal * depth + rolledRight * finiteOrZero(shift.x) +
                        rolledDown * finiteOrZero(shift.y);

    float thickness = 0;
    if (!projection)
        if (const std::shared_ptr<Volume> shown = workspace().volume(pane))
            thickness = sliceThickness(*shown, normal, center);

    const Vec2 flips = flip(pane);
    Camera result;
    result.right = flips.x < 0 ? -rolledRight : rolledRight;
    result.down = flips.y < 0 ? -rolledDown : rolledDown;
    result.normal = normal;
    result.center = center;
    result.scale = fitScale * fitMargin / zoomFactor;
    // A zoom too close to 0 would overflow the scale.
    if (!std::isfinite(result.scale))
        result.scale = fitScale * fitMargin;
    result.size = size;
    result.sliceThickness = thickness;
    result.perspective = 0;
    return result;
}

bool PaneViews::stepSlice(int step)
{
    if (const auto &series = workspace().referenceSeries()) {
        const auto frames = std::int64_t(series->frames.size());
        if (frames == 0)
            return false;
        // 64-bit sum: a step of INT_MAX from the last frame must not wrap.
        const std::int64_t wanted = std::int64_t(workspace().referenceFrame()) + step;
        workspace().referenceFrame.set(int(std::max<std::int64_t>(0, std::min(wanted, frames - 1))));
        return true;
    }
    const Pane pane = workspace().focusedPane();
    if (showsProjection(pane) || workspace().marks().measurementDrag())
        return false;
    const std::shared_ptr<Volume> shown = workspace().volume(pane);
    if (!shown)
        return false;
    scrollSlices(pane, float(step), camera(pane, QSizeF(1, 1)).normal, shown);
    return true;
}
