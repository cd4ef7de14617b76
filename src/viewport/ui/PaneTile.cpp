/*
 * Paints a fixed-size button from stored values. The setters keep a value and ask for a repaint,
 * and paintEvent builds the tile from back to front: ground, border, then text or image.
 */
#include "viewport/ui/PaneTile.h"

#include "platform/ui/AssetImage.h"
#include "platform/ui/SymbolImage.h"

#include <QPainter>
#include <QPainterPath>

PaneTile::PaneTile(QSize size, double radius, double opacity, QWidget *parent)
    : QAbstractButton(parent), size_(size), radius_(radius), opacity_(opacity)
{
    setFixedSize(size);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void PaneTile::setContent(Content content, const QString &name, QSizeF fit)
{
    content_ = content;
    name_ = name;
    // A default QSizeF counts as empty and gives 60 percent of the tile: 22 by 18 becomes 13.2 by
    // 10.8.
    fit_ = fit.isEmpty() ? QSizeF(size_) * 0.6 : fit;
    update();
}

void PaneTile::setForeground(const QColor &colour)
{
    foreground_ = colour;
    update();
}

void PaneTile::setTextFont(const QFont &font)
{
    setFont(font);
    update();
}

void PaneTile::setBorder(const QColor &colour, double width)
{
    border_ = colour;
    borderWidth_ = width;
    update();
}

void PaneTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath shape;
    shape.addRoundedRect(box, radius_, radius_);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, float(opacity_)));
    if (borderWidth_ > 0) {
        // A stroke is centred on its path, so half its width is the inset that keeps it inside:
        // width 2 moves the path in by 1.
        const double half = borderWidth_ / 2;
        QPainterPath edge;
        edge.addRoundedRect(box.adjusted(half, half, -half, -half), radius_, radius_);
        painter.strokePath(edge, QPen(border_, borderWidth_));
    }
    // Disabling fades the content alone, to alpha 90 of 255; ground and border stay.
    const QColor ink = isEnabled() ? foreground_ : QColor(foreground_.red(), foreground_.green(), foreground_.blue(), 90);
    if (content_ == Content::text) {
        painter.setPen(ink);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, name_);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QImage image = content_ == Content::symbol ? SymbolImage::image(name_, fit_, ink, ratio)
                                                     : AssetImage::image(name_, fit_, ink, ratio);
    if (image.isNull())
        return;
    // Device pixels back to points: 26 pixels at ratio 2 are drawn 13 wide.
    const QSizeF drawn = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
}
