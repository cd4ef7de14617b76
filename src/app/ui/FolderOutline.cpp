/*
 * Draws one closed path clockwise from just right of the top left corner: along the tab, down its
 * slant, then around the body and back to the start.
 */
#include "app/ui/FolderOutline.h"

#include <algorithm>
#include <cmath>

namespace FolderOutline {

QPainterPath path(const QRectF &rect, qreal tabWidth)
{
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal left = r.left();
    const qreal right = r.right();
    const qreal top = r.top();
    const qreal bottom = r.bottom();
    // A width that is not a number would make every later point invalid.
    const qreal tab = std::isfinite(tabWidth) ? tabWidth : 0;
    // With a rect from 0 to 200 and a tabWidth of 190, the tab ends at min(190.5, 183.5) = 183.5
    // and its slant at 191.5, 4 before the corner begins at 195.5.
    const qreal tabEnd = std::min(left + tab, right - 16);

    QPainterPath outline;
    outline.moveTo(left + 4, top);
    outline.lineTo(tabEnd, top);
    outline.lineTo(tabEnd + 8, top + 7);
    outline.lineTo(right - 4, top + 7);
    outline.quadTo(right, top + 7, right, top + 11);
    outline.lineTo(right, bottom - 4);
    outline.quadTo(right, bottom, right - 4, bottom);
    outline.lineTo(left + 4, bottom);
    outline.quadTo(left, bottom, left, bottom - 4);
    outline.lineTo(left, top + 4);
    outline.quadTo(left, top, left + 4, top);
    outline.closeSubpath();
    return outline;
}

} // namespace FolderOutline
