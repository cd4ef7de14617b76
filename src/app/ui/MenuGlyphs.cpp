/*
 * Renders the small menu images. Each drawing function hands a callback to glyph(), which prepares
 * a transparent 14-point canvas at the requested pixel ratio and lets the callback paint in
 * points. Grid and thickness images come out black and can then be recoloured by tinted(), while
 * the palette swatch carries its own colours. No state is kept between calls.
 */
#include "app/ui/MenuGlyphs.h"

#include "preferences/PaneGridPreset.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <array>
#include <cmath>
#include <functional>

namespace {

// Bounds each side and the pane count, so the drawing loop runs at most 144 times.
constexpr std::int64_t largestGlyphGrid = 144;

struct WindowAsset {
    const char *preset;
    const char *asset;
};

constexpr std::array<WindowAsset, 7> windowAssets{{
    {"Soft Tissue", "menu-torso"},
    {"Lung", "menu-lung"},
    {"Bone", "menu-bone"},
    {"Brain", "menu-brain"},
    {"Liver", "tool-liver"},
    {"Mediastinum", "menu-heart"},
    {"Vascular", "menu-vessel"},
}};

struct BarHeight {
    int millimetres;
    double height;
};

constexpr std::array<BarHeight, 5> barHeights{{{1, 0.7}, {3, 1.6}, {5, 2.6}, {10, 4.3}, {20, 7.0}}};

// The upper limit caps the canvas at 16 × 14 = 224 pixels a side.
bool isUsableRatio(qreal ratio)
{
    return std::isfinite(ratio) && ratio > 0 && ratio <= 16;
}

// A transparent glyph; the drawing runs in points from the top left, black
// set for fills and strokes.
QImage glyph(qreal devicePixelRatio, const std::function<void(QPainter &)> &draw)
{
    if (!isUsableRatio(devicePixelRatio))
        return {};
    // Rounded up so that a fractional ratio does not cut off the last column: 1.25 gives 17.5,
    // hence 18 pixels.
    const int pixels = int(std::ceil(MenuGlyphs::side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black));
    painter.setBrush(Qt::black);
    draw(painter);
    return image;
}

} // namespace

namespace MenuGlyphs {

QString windowAsset(const QString &presetName)
{
    for (const WindowAsset &entry : windowAssets)
        if (presetName == QLatin1String(entry.preset))
            return QString::fromLatin1(entry.asset);
    return QStringLiteral("menu-custom");
}

QImage gridGlyph(std::int64_t rows, std::int64_t columns, bool splitLeft, qreal devicePixelRatio)
{
    const PaneGridPreset preset{rows, columns, splitLeft};
    // rows × columns cannot overflow once each is within the largest grid.
    const bool drawable = rows > 0 && columns > 0 && rows <= largestGlyphGrid && columns <= largestGlyphGrid
                          && preset.paneCount() <= largestGlyphGrid;
    return glyph(devicePixelRatio, [&](QPainter &painter) {
        // A refused grid gives a blank transparent image, not a null one.
        if (!drawable)
            return;
        painter.setPen(QPen(Qt::black, 0.65));
        painter.setBrush(Qt::NoBrush);
        for (std::int64_t index = 0; index < preset.paneCount(); ++index) {
            const PaneRect cell = preset.cellFrame(index, 13, 12, 0.65);
            // The offsets centre a 13 × 12 area in the 14-point square: (14 − 13) / 2 and (14 −
            // 12) / 2. The 0.28 inset makes up for most of the pen's half width of 0.325.
            const QRectF frame =
                QRectF(cell.x + 0.5, cell.y + 1, cell.width, cell.height).adjusted(0.28, 0.28, -0.28, -0.28);
            painter.drawRoundedRect(frame, 0.4, 0.4);
        }
    });
}

// Nothing is interpolated: 4 mm gives 1.0, lower than the 1.6 of 3 mm.
double thicknessBarHeight(int millimetres)
{
    for (const BarHeight &entry : barHeights)
        if (entry.millimetres == millimetres)
            return entry.height;
    return 1.0;
}

QImage thicknessGlyph(int millimetres, qreal devicePixelRatio)
{
    const double height = thicknessBarHeight(millimetres);
    return glyph(devicePixelRatio, [height](QPainter &painter) {
        painter.setPen(Qt::NoPen);
        // Centred on y = 7: 5 mm has height 2.6 and spans 5.7 to 8.3.
        painter.drawRoundedRect(QRectF(1, 7 - height / 2, 12, height), 0.3, 0.3);
    });
}

QImage paletteSwatch(Palette palette, qreal devicePixelRatio)
{
    return glyph(devicePixelRatio, [palette](QPainter &painter) {
        const QRectF frame(0.5, 2.5, 13, 9);
        QPainterPath outline;
        outline.addRoundedRect(frame, 2, 2);
        const PaletteStrip *strip = paletteGradientStrip(palette);
        // QImage wraps the strip's bytes without copying them or knowing their length, so the size
        // must match first. Otherwise only the outline is drawn.
        if (strip && strip->rgba.size() == PaletteStrip::bytesPerRow) {
            const QImage gradient(reinterpret_cast<const uchar *>(strip->rgba.constData()), PaletteStrip::width,
                                  PaletteStrip::height, PaletteStrip::bytesPerRow, QImage::Format_RGBA8888);
            // The clip must end before the outline is stroked, or the outer half of the stroke
            // would be cut off.
            painter.save();
            painter.setClipPath(outline);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(frame, gradient);
            painter.restore();
        }
        // This colour is baked into the image, so a swatch made before a palette change keeps its
        // old outline.
        QColor secondary = QGuiApplication::palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.55f);
        painter.setPen(QPen(secondary, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    });
}

QImage tinted(const QImage &templateImage, const QColor &color)
{
    if (templateImage.isNull())
        return {};
    QImage image = templateImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn multiplies the fill by the alpha already there, so antialiased edges stay soft and
    // empty pixels stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

} // namespace MenuGlyphs
