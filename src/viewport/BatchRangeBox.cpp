/*
 * Turns the limits of the export choice into half-spaces and finds where they cut the pane:
 * polygons are kept in pane coordinates, while distances are measured in patient space. The pane
 * rectangle is clipped by some of the half-spaces, then a plane's crossings with the edges of the
 * resulting polygon give a line; limit, frame, centre and current-slice lines all take this path.
 * The hit test measures the pointer against the limit lines and returns a handler that writes to
 * the plan. A later drawing sees the drag because the faces are read from the plan again.
 */
#include "viewport/BatchRangeBox.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rangebox {

double dotD(Vec3 a, Vec3 b)
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

double lengthOf(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

// A distance that is not a number (a degenerate camera or plan) counts as
// outside, so it never adds corners.
bool inner(double distance)
{
    return distance >= 0;
}

} // namespace rangebox

double BoxFace::distance(Vec3 p) const
{
    return rangebox::dotD(axis, p) - double(level);
}

// The plan is watched through a QPointer while the stack and camera are held by value, so a box
// that outlives its plan finds null and has no lines or drags to give.
BatchRangeBox::BatchRangeBox(BatchPlan &plan, ExportStack stack, Camera camera)
    : plan_(&plan), stack_(std::move(stack)), camera_(camera)
{
}

std::optional<BatchRangeBox> BatchRangeBox::over(BatchPlan &plan, const Camera &camera)
{
    const auto stack = plan.stacks.find(plan.target());
    if (stack == plan.stacks.end())
        return std::nullopt;
    return BatchRangeBox(plan, stack->second, camera);
}

std::array<BoxFace, 6> BatchRangeBox::faces() const
{
    if (!plan_)
        return {};
    const BatchPlan &plan = *plan_;
    const Camera e = plan.exportCamera(plan.target(), std::nullopt, plan.previewSize());
    const QRectF crop = plan.cropFrame();
    const Vec3 c0 = e.point(crop.topLeft());
    const Vec3 c1 = e.point(crop.bottomRight());
    const ExportSliceRange range = plan.range();
    const Vec3 axis = stack_.axis;
    // Opposite limits negate both axis and level, so inside is a distance of at least 0 for
    // either. With slice levels 10 and 30, a point at 12 has the distances 2 and 18.
    return {{
        {axis, stack_.level(range.lower)},
        {-axis, -stack_.level(range.upper)},
        {e.right, e.right.dot(c0)},
        {-e.right, -e.right.dot(c1)},
        {e.down, e.down.dot(c0)},
        {-e.down, -e.down.dot(c1)},
    }};
}

ViewPolygon BatchRangeBox::paneRectangle() const
{
    const double w = camera_.size.width();
    const double h = camera_.size.height();
    // The corners go round in order, since clipping and cutting treat neighbours in the list, and
    // the last and first, as joined by an edge.
    return {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

double BatchRangeBox::faceDistance(const BoxFace &face, QPointF viewPoint) const
{
    return face.distance(camera_.point(viewPoint));
}

ViewPolygon BatchRangeBox::clipped(const std::vector<BoxFace> &faces) const
{
    ViewPolygon polygon = paneRectangle();
    for (const BoxFace &face : faces) {
        if (polygon.empty())
            break;
        ViewPolygon next;
        // Starting from the last corner makes the closing edge the first one examined, so it needs
        // no separate step.
        QPointF previous = polygon.back();
        double dPrevious = faceDistance(face, previous);
        for (const QPointF &current : polygon) {
            const double dCurrent = faceDistance(face, current);
            if (rangebox::inner(dPrevious) != rangebox::inner(dCurrent)) {
                // The distance is taken as linear along the edge: 3 at one end and -1 at the other
                // put the crossing at t = 3/4. If either distance is NaN, t is not finite and the
                // crossing is dropped.
                const double t = dPrevious / (dPrevious - dCurrent);
                if (std::isfinite(t))
                    next.push_back(previous + (current - previous) * t);
            }
            if (rangebox::inner(dCurrent))
                next.push_back(current);
            previous = current;
            dPrevious = dCurrent;
        }
        polygon = std::move(next);
    }
    return polygon;
}

ViewPolygon BatchRangeBox::boxRegion() const
{
    const auto all = faces();
    return clipped({all.begin(), all.end()});
}

ViewPolygon BatchRangeBox::rangeRegion() const
{
    const auto all = faces();
    // Only the two slice limits clip here, so slice lines run on past the crop edges.
    return clipped({all[0], all[1]});
}

std::optional<ViewSegment> BatchRangeBox::segment(const BoxFace &face, const ViewPolygon &polygon) const
{
    // The negated less-than also refuses a NaN dot product, which a plain greater-or-equal test
    // would let through.
    if (polygon.empty() || !(std::fabs(rangebox::dotD(camera_.normal, face.axis)) < parallelLimit))
        return std::nullopt;
    std::vector<QPointF> collected;
    QPointF start = polygon.back();
    double dStart = faceDistance(face, start);
    for (const QPointF &end : polygon) {
        const double dEnd = faceDistance(face, end);
        // A slice at an end of the range lies on an edge of rangeRegion, where the distances are
        // about 0 and may not change sign. Its line is then found from the corners, not from the
        // crossing test below.
        if (std::fabs(dStart) <= 1e-4)
            collected.push_back(start);
        // Strictly opposite signs mean that the divisor cannot be 0.
        if (dStart * dEnd < 0)
            collected.push_back(start + (end - start) * (dStart / (dStart - dEnd)));
        start = end;
        dStart = dEnd;
    }
    if (collected.empty())
        return std::nullopt;
    // A corner near the plane can be collected along with a crossing right beside it, so the end
    // is the point farthest from the first, not simply the second one. A plane that touches a
    // single corner gives a segment of zero length.
    const QPointF first = collected.front();
    QPointF farthest = first;
    double reach = 0;
    for (const QPointF &point : collected) {
        const double d = rangebox::lengthOf(point - first);
        if (d > reach) {
            reach = d;
            farthest = point;
        }
    }
    return ViewSegment{first, farthest};
}

std::array<std::optional<ViewSegment>, 6> BatchRangeBox::faceSegments() const
{
    std::array<std::optional<ViewSegment>, 6> segments;
    if (!plan_)
        return segments;
    const auto all = faces();
    for (std::size_t k = 0; k < all.size(); ++k) {
        // The face itself is left out, as clipping by it would move its line onto the polygon's
        // edge and leave it to the near-zero corner test.
        std::vector<BoxFace> others;
        for (std::size_t j = 0; j < all.size(); ++j)
            if (j != k)
                others.push_back(all[j]);
        segments[k] = segment(all[k], clipped(others));
    }
    const ExportSliceRange range = plan_->range();
    if (range.lower == range.upper) {
        // The two limit lines coincide: each keeps the half that grabs it.
        // Their clipping polygons walk the line in opposite directions, so
        // the last slice's line is first turned the way of the first's;
        // else both would keep the same half and the other would grab
        // nothing.
        if (segments[0] && segments[1]
            && QPointF::dotProduct(segments[0]->end - segments[0]->start, segments[1]->end - segments[1]->start) < 0)
            std::swap(segments[1]->start, segments[1]->end);
        // With both lines running from 0 to 100, face 0 keeps 0 to 50 and face 1 keeps 50 to 100.
        if (segments[0])
            segments[0]->end = segments[0]->middle();
        if (segments[1])
            segments[1]->start = segments[1]->middle();
    }
    return segments;
}

std::vector<ViewSegment> BatchRangeBox::frameLines() const
{
    std::vector<ViewSegment> lines;
    if (!plan_)
        return lines;
    const std::int64_t n = plan_->frameCount();
    if (n <= 0)
        return lines;
    const double larger = std::fmax(camera_.size.width(), camera_.size.height());
    const std::int64_t side = std::max<std::int64_t>(1, flooredInto(larger, 1, std::int64_t(1) << 40, 1));
    // The division rounds down, so the count can exceed the side: with a side of 800, 3000 frames
    // give step 3 and 1000 lines, while 1500 frames give step 1 and are all tried.
    const std::int64_t step = std::max<std::int64_t>(1, n / side);
    const ViewPolygon range = rangeRegion();
    for (std::int64_t i = 0; i < n; i += step)
        if (const auto line = segment({stack_.axis, plan_->frameLevel(i)}, range))
            lines.push_back(*line);
    return lines;
}

std::vector<ViewSegment> BatchRangeBox::centreLines() const
{
    std::vector<ViewSegment> lines;
    if (!plan_)
        return lines;
    const BatchPlan &plan = *plan_;
    const Camera e = plan.exportCamera(plan.target(), std::nullopt, plan.previewSize());
    const Vec3 c = e.point(plan.cropFrame().center());
    const ExportSliceRange range = plan.range();
    // The mean of the two levels need not fall on a slice: 10 and 13 give 11.5.
    const float middle = (stack_.level(range.lower) + stack_.level(range.upper)) / 2;
    const ViewPolygon box = boxRegion();
    for (const BoxFace &plane : {BoxFace{stack_.axis, middle}, BoxFace{e.right, e.right.dot(c)},
                                 BoxFace{e.down, e.down.dot(c)}})
        if (const auto line = segment(plane, box))
            lines.push_back(*line);
    return lines;
}

std::optional<ViewSegment> BatchRangeBox::currentSlice() const
{
    if (!plan_)
        return std::nullopt;
    const std::optional<float> level = plan_->targetLevel();
    if (!level)
        return std::nullopt;
    // A level outside the range misses the clipped polygon and so gives no line.
    return segment({stack_.axis, *level}, rangeRegion());
}

double BatchRangeBox::tolerance(int face, Vec3 pressed, bool insideBox, DrawTool tool) const
{
    if (!insideBox || tool == DrawTool::pan)
        return grabReach;
    const auto all = faces();
    const BoxFace &own = all[std::size_t(face)];
    const BoxFace &opposite = all[std::size_t(face ^ 1)];
    // The pressed point cancels out because the axes are opposite: distances 2 and 18 sum to the
    // thickness, 20.
    const double extent = own.distance(pressed) + opposite.distance(pressed);
    const double share = std::hypot(rangebox::dotD(own.axis, camera_.right), rangebox::dotD(own.axis, camera_.down));
    const double across = share * double(camera_.scale);
    // Dividing by across gives the box's width in pane points. Limiting the reach to a third of it
    // leaves room between two opposite lines to grab the range itself: 20 points wide gives about
    // 6.7 instead of 9.
    if (extent > 0 && across > 0)
        return std::min(grabReach, extent / across / 3);
    return grabReach;
}

BatchRangeBox::DragHandler BatchRangeBox::hitTest(DrawTool tool, QPointF point) const
{
    if (!plan_ || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return {};
    const Pane target = plan_->target();
    const auto all = faces();
    const Vec3 pressed = camera_.point(point);
    const bool inside = std::none_of(all.begin(), all.end(), [&](const BoxFace &f) {
        // A distance that is not a number is not inside either.
        return !(f.distance(pressed) >= -1e-4);
    });

    const auto segments = faceSegments();
    std::optional<int> best;
    double bestDistance = 0;
    for (int k = 0; k < 6; ++k) {
        const auto &line = segments[std::size_t(k)];
        if (!line)
            continue;
        const QPointF along = line->end - line->start;
        // The lower bound keeps the division valid for a segment of zero length.
        const double squared = std::max(QPointF::dotProduct(along, along), 0.00001);
        // Clamping measures to the nearest end once the pointer is beyond the segment, so a line
        // cannot be grabbed along its extension.
        const double t = std::clamp(QPointF::dotProduct(point - line->start, along) / squared, 0.0, 1.0);
        const double distance = rangebox::lengthOf(point - (line->start + along * t));
        if (!(distance <= tolerance(k, pressed, inside, tool)))
            continue;
        // The strict comparison leaves a tie with the lower face number, as where the two halves
        // of a one-slice range meet.
        if (!best || distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }

    // The handlers capture copies and no reference to this box, so they may outlive it; the
    // QPointer tells them when the plan is gone.
    const QPointer<BatchPlan> plan = plan_;
    const Camera camera = camera_;
    const ExportStack stack = stack_;
    if (best) {
        const int face = *best;
        return [plan, camera, target, face](QPointF q) {
            if (!plan || plan->target() != target)
                return;
            const Vec3 w = camera.point(q);
            if (!w.isFinite())
                return;
            // The face number encodes the edge: below 4 is a left or right edge, and an even
            // number is the left or top one. Face 3 thus passes true, false for the right edge.
            if (face < 2)
                plan->setRangeEnd(w, face == 0);
            else
                plan->dragCropEdge(face < 4, face % 2 == 0, w);
        };
    }
    if (!inside || tool == DrawTool::pan)
        return {};

    // Range and anchor are fixed at the press. Each move computes its shift from there rather than
    // from the previous move, so rounding to whole slices does not add up during a drag.
    const ExportSliceRange range = plan_->range();
    const std::optional<float> level = plan_->targetLevel();
    const std::int64_t anchor = level ? stack_.slice(*level) : range.lower;
    return [plan, camera, stack, target, pressed, range, anchor](QPointF q) {
        if (!plan || plan->target() != target)
            return;
        const Vec3 moved = camera.point(q);
        const double shift = rangebox::dotD(moved - pressed, stack.axis);
        if (!std::isfinite(shift))
            return;
        const std::int64_t first = stack.slice(float(double(stack.level(range.lower)) + shift));
        plan->shiftRange(range.lower, range.upper, first - range.lower, anchor);
    };
}
