#include "platform/PopoverPlacement.h"

#include <algorithm>

namespace {

// Moves a span of the length into [low, high]; the low end wins when it does
// not fit.
int keepInside(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length + 1));
}

} // namespace

namespace PopoverPlacement {

QRect frame(const QRect &anchor, QSize size, const QRect &screen)
{
    const int width = std::max(0, size.width());
    const int height = std::max(0, size.height());
    int left = anchor.right() + 1 + gap;
    if (left + width - 1 > screen.right()) {
        const int leading = anchor.left() - gap - width;
        if (leading >= screen.left())
            left = leading;
    }
    const int top = anchor.top() + (anchor.height() - height) / 2;
    return {keepInside(left, width, screen.left(), screen.right()),
            keepInside(top, height, screen.top(), screen.bottom()), width, height};
}

} // namespace PopoverPlacement
