#pragma once

// Monochrome vector pictures drawn in one colour: the shape of the drawing
// (its coverage) is kept and every covered pixel takes the tint.

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Renders the SVG resource scaled to fit the size (aspect kept, centred) at
// the device pixel ratio and tints it. A null image when the resource does
// not exist or is no valid SVG, and for sizes or ratios that are not positive
// and finite or would need an image larger than 4096 pixels a side.
QImage tintedSvgImage(const QString &resourcePath, QSizeF size, const QColor &tint, qreal devicePixelRatio);

// A resource folder of such pictures, each named by its file name without
// ".svg".
struct TintedSvgFolder {
    QString path; // e.g. ":/icons"

    // The named picture as tintedSvgImage draws it; a null image for an empty
    // name or one that is not a plain file name.
    QImage image(const QString &name, QSizeF size, const QColor &tint, qreal devicePixelRatio) const;
    // Every picture's name, sorted.
    QStringList names() const;
};
