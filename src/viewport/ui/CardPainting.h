#pragma once

// What the statistics cards of slice panes and projections share in drawing:
// the dark rounded panel with its border in the mark's colour, and one line
// of text that shrinks before it is elided.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace CardPainting {

inline constexpr double cornerRadius = 4;
inline constexpr double backgroundOpacity = 0.88;

// The workstation font at a size in points.
QFont font(double pointSize);

// The panel: black at 0.88 opacity, and the border stroked inside its edge.
void paintPanel(QPainter &painter, const QRectF &rect, QColor border, double borderWidth);

// One line: at full size when it fits, else shrunk down to minimumScale of
// the size, and elided when it does not fit even then.
void paintLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, double minimumScale,
               Qt::Alignment alignment, QColor color);

} // namespace CardPainting
