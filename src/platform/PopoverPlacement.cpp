#include "platform/PopoverPlacement.h"

#include <algorithm>

namespace {

// Moves a span of the length into [low, high]; the low end wins when it does
// not fit.
int keepInside(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length + 1));
}

// The start of a span of the length beside [near, far] of the anchor along
// one axis: after far, or before near when after leaves [low, high] and
// before does not.
int besideAfter(int near, int far, int length, int low, int high)
{
    const int after = far + 1 + PopoverPlacement::gap;
    if (after + length - 1 <= high)
        return after;
    const int before = near - PopoverPlacement::gap - length;
    return before >= low ? before : after;
}

// The same, preferring the side before near.
int besideBefore(int near, int far, int length, int low, int high)
{
    const int before = near - PopoverPlacement::gap - length;
    if (before >= low)
        return before;
    const int after = far + 1 + PopoverPlacement::gap;
    return after + length - 1 <= high ? after : before;
}

} // namespace

namespace PopoverPlacement {

QRect frame(const QRect &anchor, QSize size, const QRect &screen, Edge edge)
{
    const int width = std::max(0, size.width());
    const int height = std::max(0, size.height());
    int left = 0;
    int top = 0;
    switch (edge) {
    case Edge::trailing:
        left = besideAfter(anchor.left(), anchor.right(), width, screen.left(), screen.right());
        top = anchor.top() + (anchor.height() - height) / 2;
        break;
    case Edge::top:
        left = anchor.left() + (anchor.width() - width) / 2;
        top = besideBefore(anchor.top(), anchor.bottom(), height, screen.top(), screen.bottom());
        break;
    case Edge::bottom:
        left = anchor.left() + (anchor.width() - width) / 2;
        top = besideAfter(anchor.top(), anchor.bottom(), height, screen.top(), screen.bottom());
        break;
    }
    return {keepInside(left, width, screen.left(), screen.right()),
            keepInside(top, height, screen.top(), screen.bottom()), width, height};
}

} // namespace PopoverPlacement
