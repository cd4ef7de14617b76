/*
 * Measures and draws the parts of a statistics card. measuredContent() hands the layout a line
 * height, a font scale and a width function, all taken from one font; the layout's placed texts
 * then come back to paintText(). Both sides must use the same font and point size, or the text
 * will not fill the room reserved for it. Each painting function restores the painter's state
 * before it returns.
 */
#include "viewport/ui/CardPainting.h"

#include "preferences/WorkstationTheme.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace CardPainting {

QFont font(double pointSize)
{
    return workstationFont({workstationFontFamily, pointSize});
}

double fontScale(double pointSize)
{
    // Cards are drawn on the main thread only; a font's measure never changes.
    static QHash<QString, double> measured;
    // The static cache has no lock. Its key describes the resolved font, size included, so each
    // size gets its own entry.
    const QFont cardFont = font(pointSize);
    const QString key = cardFont.key();
    if (const auto found = measured.constFind(key); found != measured.constEnd())
        return found.value();
    const QFontMetricsF metrics(cardFont);
    const QString reference = QString::fromLatin1(StatisticsCardLayout::referenceText);
    const double scale = StatisticsCardLayout::fontScale(
        QSizeF(metrics.horizontalAdvance(reference), metrics.height()), pointSize);
    measured.insert(key, scale);
    return scale;
}

StatisticsCardLayout::Content measuredContent(double pointSize)
{
    const QFont cardFont = font(pointSize);
    StatisticsCardLayout::Content content;
    content.fontScale = fontScale(pointSize);
    content.lineHeight = QFontMetricsF(cardFont).height();
    // The lambda holds its own copy of the metrics, so it stays valid after this function returns.
    content.width = [metrics = QFontMetricsF(cardFont)](const QString &text) {
        return metrics.horizontalAdvance(text);
    };
    return content;
}

void paintPanel(QPainter &painter, const QRectF &rect, QColor border, double borderWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(panel, QColor::fromRgbF(0, 0, 0, float(backgroundOpacity)));
    // A pen straddles its path, so the path moves in by half the border width. A border of 2 gives
    // an inset of 1 and a radius of 3, and the stroke's outer edge meets the panel's.
    const double inset = borderWidth / 2;
    QPainterPath edge;
    edge.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
    painter.restore();
}

void paintText(QPainter &painter, const StatisticsCardLayout::Text &placed, const QString &text, const QFont &font,
               Qt::Alignment alignment, QColor color)
{
    const double scale = placed.scale;
    // The negated tests also reject NaN, and a scale of zero must not reach the divisions below.
    if (text.isEmpty() || !(placed.rect.width() > 0) || !(placed.rect.height() > 0) || !(scale > 0))
        return;
    // The text is laid out in the card font and scaled as a whole, so it
    // takes exactly the width the layout measured.
    const QRectF room(0, 0, placed.rect.width() / scale, placed.rect.height() / scale);
    // The room is in unscaled units, matching the font's metrics: a rect 120 wide at scale 0.8
    // leaves 150 for the text before it is cut.
    const QString shown = placed.fits ? text : QFontMetricsF(font).elidedText(text, Qt::ElideRight, room.width());
    painter.save();
    painter.translate(placed.rect.topLeft());
    painter.scale(scale, scale);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(room, int(alignment | Qt::TextSingleLine), shown);
    painter.restore();
}

} // namespace CardPainting
