#include "viewport/ui/CardPainting.h"

#include "measure/ui/MeasurementLabelFont.h"
#include "preferences/WorkstationTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace CardPainting {

QFont font(double pointSize)
{
    // The label font installs the family's substitutes.
    QFont font = measurementLabelFont();
    font.setFamily(QString::fromLatin1(workstationFontFamily));
    font.setPointSizeF(pointSize);
    return font;
}

void paintPanel(QPainter &painter, const QRectF &rect, QColor border, double borderWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(panel, QColor::fromRgbF(0, 0, 0, float(backgroundOpacity)));
    const double inset = borderWidth / 2;
    QPainterPath edge;
    edge.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    painter.restore();
}

void paintLine(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, double minimumScale,
               Qt::Alignment alignment, QColor color)
{
    if (rect.width() <= 0 || text.isEmpty())
        return;
    QFont fitted = font;
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    if (width > rect.width()) {
        const double scale = std::max(rect.width() / width, minimumScale);
        fitted.setPointSizeF(font.pointSizeF() * scale);
    }
    const QFontMetricsF metrics(fitted);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter.save();
    painter.setFont(fitted);
    painter.setPen(color);
    painter.drawText(rect, int(alignment | Qt::TextSingleLine), shown);
    painter.restore();
}

} // namespace CardPainting
