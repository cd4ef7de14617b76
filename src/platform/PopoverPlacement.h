#pragma once

// Where a command popover opens: beside the trailing (right) edge of what it
// belongs to, a button or the whole toolbar, centred on it vertically and
// kept on the screen.

#include <QRect>
#include <QSize>

namespace PopoverPlacement {

// Between the anchor's edge and the popover.
inline constexpr int gap = 6;

// The popover's frame for the anchor's frame, the popover's size and the
// available frame of the screen, all in screen coordinates. When the popover
// would leave the screen on the right it opens on the anchor's left instead;
// it is then moved inside the screen (its top-left corner wins when it is
// larger than the screen).
QRect frame(const QRect &anchor, QSize size, const QRect &screen);

} // namespace PopoverPlacement
