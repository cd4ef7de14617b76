#pragma once

// The program's own monochrome icons (resources/icons, drawn on a 30 × 30
// grid in black strokes): tool icons "tool-<command>" and the menu icons of
// the CT window presets.

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace AssetImage {

// The icon fitted into the size (logical pixels, aspect kept, centred) at the
// device pixel ratio, tinted with the colour. A null image for a missing name
// or an unusable size.
QImage image(const QString &name, QSizeF size, const QColor &tint, qreal devicePixelRatio = 1.0);

// Every icon name the program has, sorted.
QStringList names();

} // namespace AssetImage
