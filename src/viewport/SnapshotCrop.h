#pragma once

// The pixels of a window image that show one pane.

#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>

// The pane's rectangle in window points (y downwards) taken to the pixels of
// a window image drawn at `scale` pixels a point, each edge rounded to the
// nearest pixel on its own (halves away from zero), so a fractional
// rectangle may come out a pixel wider or taller than scale × its size.
// None when the result is empty or leaves the image, or a number is not
// finite.
std::optional<QRect> snapshotCrop(const QRectF &pane, double scale, const QSize &image);
