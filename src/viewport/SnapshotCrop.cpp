/*
 * Rounds the four edges of a pane to image pixels and accepts the rectangle only when it lies
 * wholly inside the image.
 */
#include "viewport/SnapshotCrop.h"

#include <cmath>

namespace {

// Halves away from zero; none for a number no pixel edge can be.
std::optional<int> edge(double points, double scale)
{
    const double pixels = std::round(points * scale);
    // The limit keeps each edge, and the difference of two edges, within an int.
    if (!std::isfinite(pixels) || std::fabs(pixels) > 1e9)
        return std::nullopt;
    return int(pixels);
}

} // namespace

std::optional<QRect> snapshotCrop(const QRectF &pane, double scale, const QSize &image)
{
    const auto left = edge(pane.left(), scale);
    const auto top = edge(pane.top(), scale);
    // At scale 1, left 10.3 and width 20.4 give edges 10 and 31, so the crop is 21 wide.
    const auto right = edge(pane.left() + pane.width(), scale);
    const auto bottom = edge(pane.top() + pane.height(), scale);
    if (!left || !top || !right || !bottom)
        return std::nullopt;
    const QRect crop(*left, *top, *right - *left, *bottom - *top);
    if (crop.isEmpty() || !QRect(QPoint(0, 0), image).contains(crop))
        return std::nullopt;
    return crop;
}
