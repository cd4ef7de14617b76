#pragma once

// What the statistics cards of slice panes and projections share in drawing:
// the card font and how much larger it is than the font the cards' numbers
// assume, the dark rounded panel with its border in the mark's colour, and
// the texts placed by StatisticsCardLayout.

#include "viewport/StatisticsCardLayout.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace CardPainting {

inline constexpr double cornerRadius = 4;
inline constexpr double backgroundOpacity = 0.88;

// The workstation font at a size in the design's points.
QFont font(double pointSize);

// StatisticsCardLayout::fontScale of the card font at that size, measured
// once per font.
double fontScale(double pointSize);

// The content of a card drawn in the card font at that size: its line height
// and text widths; the caller adds the size and the texts.
StatisticsCardLayout::Content measuredContent(double pointSize);

// The panel: black at 0.88 opacity, and the border stroked inside its edge.
void paintPanel(QPainter &painter, const QRectF &rect, QColor border, double borderWidth);

// One text where the layout put it, at its scale, cut with an ellipsis when
// it does not fit whole.
void paintText(QPainter &painter, const StatisticsCardLayout::Text &placed, const QString &text, const QFont &font,
               Qt::Alignment alignment, QColor color);

} // namespace CardPainting
