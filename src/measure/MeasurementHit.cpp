/*
 * Finds what a pointer touches on one mark by trying grips, then the value label, then the tool's
 * own shape. hitTest first drops marks that are hidden or cannot be projected, so the later steps
 * can divide by the camera scale. Circles and spheres are tested by distance from their centre,
 * other shapes as strips of view-space segments. Distances are in view points throughout; only the
 * inside test of closed outlines goes back to patient space.
 */
#include "measure/MeasurementHit.h"

#include "measure/AnnotationCallout.h"
#include "measure/MeasurementGeometry.h"
#include "measure/MeasurementHandles.h"
#include "measure/PlanarContour.h"
#include "measure/ViewRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Part = MeasurementHit::Part;

std::optional<MeasurementHit> handleHit(const ImageMeasurement &mark, QPointF at, const Camera &camera, Pane pane,
                                        float slab)
{
    std::optional<MeasurementHandle> best;
    double bestDistance = 0;
    for (const MeasurementHandle &handle : handles(mark, camera, pane, slab)) {
        const double d = viewrect::distance(at, screenPosition(mark, handle, camera));
        // The strict comparison keeps the earlier handle on equal distances, so the order of
        // handles() decides ties. A NaN distance fails the first test and is never chosen.
        if (d <= handleHitRadius && (!best || bestDistance > d)) {
            best = handle;
            bestDistance = d;
        }
    }
    if (!best)
        return std::nullopt;
    return MeasurementHit{mark, Part::handle, bestDistance, best};
}

// A circle or sphere section of `radius` mm: its rim, else its inside.
std::optional<MeasurementHit> discHit(const ImageMeasurement &mark, QPointF at, const Camera &camera, float radius)
{
    // Signed distance from the rim in view points, negative inside. With a 20 mm radius at 0.5 mm
    // per point the rim is at 40 points: a pointer 37 points from the centre gives -3 and hits the
    // outline, one at 20 gives -20 and hits the interior.
    const double fromRim = viewrect::distance(at, camera.project(mark.a)) - radius / camera.scale;
    if (std::fabs(fromRim) <= outlineHitRadius)
        return MeasurementHit{mark, Part::outline, std::fabs(fromRim), std::nullopt};
    if (fromRim < 0)
        return MeasurementHit{mark, Part::interior, std::fabs(fromRim), std::nullopt};
    return std::nullopt;
}

std::vector<QPointF> projected(const std::vector<Vec3> &points, const Camera &camera)
{
    std::vector<QPointF> result;
    result.reserve(points.size());
    for (const Vec3 &p : points)
        result.push_back(camera.project(p));
    return result;
}

// The view-space strips the pointer is measured against.
std::vector<std::vector<QPointF>> viewStrips(const ImageMeasurement &mark, const Camera &camera)
{
    if (mark.tool == DrawTool::annotate) {
        const AnnotationCallout callout = annotationCallout(mark, camera);
        return {{callout.anchor, callout.elbow, callout.label}};
    }
    if (mark.tool == DrawTool::arrow) {
        // The same tail that screenPosition uses, so the line that can be hit ends at the start
        // grip.
        const Vec3 tail = foreshortenedArrowTail(mark, camera).value_or(mark.a);
        return {{camera.project(tail), camera.project(mark.b)}};
    }
    std::vector<std::vector<QPointF>> strips;
    for (const std::vector<Vec3> &strip : mark.polylines())
        strips.push_back(projected(strip, camera));
    return strips;
}

std::optional<MeasurementHit> stripHit(const ImageMeasurement &mark, QPointF at, const Camera &camera)
{
    const std::vector<std::vector<QPointF>> strips = viewStrips(mark, camera);
    // Grabbing the perpendicular anywhere slides it along its base.
    if (mark.tool == DrawTool::perpendicular && strips.size() == 2 && strips[1].size() >= 2
        && distanceToSegment(at, strips[1][0], strips[1][1]) <= slideHitRadius)
        return MeasurementHit{mark, Part::outline, 0, MeasurementHandle::slideCaliper()};

    // Stays infinite when no strip has a segment, so the outline test below then fails.
    double nearest = std::numeric_limits<double>::infinity();
    for (const std::vector<QPointF> &strip : strips)
        for (const double d : segmentDistances(strip, at))
            nearest = std::min(nearest, d);
    // The circle is not among the strips: it is centred on a and passes through the first vertex,
    // so its rim is measured separately and the nearer of rim and lines counts.
    if (mark.tool == DrawTool::circleAngle && !mark.vertices.empty()) {
        const double radius = (mark.a - mark.vertices.front()).length() / camera.scale;
        nearest = std::min(nearest, std::fabs(viewrect::distance(at, camera.project(mark.a)) - radius));
    }
    if (nearest <= outlineHitRadius)
        return MeasurementHit{mark, Part::outline, nearest, std::nullopt};

    if (closesOutline(mark.tool)) {
        const std::vector<Vec3> outline = mark.outlinePoints();
        // The outline is in patient space, so the pointer is taken there too. The distance
        // reported is still the one to the nearest edge, here more than 6 points.
        if (PlanarContour(outline, mark.normal).contains(camera.point(at)))
            return MeasurementHit{mark, Part::interior, nearest, std::nullopt};
    }
    return std::nullopt;
}

} // namespace

std::optional<MeasurementHit> hitTest(const ImageMeasurement &mark, QPointF at, const Camera &camera, Pane pane,
                                      float slab, bool showsLabels, const LabelStyle &labels)
{
    // Visibility depends on a value being present, so a section of 0 still counts as shown. For
    // circles and spheres the value is the radius in mm that discHit uses.
    const std::optional<float> section = mark.section(camera, pane, slab);
    if (!section || !hasViewGeometry(mark, camera))
        return std::nullopt;
    // Grips come before the label and shape, so they stay reachable where these overlap.
    if (auto hit = handleHit(mark, at, camera, pane, slab))
        return hit;
    if (showsLabels)
        if (const auto label = labelFrame(mark, camera, labels); label && viewrect::isInside(at, label->frame))
            return MeasurementHit{mark, Part::label, 0, std::nullopt};

    switch (mark.tool) {
    case DrawTool::measure: {
        const double d = distanceToSegment(at, camera.project(mark.a), camera.project(mark.b));
        if (d <= outlineHitRadius)
            return MeasurementHit{mark, Part::outline, d, std::nullopt};
        return std::nullopt;
    }
    case DrawTool::voi:
    case DrawTool::roi:
        return discHit(mark, at, camera, *section);
    default:
        return stripHit(mark, at, camera);
    }
}

std::vector<double> segmentDistances(std::span<const QPointF> strip, QPointF p)
{
    std::vector<double> result;
    for (std::size_t i = 1; i < strip.size(); ++i)
        result.push_back(distanceToSegment(p, strip[i - 1], strip[i]));
    return result;
}
