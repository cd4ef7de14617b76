/*
 * Paints a button as a bordered frame with a colour swatch inside, repainting when the colour
 * changes.
 */
#include "settings/ui/ColorWell.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QPainter>

ColorWell::ColorWell(const QString &accessibleName, QWidget *parent) : QPushButton(parent)
{
    setFixedSize(wellWidth, wellHeight);
    setAccessibleName(accessibleName);
}

void ColorWell::setColor(const QColor &color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void ColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-wide pen stays inside the widget: 44 by 22 gives a 43 by 21
    // frame and a 37 by 15 swatch.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(atOpacity(palette().color(QPalette::WindowText), isDown() ? 0.6 : 0.3), 1));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRoundedRect(frame, 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawRoundedRect(frame.adjusted(3, 3, -3, -3), 3, 3);
}
