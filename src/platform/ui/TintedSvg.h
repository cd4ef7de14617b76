#pragma once

// Monochrome vector pictures drawn in one colour: the shape of the drawing
// (its coverage) is kept and every covered pixel takes the tint.

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>

// Renders the SVG resource scaled to fit the size (aspect kept, centred) at
// the device pixel ratio and tints it. A null image when the resource does
// not exist or is no valid SVG, and for sizes or ratios that are not positive
// and finite or would need an image larger than 4096 pixels a side.
QImage tintedSvgImage(const QString &resourcePath, QSizeF size, const QColor &tint, qreal devicePixelRatio);
