#pragma once

// The outline of a side panel's section: a rounded rectangle whose top edge
// carries a folder tab at the left, 7 high, with a slanted right side 8 wide.
// The tab is tabWidth wide from the left edge but ends at least 16 before the
// right edge, leaving room for the slant and the corner. Corners are rounded
// by 4; the path lies 0.5 inside the rectangle so a thin stroke stays within.

#include <QPainterPath>
#include <QRectF>

namespace FolderOutline {

QPainterPath path(const QRectF &rect, qreal tabWidth);

} // namespace FolderOutline
