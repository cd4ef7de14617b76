/*
 * Decides which grips a mark offers on a view and where they are drawn. The tool and the mark's
 * relation to the view plane select the list, and each handle carries what is needed to find its
 * point again, such as a vertex index or a cut depth. Callers turn a handle into a view point with
 * screenPosition, after hasViewGeometry has ruled out values that cannot be projected.
 */
#include "measure/MeasurementHandles.h"

#include "measure/AnnotationCallout.h"

#include <algorithm>
#include <cmath>

namespace {

// A freehand path keeps hundreds of traced points: only those at least 16
// points from the last one kept and 8 points from the end get a grip.
void appendFreehandVertices(const ImageMeasurement &mark, float scale, std::vector<MeasurementHandle> &out)
{
    // The scale is mm per view point, so spacing on screen stays constant under zoom: at 0.5 mm
    // per point the limits are 8 mm and 4 mm.
    const float spacing = 16 * scale;
    const float endClearance = 8 * scale;
    Vec3 lastKept = mark.a;
    for (std::size_t i = 0; i < mark.vertices.size(); ++i) {
        const Vec3 v = mark.vertices[i];
        if ((v - lastKept).length() >= spacing && (v - mark.b).length() >= endClearance) {
            // The handle keeps the index into the full vertex list, not its rank among the thinned
            // grips, so that it still addresses the right point of the mark.
            out.push_back(MeasurementHandle::vertex(std::int64_t(i)));
            lastKept = v;
        }
    }
}

std::vector<MeasurementHandle> inPlaneHandles(const ImageMeasurement &mark, const Camera &camera)
{
    // The corners run round the square, with start and end diagonally opposite.
    if (mark.tool == DrawTool::square)
        return {MeasurementHandle::start(), MeasurementHandle::horizontalCorner(), MeasurementHandle::end(),
                MeasurementHandle::verticalCorner()};
    std::vector<MeasurementHandle> result{MeasurementHandle::start(), MeasurementHandle::end()};
    if (mark.tool == DrawTool::freehand) {
        appendFreehandVertices(mark, camera.scale, result);
    } else {
        for (std::size_t i = 0; i < mark.vertices.size(); ++i)
            result.push_back(MeasurementHandle::vertex(std::int64_t(i)));
    }
    if (mark.tool == DrawTool::perpendicular && !mark.vertices.empty())
        result.push_back(MeasurementHandle::oppositeCaliper());
    return result;
}

} // namespace

std::vector<MeasurementHandle> handles(const ImageMeasurement &mark, const Camera &camera, Pane pane, float slab)
{
    if (mark.tool == DrawTool::annotate || mark.tool == DrawTool::arrow) {
        if (mark.section(camera, pane, slab))
            return {MeasurementHandle::start(), MeasurementHandle::end()};
        return {};
    }
    const bool projection = pane == Pane::mip;
    if (!projection && mark.isInPlane(camera, slab))
        return inPlaneHandles(mark, camera);
    if (mark.tool == DrawTool::voi) {
        // Distance of the centre from the slab's nearer face, 0 once the plane lies inside the
        // slab: a centre 10 mm off the plane with a 6 mm slab gives 7.
        const float depth =
            projection ? 0.f : std::max(0.f, std::fabs(dot(mark.a - camera.center, camera.normal)) - slab / 2);
        return {MeasurementHandle::start(), MeasurementHandle::sectionRadius(camera.right, camera.normal, depth)};
    }
    return {};
}

bool hasViewGeometry(const ImageMeasurement &mark, const Camera &camera)
{
    // The negated comparison rejects NaN as well as zero and negative scales; infinity needs the
    // second test.
    if (!(camera.scale > 0) || !std::isfinite(camera.scale))
        return false;
    if (!mark.a.isFinite() || !mark.b.isFinite())
        return false;
    if (!std::all_of(mark.vertices.begin(), mark.vertices.end(), [](Vec3 v) { return v.isFinite(); }))
        return false;
    if (mark.tool == DrawTool::annotate) {
        const AnnotationCallout callout = annotationCallout(mark, camera);
        for (const QPointF &p : {callout.anchor, callout.elbow, callout.label})
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                return false;
    }
    return true;
}

QPointF screenPosition(const ImageMeasurement &mark, const MeasurementHandle &handle, const Camera &camera)
{
    using Kind = MeasurementHandle::Kind;
    if (handle.kind == Kind::end && mark.tool == DrawTool::annotate)
        return annotationCallout(mark, camera).label;
    // This runs for every tool's start grip; without a substitute tail the grip sits at a.
    if (handle.kind == Kind::start)
        return camera.project(foreshortenedArrowTail(mark, camera).value_or(mark.a));
    return camera.project(mark.handlePosition(handle));
}
