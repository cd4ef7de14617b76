// Where a mark lives (anchor, volumes, visibility on a view, handles) and its
// outline geometry. World lengths at or below 0.001 mm count as zero.

#include "measure/ImageMeasurement.h"

#include "volume/Volume.h"

#include <algorithm>
#include <cmath>

namespace {

// Lengths are compared with this as !(x > zeroLength), so a NaN length is treated like a zero one.
constexpr float zeroLength = 0.001f;
// The angle texts convert with this single-precision value, not the float nearest π.
constexpr float anglePi = 3.1415925f;

// Unsigned, so points in front of and behind the view plane count alike. The result is in mm only
// while camera.normal has unit length.
float distanceFromPlane(const Camera &camera, Vec3 p)
{
    return std::fabs(dot(camera.normal, p - camera.center));
}

// The square is not included here; centerOf answers it earlier from its diagonal.
bool isClosedRegion(DrawTool tool)
{
    return tool == DrawTool::closedPolygon || tool == DrawTool::freehand;
}

} // namespace

// --- Where the mark lives ------------------------------------------------------

std::optional<Vec3> ImageMeasurement::annotationAnchor() const
{
    if (tool == DrawTool::annotate)
        return a;
    // An arrow whose flag is unset counts as drawn on a slice, so it does get an anchor.
    if (tool == DrawTool::arrow && !projectionArrow.value_or(false))
        return b;
    return std::nullopt;
}

bool ImageMeasurement::applies(const Volume &volume) const
{
    if (!targetVolume)
        return false;
    if (targetVolume->id == volume.id)
        return true;
    // Without the isEmpty test, two volumes that both lack a frame of reference would compare
    // equal and share marks.
    if (targetVolume->frame.isEmpty() || targetVolume->frame != volume.frame)
        return false;
    return targetVolume->study == volume.study;
}

double ImageMeasurement::extent() const
{
    switch (tool) {
    case DrawTool::openPolygon:
        return pathLength();
    case DrawTool::closedPolygon:
    case DrawTool::square:
    case DrawTool::freehand:
        return area();
    default:
        break;
    }
    // Every tool without its own case above is treated as round, with r as its radius. The float
    // length is widened first, so the powers are taken in double: r = 10 gives 12566.37 / 3 =
    // 4188.79 mm³ for a sphere.
    const double r = length();
    if (tool == DrawTool::voi)
        return 12.566370614359172 * r * r * r / 3;
    return 3.141592653589793 * r * r;
}

float ImageMeasurement::length() const
{
    return (b - a).length();
}

std::optional<Region> ImageMeasurement::region() const
{
    if (!isRegionTool(tool))
        return std::nullopt;
    if (tool == DrawTool::voi || tool == DrawTool::roi)
        return Region{a, normal, length(), tool, {}};
    std::vector<Vec3> points = outlinePoints();
    // outlinePoints yields a and b even without vertices, so an open path passes, while a closed
    // polygon or freehand outline needs at least one vertex between them.
    const std::size_t fewest = tool == DrawTool::openPolygon ? 2 : 3;
    if (points.size() < fewest)
        return std::nullopt;
    // This is the plain mean of the points, not the area centroid that regionCenter gives. The
    // radius then reaches the farthest point: a 4 by 3 rectangle gets its middle and a radius of
    // 2.5.
    Vec3 center;
    for (const Vec3 &p : points)
        center += p;
    center = center / float(points.size());
    float radius = 0;
    for (const Vec3 &p : points)
        radius = std::max(radius, (p - center).length());
    return Region{center, normal, radius, tool, std::move(points)};
}

bool ImageMeasurement::isInPlane(const Camera &camera, float thickness) const
{
    // The absolute value lets a view from behind count as parallel, and 0.9999 allows a tilt of
    // about 0.8 degrees. Written as a negated test, it also turns away NaN.
    if (!(std::fabs(dot(normal, camera.normal)) > 0.9999f))
        return false;
    // Testing a alone is enough for a planar mark, since the view has just been found parallel to
    // it. A thickness of 3 mm accepts a up to 1.51 mm away.
    if (distanceFromPlane(camera, a) <= thickness * 0.5f + 0.01f)
        return true;
    return sliceAnchor && sliceAnchor->contains(camera.center);
}

// Each case only fills in result, so the finite check at the end covers them all. A result of 0
// still means visible; callers must test the optional, not the number.
std::optional<float> ImageMeasurement::section(const Camera &camera, Pane pane, float slab) const
{
    const bool projection = pane == Pane::mip;
    const float size = length();
    std::optional<float> result;
    switch (tool) {
    case DrawTool::annotate:
    case DrawTool::arrow:
        if (tool == DrawTool::arrow && projectionArrow.value_or(false)) {
            // Only projections looking the way it was drawn, not from behind.
            if (projection && dot(camera.normal, normal) > 0.9999f)
                result = size;
        } else if (!projection) {
            const Vec3 point = tool == DrawTool::annotate ? a : b;
            // A slab thinner than the slice does not narrow the range: slice thickness 3 with slab
            // 0 still shows the mark up to 1.5001 mm from the plane.
            if (distanceFromPlane(camera, point) <= std::max(camera.sliceThickness, slab) * 0.5f + 0.0001f)
                result = size;
        }
        break;
    case DrawTool::voi:
        if (projection) {
            result = size;
        } else {
            // g is the gap from the sphere's centre to the nearest face of the slab, or 0 when the
            // slab holds the centre. Radius 5, plane 6 away and slab 4 give g = 4 and a drawn
            // radius of sqrt(25 - 16) = 3.
            const float g = std::max(distanceFromPlane(camera, a) - slab * 0.5f, 0.f);
            if (!(size < g))
                result = std::sqrt(std::max(size * size - g * g, 0.f));
        }
        break;
    default:
        // Unlike annotations and slice arrows, these marks use the slab alone, so slab 0 leaves
        // only the 0.01 mm tolerance of isInPlane or a match with the native slice.
        if (!projection && isInPlane(camera, slab))
            result = size;
        break;
    }
    // A damaged mark (NaN, infinite points) is hidden rather than drawn at a
    // meaningless size.
    if (result && !std::isfinite(*result))
        return std::nullopt;
    return result;
}

Vec3 ImageMeasurement::handlePosition(const MeasurementHandle &handle) const
{
    using Kind = MeasurementHandle::Kind;
    switch (handle.kind) {
    case Kind::vertex:
        if (handle.index >= 0 && std::size_t(handle.index) < vertices.size())
            return vertices[std::size_t(handle.index)];
        return a;
    // By Pythagoras, a radius of 5 cut at depth 3 puts the handle 4 mm from a along handle.right.
    // A depth beyond the radius is clamped, which leaves the handle on a.
    case Kind::sectionRadius: {
        const float r = length();
        return a + handle.right * std::sqrt(std::max(r * r - handle.depth * handle.depth, 0.f));
    }
    case Kind::start:
        return a;
    case Kind::end:
        return b;
    // Splits the diagonal into its part along drawingRight and the rest. With a = (0, 0), b = (4,
    // 3) and drawingRight along x, this corner is (4, 0) and the vertical one (0, 3), the same
    // points that outlinePoints derives.
    case Kind::horizontalCorner:
        return a + drawingRight * dot(b - a, drawingRight);
    case Kind::verticalCorner:
        return b - drawingRight * dot(b - a, drawingRight);
    // Mirrors b through the foot: foot (5, 0) and b (5, 3) give (5, -3), the other end of the
    // drawn perpendicular.
    case Kind::oppositeCaliper:
        return perpendicularFoot() * 2 - b;
    case Kind::slideCaliper:
        return perpendicularFoot();
    }
    return a;
}

// --- Outline geometry ------------------------------------------------------------

std::vector<Vec3> ImageMeasurement::outlinePoints() const
{
    // Only two opposite corners are stored; the other two are derived here. The order runs round
    // the rectangle, which area and polylines need: swapping two corners would make the outline
    // cross itself.
    if (tool == DrawTool::square) {
        const float h = dot(b - a, drawingRight);
        return {a, a + drawingRight * h, b, b - drawingRight * h};
    }
    std::vector<Vec3> points;
    points.reserve(vertices.size() + 2);
    points.push_back(a);
    points.insert(points.end(), vertices.begin(), vertices.end());
    points.push_back(b);
    return points;
}

std::vector<std::vector<Vec3>> ImageMeasurement::polylines() const
{
    if (closesOutline(tool)) {
        std::vector<Vec3> strip = outlinePoints();
        strip.push_back(a);
        return {strip};
    }
    // The base line comes first and the perpendicular second. hasExtent and the text code index
    // the strips in that order and take any count other than two as nothing to measure.
    if (tool == DrawTool::perpendicular && !vertices.empty()) {
        const Vec3 v = vertices.front();
        // A base this short has no usable direction, and dividing by its length could give NaN, so
        // it is returned alone.
        if (!((v - a).length() > zeroLength))
            return {{a, v}};
        const Vec3 foot = perpendicularFoot();
        const Vec3 direction = cross(normal, (v - a) / (v - a).length());
        // Only the part of b's offset at right angles to the base counts, and it is drawn to both
        // sides of the foot. With base (0, 0) to (10, 0), foot (5, 0) and b (6, 3), the strip runs
        // from (5, -3) to (5, 3), 6 mm long.
        const Vec3 half = direction * dot(b - foot, direction);
        return {{a, v}, {foot - half, foot + half}};
    }
    // The apex goes in the middle so that one strip draws both arms.
    if (tool == DrawTool::circleAngle && !vertices.empty())
        return {{vertices.front(), a, b}};
    return {outlinePoints()};
}

float ImageMeasurement::pathLength() const
{
    const std::vector<Vec3> points = outlinePoints();
    float total = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        total += (points[i] - points[i - 1]).length();
    return total;
}

double ImageMeasurement::area() const
{
    // Fan triangles from a: single-precision terms, a double-precision sum.
    const std::vector<Vec3> points = outlinePoints();
    double sum = 0;
    for (std::size_t j = 0; j < points.size(); ++j) {
        // The terms are signed, so fan triangles outside a concave outline cancel out, as do lobes
        // of opposite winding. A 4 by 3 rectangle sums 0 + 12 + 12 + 0 = 24, halved to 12. The
        // absolute value makes the drawing direction irrelevant.
        const Vec3 next = j + 1 < points.size() ? points[j + 1] : a;
        sum += double(dot(cross(points[j] - a, next - a), normal));
    }
    return std::fabs(sum) / 2;
}

Vec3 ImageMeasurement::perpendicularFoot() const
{
    float t = perpendicularFraction.value_or(0.5f);
    // The negated test sends NaN to 0 as well; std::clamp would let it through.
    if (!(t >= 0))
        t = 0;
    else if (t > 1)
        t = 1;
    const Vec3 v = vertices.empty() ? a : vertices.front();
    return a + (v - a) * t;
}

void ImageMeasurement::slidePerpendicular(Vec3 p)
{
    if (vertices.empty())
        return;
    const Vec3 base = vertices.front() - a;
    const float squared = dot(base, base);
    if (!(squared > 0.000001f))
        return;
    // Projects p on the base as a fraction of its length; the check above keeps the divisor from
    // being zero.
    const float t = dot(p - a, base) / squared;
    // A pointer position that is not finite would carry b off to NaN.
    if (!std::isfinite(t))
        return;
    // The old foot must be read before the fraction changes, because b moves by the same shift.
    // With base (0, 0) to (10, 0), foot (5, 0) and b (5, 3), a pointer at (8, 1) gives t = 0.8 and
    // b = (8, 3).
    const Vec3 before = perpendicularFoot();
    perpendicularFraction = std::clamp(t, 0.f, 1.f);
    b = perpendicularFoot() + (b - before);
}

Vec3 ImageMeasurement::perpendicularPoint(Vec3 p) const
{
    if (tool != DrawTool::perpendicular || vertices.empty())
        return p;
    const Vec3 base = vertices.front() - a;
    if (!(base.length() > zeroLength))
        return p;
    const Vec3 foot = perpendicularFoot();
    const Vec3 direction = cross(normal, base / base.length());
    // Drops the part of p along the base and keeps its signed distance from it, so p may end on
    // either side.
    return foot + direction * dot(p - foot, direction);
}

std::optional<float> ImageMeasurement::angle() const
{
    if (vertices.empty())
        return std::nullopt;
    const Vec3 v = vertices.front();
    Vec3 u;
    Vec3 w;
    // The apex is the vertex for one tool and a for the other; u and w both point away from it.
    if (tool == DrawTool::angle) {
        u = a - v;
        w = b - v;
    } else if (tool == DrawTool::circleAngle) {
        u = v - a;
        w = b - a;
    } else {
        return std::nullopt;
    }
    if (!(u.length() > zeroLength) || !(w.length() > zeroLength))
        return std::nullopt;
    // Both arguments scale with the two arm lengths, so the arms need no normalizing. Unlike an
    // arc cosine, this stays accurate near 0 and 180 degrees.
    const float degrees = std::atan2(cross(u, w).length(), dot(u, w)) * 180.f / anglePi;
    if (!std::isfinite(degrees))
        return std::nullopt;
    return degrees;
}

bool ImageMeasurement::hasExtent() const
{
    switch (tool) {
    case DrawTool::angle:
    case DrawTool::circleAngle:
        return angle().has_value();
    case DrawTool::perpendicular: {
        const auto strips = polylines();
        // A base line that is too short comes back from polylines as a single strip, so the second
        // strip may be read only after this check.
        if (vertices.empty() || strips.size() != 2)
            return false;
        const Vec3 base = strips[0][1] - strips[0][0];
        const float across = (strips[1][1] - strips[1][0]).length();
        // The value text would read "—" for lengths that are not finite.
        return std::isfinite(base.length()) && std::isfinite(across) && across > zeroLength;
    }
    case DrawTool::closedPolygon:
    case DrawTool::square:
    case DrawTool::freehand:
        // A NaN area compares false, so such an outline is not kept.
        return area() > 0.0001;
    case DrawTool::openPolygon:
        return pathLength() > zeroLength;
    default:
        return length() > zeroLength;
    }
}

namespace {

std::optional<Vec3> centerOf(const ImageMeasurement &mark)
{
    const Vec3 a = mark.a;
    const Vec3 b = mark.b;
    const DrawTool tool = mark.tool;
    switch (tool) {
    case DrawTool::openPolygon: {
        const std::vector<Vec3> points = mark.outlinePoints();
        // Walks to the halfway point of the path. Segments of 2 and 6 give 4 to go: the first
        // leaves 2, so the point lies 2 mm into the second.
        float remaining = mark.pathLength() / 2;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const Vec3 start = points[i - 1];
            const Vec3 end = points[i];
            const float segment = (end - start).length();
            // Skipped because a zero segment with nothing remaining would divide 0 by 0.
            if (segment == 0)
                continue;
            if (segment >= remaining)
                return start + (end - start) * (remaining / segment);
            remaining -= segment;
        }
        return b;
    }
    case DrawTool::voi:
    case DrawTool::roi:
        return a;
    case DrawTool::square:
        return (a + b) / 2;
    default:
        break;
    }
    if (!isClosedRegion(tool))
        return std::nullopt;
    // Area centroid of the fan of triangles from a.
    const std::vector<Vec3> points = mark.outlinePoints();
    // Builds up twice the signed area. Each triangle's centroid is a + (l + h) / 3, hence the 3 in
    // the final division. For a = (0, 0), (3, 0) and (0, 3), the moment is 9 and weighted is (27,
    // 27), giving (1, 1).
    float moment = 0;
    Vec3 weighted;
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
        const Vec3 l = points[j] - a;
        const Vec3 h = points[j + 1] - a;
        const float m = dot(cross(l, h), mark.normal);
        moment += m;
        weighted += (l + h) * m;
    }
    // An outline squashed to a line has almost no area to divide by.
    if (!(std::fabs(moment) > 0.000001f))
        return std::nullopt;
    return a + weighted / (3 * moment);
}

} // namespace

std::optional<Vec3> ImageMeasurement::regionCenter() const
{
    const auto center = centerOf(*this);
    // Checked once here for every branch of centerOf, which itself lets NaN and infinite points
    // through.
    if (center && !center->isFinite())
        return std::nullopt;
    return center;
}
