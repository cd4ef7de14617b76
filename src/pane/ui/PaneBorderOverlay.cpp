/*
 * Paints one of three border styles just inside the widget's rectangle, from a stroke that may be
 * absent. Stroke and accent colour are read at each paint, so setStroke only stores the value and
 * schedules a repaint. Solid and dashed borders are pen strokes, while the band is made of filled
 * whole-pixel rectangles.
 */
#include "pane/ui/PaneBorderOverlay.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QPainter>
#include <QPen>

#include <cmath>

PaneBorderOverlay::PaneBorderOverlay(Line line, std::optional<Stroke> stroke, QWidget *parent)
    : QWidget(parent), line_(line), stroke_(stroke)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaneBorderOverlay::setStroke(std::optional<Stroke> stroke)
{
    stroke_ = stroke;
    update();
}

void PaneBorderOverlay::paintEvent(QPaintEvent *)
{
    if (!stroke_)
        return;
    const QColor color = stroke_->color ? *stroke_->color : currentAccentColor();
    const double width = stroke_->width;
    QPainter painter(this);
    switch (line_) {
    case Line::solid: {
        QPen pen(color, width);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // A pen stroke is centred on its path, so the path moves in by half the width: at width 4
        // it lies 2 in and the line covers 0 to 4 instead of being clipped.
        const double half = width / 2;
        painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
        break;
    }
    case Line::dashed: {
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        pen.setDashPattern({2.5, 1.5});
        pen.setDashOffset(0);
        painter.setPen(pen);
        const double inset = width / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 1, 1);
        break;
    }
    case Line::band: {
        // The range is tested before rounding, so NaN, infinity or a width outside 1 to 64 gives 1
        // pixel; 2.5 gives 3.
        const int band = std::isfinite(width) && width >= 1 && width <= 64 ? int(std::lround(width)) : 1;
        const QRect area = rect();
        painter.fillRect(QRect(area.left(), area.top(), area.width(), band), color);
        // bottom() is the last row itself, hence the + 1: with height 100 and band 3 the strip
        // starts at row 97 and ends at 99.
        painter.fillRect(QRect(area.left(), area.bottom() - band + 1, area.width(), band), color);
        painter.fillRect(QRect(area.left(), area.top(), band, area.height()), color);
        painter.fillRect(QRect(area.right() - band + 1, area.top(), band, area.height()), color);
        break;
    }
    }
}
