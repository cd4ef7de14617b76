/*
 * Draws the guide of a batch plan over a pane and keeps the result as an image in device pixels.
 * setScene() and setClearAreas() store state and ask for a repaint; paintEvent() then compares a
 * snapshot of what the drawing reads with the one behind the kept image, and calls the static
 * draw() only if they differ. Nothing here listens to the plan, so a change inside it shows at the
 * next paint, which someone else has to request.
 */
#include "viewport/ui/ExportGuideLayer.h"

#include "export/BatchPlan.h"
#include "export/ExportColors.h"
#include "viewport/BatchProjectionGuide.h"
#include "viewport/BatchRangeBox.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QtMath>

namespace exportguide {

QColor purple(double opacity = 1)
{
    QColor colour(exportRangePurple[0], exportRangePurple[1], exportRangePurple[2]);
    colour.setAlphaF(float(opacity));
    return colour;
}

QPen linePen(const QColor &colour, double width)
{
    QPen pen(colour, width);
    // Flat caps keep each dash at its set length; square ones would add half the pen width at both
    // ends.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

void strokeSegment(QPainter &painter, const ViewSegment &segment, const QPen &pen)
{
    painter.setPen(pen);
    painter.drawLine(segment.start, segment.end);
}

QPainterPath outlinePath(const ViewOutline &outline)
{
    QPainterPath path;
    // Reads the first point unconditionally, so an outline must not be empty.
    path.moveTo(outline[0]);
    for (std::size_t i = 1; i < outline.size(); ++i)
        path.lineTo(outline[i]);
    path.closeSubpath();
    return path;
}

// A line in the accent over a black halo, so it reads on any image.
void strokeHaloed(QPainter &painter, const QPainterPath &path, const QColor &accent, double halo, double width)
{
    painter.strokePath(path, linePen(QColor::fromRgbF(0, 0, 0, 0.8f), halo));
    painter.strokePath(path, linePen(accent, width));
}

// Lines of one pen as one stroke: a line per exported slice, hundreds of
// them, cost one pass of the painter instead of one each.
void strokeSegments(QPainter &painter, const std::vector<ViewSegment> &segments, const QPen &pen)
{
    if (segments.empty())
        return;
    QPainterPath path;
    for (const ViewSegment &segment : segments) {
        path.moveTo(segment.start);
        path.lineTo(segment.end);
    }
    painter.strokePath(path, pen);
}

// Paints from the bottom up: fill, frame, dashed centre lines, faces, and last the current slice,
// so that the accent lies over the purple.
void drawRangeBox(QPainter &painter, const BatchRangeBox &box, const QColor &accent)
{
    const ViewPolygon region = box.boxRegion();
    if (!region.empty()) {
        QPainterPath fill;
        fill.addPolygon(QPolygonF(QList<QPointF>(region.begin(), region.end())));
        fill.closeSubpath();
        painter.fillPath(fill, purple(0.18));
    }
    strokeSegments(painter, box.frameLines(), linePen(purple(0.65), 0.7));
    // Qt counts dash patterns in pen widths, hence the divisions below: 4 / 0.8 = 5 widths and 3 /
    // 0.8 = 3.75. A new pen width has to go into both divisors too.
    QPen dashed = linePen(QColor::fromRgbF(1, 1, 1, 0.82f), 0.8);
    // Dash lengths in points: 4 drawn, 3 left out, starting with a dash.
    dashed.setDashPattern({4 / 0.8, 3 / 0.8});
    for (const ViewSegment &line : box.centreLines())
        strokeSegment(painter, line, dashed);
    const QPen edge = linePen(purple(), 1.35);
    for (const auto &line : box.faceSegments())
        if (line)
            strokeSegment(painter, *line, edge);
    if (const auto current = box.currentSlice()) {
        QPainterPath path;
        path.moveTo(current->start);
        path.lineTo(current->end);
        // The halo shows (3.4 - 1.65) / 2 = 0.875 points of black on either side of the accent.
        strokeHaloed(painter, path, accent, 3.4, 1.65);
    }
}

void drawProjectionGuide(QPainter &painter, const BatchProjectionGuide &guide, const QColor &accent)
{
    QPainterPath wire = outlinePath(guide.first);
    wire.addPath(outlinePath(guide.last));
    // Joins corner i of the first outline to corner i of the last, so both must list their corners
    // in the same order.
    for (std::size_t i = 0; i < guide.first.size(); ++i) {
        wire.moveTo(guide.first[i]);
        wire.lineTo(guide.last[i]);
    }
    painter.strokePath(wire, linePen(purple(0.8), 1));
    if (guide.current)
        strokeHaloed(painter, outlinePath(*guide.current), accent, 3.1, 1.5);
}

} // namespace exportguide

ExportGuideLayer::ExportGuideLayer(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Whatever the caller put into scene.clear is dropped; setClearAreas() is the way to change it.
void ExportGuideLayer::setScene(Scene scene)
{
    // The clear areas follow the pane's texts, not the plan.
    scene.clear = std::move(scene_.clear);
    scene_ = std::move(scene);
    update();
}

void ExportGuideLayer::setClearAreas(std::vector<QRectF> areas)
{
    if (areas == scene_.clear)
        return;
    scene_.clear = std::move(areas);
    update();
}

void ExportGuideLayer::draw(QPainter &painter, const Scene &scene)
{
    // The guarded pointer turns null when the plan is destroyed, which then counts as nothing to
    // draw.
    if (!scene.plan || scene.guide == ExportTab::Guide::none)
        return;
    BatchPlan &plan = *scene.plan;
    // Clip, pen, brush and antialiasing are changed below, so the painter is handed back as it
    // came. An early return before restore() would leave them set.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!scene.clear.empty()) {
        // Everything but the clear areas (each grown to whole pixels), far
        // beyond any pane: a region of rectangles, which the painter clips
        // spans against cheaply, where a path would be drawn as a mask.
        QRegion kept(QRect(-100000, -100000, 200000, 200000));
        for (const QRectF &area : scene.clear)
            kept -= QRegion(area.toAlignedRect());
        // Intersecting keeps a clip the caller has already set in force.
        painter.setClipRegion(kept, Qt::IntersectClip);
    }
    switch (scene.guide) {
    case ExportTab::Guide::rangeBox:
        if (const auto box = BatchRangeBox::over(plan, scene.camera))
            exportguide::drawRangeBox(painter, *box, scene.accent);
        break;
    case ExportTab::Guide::projection:
        if (const auto guide = BatchProjectionGuide::of(plan, scene.camera))
            exportguide::drawProjectionGuide(painter, *guide, scene.accent);
        break;
    case ExportTab::Guide::cropOutline:
        painter.setPen(exportguide::linePen(exportguide::purple(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(plan.cropFrame());
        break;
    case ExportTab::Guide::none:
        break;
    }
    painter.restore();
}

std::optional<ExportGuideLayer::Drawn> ExportGuideLayer::drawnNow() const
{
    if (!scene_.plan || scene_.guide == ExportTab::Guide::none)
        return std::nullopt;
    const qreal ratio = devicePixelRatioF();
    // Rounded up so the image covers a partly filled last pixel: 301 points at a ratio of 1.5 are
    // 451.5, so 452 pixels. The size is part of the comparison, so a resize draws anew.
    return Drawn{scene_.plan->snapshot(), scene_.guide, scene_.camera, scene_.accent, scene_.clear,
                 QSize(qCeil(width() * ratio), qCeil(height() * ratio))};
}

void ExportGuideLayer::paintEvent(QPaintEvent *)
{
    std::optional<Drawn> now = drawnNow();
    if (!now) {
        // Forgets the snapshot together with the image. If it stayed, the same scene coming back
        // would match it and paint an empty image.
        drawn_.reset();
        image_ = QImage();
        return;
    }
    if (now != drawn_) {
        image_ = QImage(now->pixels, QImage::Format_ARGB32_Premultiplied);
        // Must be set before painting starts: draw() works in points, and the ratio scales them to
        // the image's pixels.
        image_.setDevicePixelRatio(devicePixelRatioF());
        image_.fill(Qt::transparent);
        QPainter offscreen(&image_);
        draw(offscreen, scene_);
        // Painting on the image has to end before it is drawn to the widget below.
        offscreen.end();
        drawn_ = std::move(now);
        ++drawings_;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), image_);
}
