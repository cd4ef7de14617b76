#pragma once

// Where a popover opens: beside the edge of what it belongs to (a button, a
// control or the whole toolbar) that its design names, centred on that edge
// and kept on the screen.

#include <QRect>
#include <QSize>

namespace PopoverPlacement {

// Between the anchor's edge and the popover.
inline constexpr int gap = 6;

// The edge of the anchor the popover opens beside: the trailing (right)
// edge, the top edge, which popovers take unless told otherwise, or the
// bottom edge (a popover that hangs under a button of a row at the top).
enum class Edge {
    trailing,
    top,
    bottom,
};

// The popover's frame for the anchor's frame, the popover's size and the
// available frame of the screen, all in screen coordinates. When the popover
// would leave the screen on its side it opens on the opposite side (left of
// the anchor for the trailing edge, below it for the top edge, above it for
// the bottom edge) when that side
// has the room; it is then moved inside the screen (its top-left corner wins
// when it is larger than the screen).
QRect frame(const QRect &anchor, QSize size, const QRect &screen, Edge edge = Edge::trailing);

} // namespace PopoverPlacement
