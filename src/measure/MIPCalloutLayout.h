#pragma once

// The statistics callouts of a maximum-intensity projection pane, stacked in
// one or two columns at the side of the image and scaled down together when
// they do not fit.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <span>
#include <vector>

namespace MIPCalloutLayout {

// One frame per callout, in order, for a pane of paneWidth × paneHeight
// points. `rows` overlay text lines (at least 2) are kept clear at the top.
// The first column stands at the right edge of the layout area and the rest
// at its left; a callout whose anchor (a fraction of the pane size) is given
// moves to the free position nearest to it. Empty for no callouts or an empty
// pane.
// The part of the pane the callouts stand in: clear of the overlay's text
// lines at the top, of the window column at the left and of the pane's
// controls at the bottom.
QRectF area(int rows, double paneWidth, double paneHeight);

std::vector<QRectF> layout(std::span<const QSizeF> sizes, std::span<const std::optional<QPointF>> anchors, int rows,
                           double paneWidth, double paneHeight);

} // namespace MIPCalloutLayout
