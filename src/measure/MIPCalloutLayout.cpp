#include "measure/MIPCalloutLayout.h"

#include "measure/ViewRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MIPCalloutLayout {

namespace {

// Gap between callouts at full size.
constexpr double gap = 5;
// Height of one overlay text line and the space below the overlay text.
constexpr double overlayLine = 14;
constexpr double overlaySpace = 18;

struct ColumnSplit {
    std::size_t first = 0; // callouts in the right-hand column
    double scale = 0;
};

// The split into a right and a left column that allows the largest scale;
// among equal scales the one with more callouts in the first column.
ColumnSplit bestSplit(std::span<const QSizeF> sizes, const QRectF &area)
{
    const std::size_t n = sizes.size();
    std::vector<double> offsets(n + 1, 0.0);
    double widest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        offsets[i + 1] = offsets[i] + sizes[i].height() + gap;
        widest = std::max(widest, sizes[i].width());
    }
    ColumnSplit best{n, -std::numeric_limits<double>::infinity()};
    for (std::size_t k = 0; k < n; ++k) {
        const double columnHeight = std::max(offsets[k + 1], offsets[n] - offsets[k + 1]) - gap;
        const int columns = k == n - 1 ? 1 : 2;
        double s = std::min({1.0, area.height() / columnHeight, area.width() / (widest * columns + (columns - 1) * gap)});
        // Sizes that are not numbers give a NaN scale: count it as 0 so that
        // the choice of split stays defined.
        if (!(s >= 0))
            s = 0;
        if (s >= best.scale)
            best = {k + 1, s};
    }
    return best;
}

std::vector<QRectF> defaultFrames(std::span<const QSizeF> sizes, const QRectF &area, const ColumnSplit &split)
{
    const double s = split.scale;
    std::vector<QRectF> frames;
    frames.reserve(sizes.size());
    double rightY = area.top();
    double leftY = area.top();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const double w = sizes[i].width() * s;
        const double h = sizes[i].height() * s;
        const bool right = i < split.first;
        double &y = right ? rightY : leftY;
        frames.emplace_back(right ? area.right() - w : area.left(), y, w, h);
        y += h + gap * s;
    }
    return frames;
}

// Moves frame i to the position nearest to its anchor where, grown by s, it
// overlaps no other frame; it stays where it is when there is none.
void moveToAnchor(std::vector<QRectF> &frames, std::size_t i, QPointF anchor, const QRectF &area, double s,
                  double W, double H)
{
    const QRectF current = frames[i];
    const double w = current.width();
    const double h = current.height();
    const QPointF target(anchor.x() * W - w / 2, anchor.y() * H - h / 2);
    const double g = gap * s;

    std::vector<double> xs{target.x(), current.left()};
    std::vector<double> ys{target.y(), current.top()};
    for (std::size_t j = 0; j < frames.size(); ++j) {
        if (j == i)
            continue;
        xs.push_back(frames[j].left() - w - g);
        xs.push_back(frames[j].right() + g);
        ys.push_back(frames[j].top() - h - g);
        ys.push_back(frames[j].bottom() + g);
    }
    const auto isFree = [&](const QRectF &frame) {
        const QRectF grown = frame.adjusted(-s, -s, s, s);
        for (std::size_t j = 0; j < frames.size(); ++j)
            if (j != i && viewrect::intersects(grown, frames[j]))
                return false;
        return true;
    };

    std::optional<QRectF> best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const double x : xs)
        for (const double y : ys) {
            const QPointF origin(std::min(std::max(x, area.left()), area.right() - w),
                                 std::min(std::max(y, area.top()), area.bottom() - h));
            const double score = viewrect::distance(origin, target);
            const QRectF frame(origin, QSizeF(w, h));
            if (score < bestScore && isFree(frame)) {
                best = frame;
                bestScore = score;
            }
        }
    if (best)
        frames[i] = *best;
}

} // namespace

QRectF area(int rows, double W, double H)
{
    const double left = std::min(0.19 * W, 64.0);
    const double top = std::min(std::max(rows, 2) * overlayLine + overlaySpace, 0.45 * H);
    const double rightMargin = std::min(0.025 * W, 8.0);
    const double bottomMargin = std::min(0.25 * H, 34.0);
    return {left, top, W - left - rightMargin, H - top - bottomMargin};
}

std::vector<QRectF> layout(std::span<const QSizeF> sizes, std::span<const std::optional<QPointF>> anchors, int rows,
                           double paneWidth, double paneHeight)
{
    if (sizes.empty() || !(paneWidth > 0) || !(paneHeight > 0) || !std::isfinite(paneWidth)
        || !std::isfinite(paneHeight))
        return {};
    const QRectF area = MIPCalloutLayout::area(rows, paneWidth, paneHeight);
    const ColumnSplit split = bestSplit(sizes, area);
    std::vector<QRectF> frames = defaultFrames(sizes, area, split);
    for (std::size_t i = 0; i < anchors.size() && i < frames.size(); ++i) {
        const std::optional<QPointF> &anchor = anchors[i];
        if (anchor && std::isfinite(anchor->x()) && std::isfinite(anchor->y()))
            moveToAnchor(frames, i, *anchor, area, split.scale, paneWidth, paneHeight);
    }
    return frames;
}

} // namespace MIPCalloutLayout
