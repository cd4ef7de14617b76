/*
 * Draws a frame and its overlays onto one canvas for export. renderImage() checks the size,
 * centres the frame on black, builds the scene for the pane and camera, and passes it to draw().
 * That walks the items in order, so later ones cover earlier ones, and draws texts, marks and
 * rings in the colour of their mark, or white without one. Preferences are read anew for each
 * frame.
 */
#include "viewport/ui/BatchOverlays.h"

#include "base/ImportError.h"
#include "measure/ui/MeasurementColor.h"
#include "measure/ui/MeasurementLabelFont.h"
#include "platform/DefaultsFlag.h"
#include "preferences/StationPreferences.h"
#include "preferences/WorkstationTheme.h"
#include "preferences/ui/WorkstationStyle.h"
#include "viewport/ui/PaneDrawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace BatchOverlays {

namespace batchoverlays_ui_detail {

// setPixelSize replaces the point size passed just before, so the text does not depend on the
// resolution of the device.
QFont overlayFont()
{
    QFont font = workstationFont(WorkstationFont{workstationFontName, 11});
    // One point of the frame is one pixel of the file, whatever the screen.
    font.setPixelSize(11);
    return font;
}

void drawText(QPainter &painter, const BatchOverlayItem &item, const QColor &colour)
{
    const QFontMetricsF metrics(painter.font());
    const QStringList lines = item.text.split(u'\n');
    // The box is as wide as the widest line and as high as all of them: three lines of 13 pixels
    // give 39.
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const double height = metrics.height() * double(lines.size());
    QPointF topLeft = item.anchor;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    // The anchor is the corner of the box that the item names. With a box 80 wide and 26 high, a
    // topRight anchor at x 500 starts the box at x 420, and a bottomLeft anchor at y 500 starts it
    // at y 474.
    switch (item.corner) {
    case BatchOverlayItem::Corner::topLeft:
        break;
    case BatchOverlayItem::Corner::topRight:
        topLeft.rx() -= width;
        alignment = Qt::AlignRight | Qt::AlignTop;
        break;
    case BatchOverlayItem::Corner::bottomLeft:
        topLeft.ry() -= height;
        break;
    }
    const QRectF box(topLeft, QSizeF(width, height));
    // The shadow goes first so that the coloured text lies on top of it.
    painter.setPen(Qt::black);
    painter.drawText(box.translated(1, 1), int(alignment), item.text);
    painter.setPen(colour);
    painter.drawText(box, int(alignment), item.text);
}

} // namespace batchoverlays_ui_detail

void draw(QPainter &painter, const BatchOverlayScene &scene)
{
    using namespace batchoverlays_ui_detail;
    const StationConfiguration station = StationPreferences::current();
    MarkStyle style;
    style.viewPane = scene.pane;
    style.handlePane = scene.pane;
    style.slab = scene.slab;
    style.lineWidth = station.lineWidth;
    style.labels = LabelStyle{station, measurementLabelMeasurer(), {}};

    painter.save();
    painter.setFont(overlayFont());
    for (const BatchOverlayItem &item : scene.items) {
        // item.mark is an index into scene.marks, not an id, and must be in range.
        const ImageMeasurement *mark = item.mark ? &scene.marks[*item.mark] : nullptr;
        const QColor colour = mark ? measurementColor(*mark) : QColor(Qt::white);
        switch (item.kind) {
        case BatchOverlayItem::Kind::text:
            drawText(painter, item, colour);
            break;
        case BatchOverlayItem::Kind::mark:
            if (mark)
                drawMeasurement(*mark, scene.camera, painter, true, std::nullopt, style);
            // drawMeasurement gets the same painter and may set a font of its own, so the overlay
            // font is put back for the next text.
            painter.setFont(overlayFont());
            break;
        case BatchOverlayItem::Kind::ring: {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(colour, 1));
            painter.setBrush(Qt::NoBrush);
            // Centres a ring 6 pixels wide on the anchor: at (100, 50) it spans 97 to 103 across
            // and 47 to 53 down.
            painter.drawEllipse(QRectF(item.anchor - QPointF(3, 3), QSizeF(6, 6)));
            painter.restore();
            break;
        }
        }
    }
    painter.restore();
}

QImage renderImage(const QImage &image, const Workspace &workspace, Pane pane, const Camera &camera)
{
    const double w = camera.size.width();
    const double h = camera.size.height();
    // Written as a negated test so that a NaN size, which fails every comparison, is refused too.
    if (!(w >= 1 && h >= 1 && w <= 65535 && h <= 65535))
        throw ImportError(QStringLiteral("Cannot render the requested overlays."));
    QImage frame(int(std::lround(w)), int(std::lround(h)), QImage::Format_RGB32);
    if (frame.isNull())
        throw ImportError(QStringLiteral("Cannot render the requested overlays."));
    frame.fill(Qt::black);
    QPainter painter(&frame);
    // Whole-pixel offsets keep the frame from being resampled: an image 100 wide on a canvas of
    // 101 gives 0.5, floored to 0. A frame larger than the canvas gets a negative offset and is
    // cropped on both sides.
    painter.drawImage(QPointF(std::floor((frame.width() - image.width()) / 2.0),
                              std::floor((frame.height() - image.height()) / 2.0)),
                      image);
    draw(painter, batchOverlayScene(workspace, pane, camera, DefaultsFlag::hidePatientData().value(),
                                    StationPreferences::current()));
    // The painter must release the canvas before it is returned, since the return value is made
    // before the painter's destructor runs.
    painter.end();
    return frame;
}

} // namespace BatchOverlays
