#include "launcher/PreviewSplit.h"

#include <algorithm>
#include <cmath>

double PreviewSplit::wanted(std::optional<double> stored)
{
    return stored && std::isfinite(*stored) ? *stored : defaultWidth;
}

double PreviewSplit::clampInto(double width, double room)
{
    // max before min: when the room is below the minimum the room wins, as in
    // the layout rule (which never places the preview beside the table then).
    return std::min(std::max(width, minimumWidth), room);
}

PreviewSplit::Layout PreviewSplit::layout(double width, double height, double minimumTableWidth,
                                          std::optional<double> stored)
{
    Layout layout;
    layout.room = width - minimumTableWidth - dividerWidth;
    layout.sideBySide = layout.room >= minimumWidth;
    if (layout.sideBySide) {
        layout.previewWidth = clampInto(wanted(stored), layout.room);
        layout.previewHeight = height;
    } else {
        layout.previewWidth = width;
        layout.previewHeight = std::max(0.0, std::min(stackedFraction * height, stackedMaximum));
    }
    return layout;
}

double PreviewSplit::drag(double shownWidth, double dx, double room)
{
    if (!splitStart_)
        splitStart_ = shownWidth;
    // Dragging to the left widens the panel.
    return clampInto(*splitStart_ - dx, room);
}

double PreviewSplit::adjust(double shownWidth, int direction, double room)
{
    return clampInto(shownWidth + (direction >= 0 ? step : -step), room);
}
