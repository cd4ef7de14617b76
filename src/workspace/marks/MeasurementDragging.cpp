#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <cmath>

// Moving what a measurement gesture holds: the end of a new mark, one handle
// of an edited mark, or a whole mark with the other selected marks. Only the
// working copy in measurementDrag and the group previews change; the stored
// list waits for the commit.

namespace {

// Moves shorter than this (mm) publish nothing, so a resting pointer costs
// no redraw and no statistics.
constexpr float stillMove = 1e-5f;
constexpr float samePoint = 0.001f;

// Freehand outlines take a point about every third of the finest voxel, and
// never closer than 0.15 mm.
float freehandStep(const Workspace &workspace)
{
    const std::shared_ptr<Volume> &volume = workspace.anatomy() ? workspace.anatomy() : workspace.nuclear();
    if (!volume)
        return 0.3f;
    const float spacing = volume->minimumSpacing();
    if (!std::isfinite(spacing))
        return 0.3f;
    return std::max(0.3f * spacing, 0.15f);
}

// The volume a moved mark's native slice is read from, as for a new mark.
const Volume *anchorVolume(const Workspace &workspace, Pane sourcePane)
{
    if (sourcePane == Pane::emission)
        return workspace.nuclear().get();
    return workspace.anatomy() ? workspace.anatomy().get() : workspace.nuclear().get();
}

void moveHandle(ImageMeasurement &mark, const MeasurementDrag &drag, Vec3 u, float step, bool &moved)
{
    using Kind = MeasurementHandle::Kind;
    const MeasurementHandle &handle = drag.handle;
    moved = true;
    switch (handle.kind) {
    case Kind::vertex:
        if (handle.index >= 0 && std::size_t(handle.index) < mark.vertices.size())
            mark.vertices[std::size_t(handle.index)] = u;
        break;
    case Kind::sectionRadius: {
        const Vec3 offset = u - mark.a;
        const Vec3 inPlane = offset - handle.normal * dot(offset, handle.normal);
        const float radius = std::hypot(inPlane.length(), handle.depth);
        const Vec3 direction = mark.length() > 0 ? normalize(mark.b - mark.a) : mark.drawingRight;
        mark.b = mark.a + direction * radius;
        break;
    }
    case Kind::start:
        // A closed freehand outline ends on its start: both move.
        if (mark.tool == DrawTool::freehand && (mark.b - mark.a).length() <= samePoint)
            mark.b = u;
        mark.a = u;
        break;
    case Kind::end: {
        if ((u - drag.anchor()).length() <= stillMove) {
            moved = false;
            return;
        }
        if (mark.tool == DrawTool::freehand && !drag.editing) {
            const Vec3 last = mark.vertices.empty() ? mark.a : mark.vertices.back();
            if ((mark.b - last).length() >= step)
                mark.vertices.push_back(mark.b);
        }
        mark.b = mark.perpendicularPoint(u);
        break;
    }
    case Kind::horizontalCorner:
    case Kind::verticalCorner: {
        const Vec3 d = u - drag.anchor();
        const Vec3 along = mark.drawingRight * dot(d, mark.drawingRight);
        const bool horizontal = handle.kind == Kind::horizontalCorner;
        mark.a += horizontal ? d - along : along;
        mark.b += horizontal ? along : d - along;
        break;
    }
    case Kind::oppositeCaliper:
        mark.b = mark.perpendicularPoint(mark.perpendicularFoot() * 2 - u);
        break;
    case Kind::slideCaliper:
        mark.slidePerpendicular(u);
        break;
    }
    if (mark.tool == DrawTool::perpendicular && !mark.vertices.empty())
        mark.b = mark.perpendicularPoint(mark.b);
}

// The other members of a moved group, moved by the displacement since the
// press in every workspace that shares the marks.
void moveGroup(MeasurementSession &session, const MeasurementDrag &drag)
{
    const auto &marks = session.measurements();
    const auto stored = std::find_if(marks.begin(), marks.end(),
                                     [&](const ImageMeasurement &mark) { return mark.id == drag.mark.id; });
    if (stored == marks.end())
        return;
    const Vec3 total = drag.mark.a - stored->a;

    for (Workspace *member : session.measurementOwner().allWorkspaces()) {
        std::map<QUuid, ImageMeasurement> previews = member->marks().groupPreviews();
        std::vector<QUuid> moved;
        for (const ImageMeasurement &mark : member->marks().measurements()) {
            if (mark.id == drag.mark.id || !drag.groupIDs.count(mark.id))
                continue;
            ImageMeasurement preview = translated(mark, total);
            preview.sliceAnchor = preview.annotationAnchor()
                                      ? std::nullopt
                                      : NativeSliceAnchor::make(anchorVolume(*member, preview.sourcePane), preview.a,
                                                                preview.normal);
            const auto previous = previews.find(mark.id);
            preview.stats = previous == previews.end() ? Measurements{} : previous->second.stats;
            previews[mark.id] = std::move(preview);
            moved.push_back(mark.id);
        }
        if (moved.empty())
            continue;
        member->marks().groupPreviews.set(std::move(previews));
        for (const QUuid &id : moved)
            if (const auto preview = member->marks().groupPreviews->find(id); preview != member->marks().groupPreviews->end())
                member->marks().refreshStatistics(ImageMeasurement(preview->second), true);
    }
}

} // namespace

void MeasurementSession::updateMeasurementDrag(Pane pane, Vec3 point)
{
    if (!measurementDrag() || measurementDrag()->pane != pane)
        return;
    // A pointer that maps to no patient point would carry the mark to NaN.
    if (!point.isFinite())
        return;
    MeasurementDrag drag = *measurementDrag();
    const Vec3 target = point + drag.grabOffset;

    if (!drag.translating) {
        ImageMeasurement &mark = drag.mark;
        Vec3 u = target;
        // Only annotations and arrows on slices leave their drawing plane.
        if (!mark.annotationAnchor())
            u = target - mark.normal * dot(target - mark.a, mark.normal);
        bool moved = true;
        moveHandle(mark, drag, u, freehandStep(workspace()), moved);
        if (!moved)
            return;
    } else {
        const Vec3 delta = target - drag.anchor();
        if (!(delta.length() > stillMove))
            return;
        drag.mark = translated(drag.mark, delta);
        if (!drag.groupIDs.empty())
            moveGroup(*this, drag);
    }

    const ImageMeasurement mark = drag.mark;
    measurementDrag.set(std::move(drag));
    refreshStatistics(mark, true);
}
