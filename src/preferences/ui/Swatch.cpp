/*
 * Draws a colour map's gradient strip stretched over a rectangle. The drawing is in the static
 * paint(), which needs no widget; paintEvent() calls it with the widget's bounds.
 */
#include "preferences/ui/Swatch.h"

#include "preferences/PaletteMenuModel.h"

#include <QImage>
#include <QPainter>

Swatch::Swatch(Palette colourMap, QWidget *parent) : QWidget(parent), colourMap_(colourMap)
{
    setFixedSize(PaletteMenuLayout::swatchWidth, PaletteMenuLayout::swatchHeight);
    // The control around the swatch names the colour map.
    setAccessibleName(QString());
}

void Swatch::setColourMap(Palette colourMap)
{
    colourMap_ = colourMap;
    update();
}

QSize Swatch::sizeHint() const
{
    return {PaletteMenuLayout::swatchWidth, PaletteMenuLayout::swatchHeight};
}

void Swatch::paint(QPainter &painter, const QRect &rectangle, Palette colourMap)
{
    // The QImage below wraps the strip's bytes without copying or checking them, so a strip of any
    // other size is turned away here.
    const PaletteStrip *strip = paletteGradientStrip(colourMap);
    if (!strip || strip->rgba.size() != PaletteStrip::bytesPerRow)
        return;
    const QImage image(reinterpret_cast<const uchar *>(strip->rgba.constData()), PaletteStrip::width,
                       PaletteStrip::height, PaletteStrip::bytesPerRow, QImage::Format_RGBA8888);
    // The painter may be the caller's, so the smoothing hint is undone afterwards.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rectangle, image);
    painter.restore();
}

void Swatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), colourMap_);
}
