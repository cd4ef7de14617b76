#include "measure/ValueLabel.h"

#include "measure/AnnotationCallout.h"
#include "measure/MeasurementHandles.h"
#include "measure/ViewRect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Gap between a label and the end point it stands beyond.
constexpr double labelGap = 9;
// Clearance kept between a label and its own line.
constexpr double lineClearance = 3;
// Gap between an annotation's text and its leader.
constexpr double leaderGap = 3;

// The origin held inside the view: at most viewSize − size, then at least 0,
// so a label larger than the view starts at its top-left corner.
QRectF limitedToView(QPointF origin, QSizeF size, QSizeF view)
{
    const double x = std::max(std::min(origin.x(), view.width() - size.width()), 0.0);
    const double y = std::max(std::min(origin.y(), view.height() - size.height()), 0.0);
    return {QPointF(x, y), size};
}

// Places a label of one size around the segment p0–p1.
class LabelPlacer
{
public:
    LabelPlacer(QPointF p0, QPointF p1, QSizeF size, QSizeF view) : p0_(p0), p1_(p1), size_(size), view_(view)
    {
        const QPointF d = p1 - p0;
        const double length = std::hypot(d.x(), d.y());
        // Divided by hand: QPointF's division asserts on a NaN divisor.
        dir_ = length == 0 ? QPointF(1, 0) : QPointF(d.x() / length, d.y() / length);
    }

    QPointF direction() const { return dir_; }

    // Beyond p1 along v, the label's edge labelGap from p1.
    QRectF place(QPointF v) const
    {
        const QPointF centre = p1_ + v * (reach(v) + labelGap);
        return limitedToView(centre - QPointF(size_.width() / 2, size_.height() / 2), size_, view_);
    }

    QRectF atCorner(double x, double y) const { return limitedToView(QPointF(x, y), size_, view_); }

    // Whether the label grown by the clearance overlaps the segment: a
    // separating-axis test against the segment's bounding box and its line.
    bool touches(const QRectF &label) const
    {
        const QRectF grown = label.adjusted(-lineClearance, -lineClearance, lineClearance, lineClearance);
        if (grown.right() < std::min(p0_.x(), p1_.x()) || grown.left() > std::max(p0_.x(), p1_.x())
            || grown.bottom() < std::min(p0_.y(), p1_.y()) || grown.top() > std::max(p0_.y(), p1_.y()))
            return false;
        const QPointF c = grown.center() - p0_;
        const double fromLine = std::fabs(c.x() * dir_.y() - c.y() * dir_.x());
        return fromLine <= grown.width() / 2 * std::fabs(dir_.y()) + grown.height() / 2 * std::fabs(dir_.x());
    }

private:
    // Distance from the label's centre to its edge along v.
    double reach(QPointF v) const
    {
        const double alongX = std::fabs(v.x()) > 0.00001 ? (size_.width() / 2) / std::fabs(v.x()) : infinity;
        const double alongY = std::fabs(v.y()) > 0.00001 ? (size_.height() / 2) / std::fabs(v.y()) : infinity;
        return std::min(alongX, alongY);
    }

    QPointF p0_;
    QPointF p1_;
    QSizeF size_;
    QSizeF view_;
    QPointF dir_;
};

std::optional<QRectF> lineLabelFrame(const ImageMeasurement &mark, const Camera &camera, QSizeF box)
{
    const std::vector<Vec3> outline = mark.outlinePoints();
    double left = infinity;
    double top = infinity;
    double right = -infinity;
    double bottom = -infinity;
    for (const Vec3 &point : outline) {
        const QPointF p = camera.project(point);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return std::nullopt;
        // The union of 1 × 1 squares at the points.
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x() + 1);
        bottom = std::max(bottom, p.y() + 1);
    }
    if (outline.empty())
        return std::nullopt;
    const QRectF bound(QPointF(left, top), QPointF(right, bottom));
    const QRectF view(QPointF(0, 0), camera.size);
    if (!viewrect::intersects(bound.adjusted(-3, -3, 3, 3), view))
        return std::nullopt;
    const QPointF p0 = mark.tool == DrawTool::measure ? camera.project(mark.a) : bound.center();
    return labelPlacement(p0, camera.project(mark.b), box, camera.size);
}

// On the elbow side of the leader's end, leaderGap above it (below when there
// is no room above), held inside the view.
QRectF annotationLabelFrame(const ImageMeasurement &mark, const Camera &camera, QSizeF box)
{
    const QPointF end = annotationCallout(mark, camera).label;
    const Vec3 axis = mark.annotationLabelAxis.value_or(mark.b - mark.a);
    const double x = dot(axis, camera.right) <= 0 ? end.x() : end.x() - box.width();
    const double y = end.y() >= box.height() + leaderGap ? end.y() - box.height() - leaderGap : end.y() + leaderGap;
    return limitedToView(QPointF(x, y), box, camera.size);
}

} // namespace

double defaultLabelReach()
{
    static const double reach = 4544 / std::hypot(36.0, 36.0);
    return reach;
}

QSizeF labelBoxSize(QSizeF textSize)
{
    return {std::ceil(textSize.width()) + 4, std::ceil(textSize.height()) + 2};
}

QRectF labelPlacement(QPointF p0, QPointF p1, QSizeF size, QSizeF viewSize)
{
    const LabelPlacer placer(p0, p1, size, viewSize);
    const QPointF dir = placer.direction();
    const QRectF primary = placer.place(dir);
    if (!placer.touches(primary))
        return primary;

    const double w = size.width();
    const double h = size.height();
    const double W = viewSize.width();
    const double H = viewSize.height();
    const std::array<QRectF, 10> candidates{
        placer.place(QPointF(-dir.y(), dir.x())),
        placer.place(QPointF(dir.y(), -dir.x())),
        placer.place(QPointF(1, 0)),
        placer.place(QPointF(-1, 0)),
        placer.place(QPointF(0, 1)),
        placer.place(QPointF(0, -1)),
        placer.atCorner(0, 0),
        placer.atCorner(W - w, 0),
        placer.atCorner(0, H - h),
        placer.atCorner(W - w, H - h),
    };
    std::optional<QRectF> best;
    double bestDistance = infinity;
    for (const QRectF &candidate : candidates) {
        if (placer.touches(candidate))
            continue;
        const double d = viewrect::distance(candidate.center(), primary.center());
        if (!best || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best.value_or(primary);
}

std::optional<ValueLabel> labelFrame(const ImageMeasurement &mark, const Camera &camera, const LabelStyle &style)
{
    const bool annotation = mark.tool == DrawTool::annotate;
    if (!annotation && !isLineTool(mark.tool))
        return std::nullopt;
    if (!hasViewGeometry(mark, camera))
        return std::nullopt;
    const QString text = mark.valueText(style.station);
    const QSizeF box = labelBoxSize(style.measure ? style.measure(text) : QSizeF(0, 0));
    std::optional<QRectF> frame =
        annotation ? std::optional<QRectF>(annotationLabelFrame(mark, camera, box)) : lineLabelFrame(mark, camera, box);
    // Damaged marks (NaN points, a zero scale) place nothing.
    if (!frame || !viewrect::isFinite(*frame))
        return std::nullopt;
    return ValueLabel{text, *frame};
}

QPointF defaultLabelPoint(QPointF click, QSizeF viewSize)
{
    const double rise = defaultLabelRise / std::sqrt(2.0);
    const double across = defaultLabelReach() + rise;
    const double x = click.x() <= viewSize.width() / 2 ? click.x() + across : click.x() - across;
    const double y = viewSize.height() - click.y() > defaultLabelRise ? click.y() + rise : click.y() - rise;
    return {x, y};
}
