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

std::optional<QRectF> lineLabelFrame(const ImageMeasurement &mark, const Camera &camera, QSizeF box,
                                     std::span<const QRectF> keepClear)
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
    return labelPlacement(p0, camera.project(mark.b), box, camera.size, keepClear);
}

// Beside the first control the label lies on, on the side nearer to where it
// was, when that leaves it inside the view and off every control.
QRectF besideControls(const QRectF &label, QSizeF view, std::span<const QRectF> keepClear)
{
    const auto onControl = [&](const QRectF &r) {
        return std::any_of(keepClear.begin(), keepClear.end(),
                           [&](const QRectF &control) { return viewrect::intersects(r, control); });
    };
    const auto met = std::find_if(keepClear.begin(), keepClear.end(),
                                  [&](const QRectF &control) { return viewrect::intersects(label, control); });
    if (met == keepClear.end())
        return label;
    QRectF right = label;
    right.moveLeft(met->right() + 2);
    QRectF left = label;
    left.moveRight(met->left() - 2);
    const bool rightFirst = std::fabs(right.left() - label.left()) <= std::fabs(left.left() - label.left());
    for (const QRectF &candidate : rightFirst ? std::array{right, left} : std::array{left, right})
        if (candidate.left() >= 0 && candidate.right() <= view.width() && !onControl(candidate))
            return candidate;
    return label;
}

// On the elbow side of the leader's end, leaderGap above it (below when there
// is no room above), held inside the view and beside the controls.
QRectF annotationLabelFrame(const ImageMeasurement &mark, const Camera &camera, QSizeF box,
                            std::span<const QRectF> keepClear)
{
    const QPointF end = annotationCallout(mark, camera).label;
    const Vec3 axis = mark.annotationLabelAxis.value_or(mark.b - mark.a);
    const double x = dot(axis, camera.right) <= 0 ? end.x() : end.x() - box.width();
    const double y = end.y() >= box.height() + leaderGap ? end.y() - box.height() - leaderGap : end.y() + leaderGap;
    return besideControls(limitedToView(QPointF(x, y), box, camera.size), camera.size, keepClear);
}

// The longest beginning of the text that, with an ellipsis, measures at most
// width; the text itself when it fits.
QString shortenedTo(const QString &text, double width, const TextMeasurer &measure)
{
    if (!measure || measure(text).width() <= width)
        return text;
    const QString ellipsis = QStringLiteral("\u2026");
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (measure(text.left(middle) + ellipsis).width() <= width)
            low = middle;
        else
            high = middle - 1;
    }
    return text.left(low) + ellipsis;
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

QRectF labelPlacement(QPointF p0, QPointF p1, QSizeF size, QSizeF viewSize, std::span<const QRectF> keepClear)
{
    const LabelPlacer placer(p0, p1, size, viewSize);
    const QPointF dir = placer.direction();
    const QRectF primary = placer.place(dir);
    const auto onControl = [&](const QRectF &label) {
        return std::any_of(keepClear.begin(), keepClear.end(),
                           [&](const QRectF &control) { return viewrect::intersects(label, control); });
    };
    if (!placer.touches(primary) && !onControl(primary))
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
    const auto nearest = [&](bool mindingControls) -> std::optional<QRectF> {
        std::optional<QRectF> best;
        double bestDistance = infinity;
        const auto consider = [&](const QRectF &candidate) {
            if (placer.touches(candidate) || (mindingControls && onControl(candidate)))
                return;
            const double d = viewrect::distance(candidate.center(), primary.center());
            if (!best || d < bestDistance) {
                best = candidate;
                bestDistance = d;
            }
        };
        // Minding the controls, each place moved beside the control it lies
        // on is a candidate too, after the place itself.
        for (const QRectF &candidate : candidates) {
            consider(candidate);
            if (mindingControls)
                consider(besideControls(candidate, viewSize, keepClear));
        }
        if (mindingControls)
            consider(besideControls(primary, viewSize, keepClear));
        return best;
    };
    // The nearest place clear of the line and the controls; else as though
    // there were no controls.
    if (!keepClear.empty())
        if (const auto clear = nearest(true))
            return *clear;
    if (!placer.touches(primary))
        return primary;
    return nearest(false).value_or(primary);
}

std::optional<ValueLabel> labelFrame(const ImageMeasurement &mark, const Camera &camera, const LabelStyle &style)
{
    const bool annotation = mark.tool == DrawTool::annotate;
    if (!annotation && !isLineTool(mark.tool))
        return std::nullopt;
    if (!hasViewGeometry(mark, camera))
        return std::nullopt;
    QString text = mark.valueText(style.station);
    // A note is shortened to the view's width; the box adds 4 points.
    if (annotation)
        text = shortenedTo(text, camera.size.width() - 5, style.measure);
    const QSizeF box = labelBoxSize(style.measure ? style.measure(text) : QSizeF(0, 0));
    std::optional<QRectF> frame = annotation
                                      ? std::optional<QRectF>(annotationLabelFrame(mark, camera, box, style.keepClear))
                                      : lineLabelFrame(mark, camera, box, style.keepClear);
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
