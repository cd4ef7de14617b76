/*
 * Strokes a fixed path, laid out on a 30-unit grid, through a painter transform that maps the grid
 * onto the caller's frame.
 */
#include "app/ui/PatientPrivacyGlyph.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double gridSide = 30;

QPainterPath glyphPath()
{
    QPainterPath path;
    path.addEllipse(QRectF(10.2, 4.8, 8.9, 8.9)); // the head
    path.moveTo(4, 23);
    path.quadTo(5.4, 16.3, 13.3, 15.7); // the left shoulder
    path.moveTo(17.8, 16.1);
    path.quadTo(24.7, 17.9, 25.4, 25); // the right shoulder
    path.moveTo(2, 26.5);
    path.lineTo(28, 4); // the slash
    return path;
}

} // namespace

void drawPatientPrivacyGlyph(QPainter &painter, const QRectF &frame, const QColor &color)
{
    // A NaN, infinite, zero or negative size leaves the painter untouched.
    if (!(std::isfinite(frame.width()) && std::isfinite(frame.height()) && frame.width() > 0 && frame.height() > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(frame.topLeft());
    // The pen scales along with the path: in a 15 × 15 frame the 0.85 stroke is 0.425 wide.
    painter.scale(frame.width() / gridSide, frame.height() / gridSide);
    QPen pen(color, 0.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyphPath());
    painter.restore();
}
