#pragma once

// The system symbols the views show, by the names the views use
// ("chevron.down", "play.fill", "xmark"…). They are symbolic icons of the
// Adwaita theme, compiled into the program's resources by CMake
// (cmake/SystemSymbols.cmake holds the table of names and icons).

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace SymbolImage {

// The symbol fitted into the size (logical pixels, aspect kept, centred) at
// the device pixel ratio, every drawn pixel in the colour. A null image for an
// unknown name or an unusable size.
QImage image(const QString &name, QSizeF size, const QColor &color, qreal devicePixelRatio = 1.0);

// Every symbol name the program has, sorted.
QStringList names();

} // namespace SymbolImage
