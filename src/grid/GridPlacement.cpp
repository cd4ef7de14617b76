#include "grid/GridPlacement.h"

#include <cmath>

namespace {

// Cell frames come from the preset rule and are finite for finite bounds;
// half pixels go away from zero, so an edge and the same edge one gap later
// round alike.
int roundedEdge(double value)
{
    return int(std::round(value));
}

} // namespace

namespace GridPlacement {

QSize sizeThatFits(std::optional<int> width, std::optional<int> height)
{
    return {width.value_or(10), height.value_or(10)};
}

QRect cellRect(const PaneGridPreset &preset, int index, const QRect &bounds, int gap)
{
    const PaneRect frame = preset.cellFrame(index, bounds.width(), bounds.height(), gap);
    const int left = roundedEdge(frame.x);
    const int top = roundedEdge(frame.y);
    const int right = roundedEdge(frame.x + frame.width);
    const int bottom = roundedEdge(frame.y + frame.height);
    return {bounds.x() + left, bounds.y() + top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

} // namespace GridPlacement
