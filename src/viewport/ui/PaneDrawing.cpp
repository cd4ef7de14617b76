/*
 * Draws measurement marks and the overlay of an image pane with a painter in pane coordinates.
 * Marks are held in volume space and projected through a camera on every draw, so the same mark
 * can be drawn on a pane or in the loupe by changing the camera. drawMeasurement is the shared
 * core: drawOverlay calls it with full detail between the leaders and the maximum markers, and
 * drawLoupeOverlay calls it for the outline alone. Line widths and dot sizes are in points and do
 * not grow with zoom.
 */
#include "viewport/ui/PaneDrawing.h"

#include "measure/AnnotationCallout.h"
#include "measure/MeasurementHandles.h"
#include "measure/ui/MeasurementColor.h"
#include "measure/ui/MeasurementLabelFont.h"
#include "preferences/ui/WorkstationStyle.h"
#include "volume/Volume.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

void strokePath(QPainter &painter, const QPainterPath &path, const QColor &colour, double width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(path, pen);
}

void strokeCircle(QPainter &painter, QPointF center, double radius, const QColor &colour, double width)
{
    QPainterPath path;
    path.addEllipse(center, radius, radius);
    strokePath(painter, path, colour, width);
}

// A mark being dragged counts as emphasised even when it is not selected.
bool isEmphasised(const ImageMeasurement &mark, const MarkStyle &style)
{
    return std::find(style.selectedIDs.begin(), style.selectedIDs.end(), mark.id) != style.selectedIDs.end()
        || (style.draggedID && *style.draggedID == mark.id);
}

// Builds the mark's outline in screen points. The radius is a length in volume space and matters
// only to roi and voi; calloutPoints matters only to annotate, where it replaces the callout
// computed from this camera.
QPainterPath outlineOf(const ImageMeasurement &mark, const Camera &camera, float radius,
                       const std::optional<std::vector<QPointF>> &calloutPoints)
{
    QPainterPath path;
    const QPointF s = screenPosition(mark, MeasurementHandle::of(MeasurementHandle::Kind::start), camera);
    switch (mark.tool) {
    case DrawTool::voi:
    case DrawTool::roi:
        // The camera's scale is volume length per point, so dividing gives points: a radius of 10
        // at a scale of 0.5 is drawn 20 points wide from centre to edge.
        path.addEllipse(s, radius / camera.scale, radius / camera.scale);
        return path;
    case DrawTool::arrow: {
        const QPointF t = camera.project(mark.b);
        path.moveTo(s);
        path.lineTo(t);
        // No head comes back for some shafts, and the arrow is then a plain line. Each barb starts
        // again from the tip, so the three strokes are separate subpaths.
        if (const auto head = arrowHead(s, t)) {
            path.moveTo(t);
            path.lineTo((*head)[0]);
            path.moveTo(t);
            path.lineTo((*head)[1]);
        }
        return path;
    }
    case DrawTool::annotate: {
        const std::vector<QPointF> points = calloutPoints ? *calloutPoints : [&] {
            const AnnotationCallout callout = annotationCallout(mark, camera);
            return std::vector<QPointF>{callout.anchor, callout.elbow, callout.label};
        }();
        path.moveTo(s);
        // Starts at 1 because the mark's projected start already stands in for the first point,
        // the anchor.
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        return path;
    }
    default:
        break;
    }
    // The remaining tools are drawn from their polylines; moving to the front of each strip keeps
    // separate strips from being joined by a line.
    for (const auto &strip : mark.polylines()) {
        if (strip.empty())
            continue;
        path.moveTo(camera.project(strip.front()));
        for (std::size_t i = 1; i < strip.size(); ++i)
            path.lineTo(camera.project(strip[i]));
    }
    if (mark.tool == DrawTool::circleAngle && !mark.vertices.empty()) {
        // The circle is centred on a and passes through the first vertex, so its radius is their
        // distance brought to points.
        const double r = (mark.vertices.front() - mark.a).length() / camera.scale;
        path.addEllipse(s, r, r);
    }
    return path;
}

} // namespace

void drawMeasurement(const ImageMeasurement &mark, const Camera &camera, QPainter &painter, bool detailed,
                     const std::optional<std::vector<QPointF>> &calloutPoints, const MarkStyle &style)
{
    if (!hasViewGeometry(mark, camera))
        return;
    // Having no section means the mark does not show on this pane's slab, and nothing is drawn.
    // Both early returns come before painter.save(), which keeps save and restore paired.
    const auto section = mark.section(camera, style.viewPane, style.slab);
    if (!section)
        return;
    const QColor colour = measurementColor(mark);
    const bool emphasised = isEmphasised(mark, style);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Arrows ignore the style's line width. With a width of 2, an emphasised arrow is stroked at
    // 1.5 and any other emphasised mark at 3.
    const double factor = mark.tool == DrawTool::arrow ? 1 : style.lineWidth;
    strokePath(painter, outlineOf(mark, camera, *section, calloutPoints), colour, (emphasised ? 1.5 : 1) * factor);

    if (detailed) {
        if (mark.seriesNumber > 0) {
            if (const auto center = mark.regionCenter()) {
                const QPointF c = camera.project(*center);
                // The dark ring goes first and wider, so it edges the coloured one: it covers
                // radii 2 to 4, and a coloured stroke of 0.8 covers 2.6 to 3.4.
                strokeCircle(painter, c, 3, withOpacity(Qt::black, 0.8), 2);
                strokeCircle(painter, c, 3, colour, emphasised ? 1.1 : 0.8);
            }
        }
        if (mark.tool != DrawTool::annotate) {
            // A numbered roi or voi is marked by the ring above, so its start handle gets no dot.
            const bool ringAtStart =
                (mark.tool == DrawTool::roi || mark.tool == DrawTool::voi) && mark.seriesNumber > 0;
            const double radius = emphasised ? 1.35 : 0.85;
            for (const MeasurementHandle &handle : handles(mark, camera, style.handlePane, style.slab)) {
                if (ringAtStart && handle.kind == MeasurementHandle::Kind::start)
                    continue;
                const QPointF p = screenPosition(mark, handle, camera);
                // A projection that is not finite would put invalid coordinates in the path, so
                // that handle is skipped.
                if (!finite(p))
                    continue;
                QPainterPath dot;
                dot.addEllipse(p, radius, radius);
                painter.fillPath(dot, colour);
                strokePath(painter, dot, emphasised ? QColor(Qt::white) : QColor(Qt::black), emphasised ? 0.45 : 0.3);
            }
        }
        if (style.textVisible) {
            if (const auto label = labelFrame(mark, camera, style.labels)) {
                // The dark box keeps the text legible over the image; an annotation's text is
                // drawn without one.
                if (mark.tool != DrawTool::annotate) {
                    QPainterPath box;
                    box.addRoundedRect(label->frame, 2, 2);
                    painter.fillPath(box, withOpacity(Qt::black, 0.72));
                }
                painter.setFont(measurementLabelFont());
                painter.setPen(colour);
                painter.drawText(label->frame, Qt::AlignCenter | Qt::TextSingleLine, label->text);
            }
        }
    }
    painter.restore();
}

void drawLoupeOverlay(QPainter &painter, QSizeF size, const MeasurementDrag &drag, const Camera &paneCamera,
                      const Camera &loupeCamera, const MarkStyle &style)
{
    std::optional<std::vector<QPointF>> points;
    if (drag.mark.tool == DrawTool::annotate) {
        const AnnotationCallout callout = annotationCallout(drag.mark, paneCamera);
        points.emplace();
        // The callout is laid out on the pane, then each point goes from pane to volume space and
        // on to the loupe. The magnified leader thus keeps the place it has on the pane instead of
        // being laid out afresh for the loupe's camera.
        for (QPointF p : {callout.anchor, callout.elbow, callout.label})
            points->push_back(loupeCamera.project(paneCamera.point(p)));
    }
    MarkStyle loupe = style;
    // Marks the copy as dragged, so the outline is emphasised whatever the selection; the caller's
    // style is left alone.
    loupe.draggedID = drag.mark.id;
    drawMeasurement(drag.mark, loupeCamera, painter, false, points, loupe);

    const QPointF c(size.width() / 2, size.height() / 2);
    QPainterPath reticle;
    for (QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)}) {
        // Each arm runs from 3 to 11 points from the centre, leaving the exact spot under the
        // reticle uncovered.
        reticle.moveTo(c + 3 * d);
        reticle.lineTo(c + 11 * d);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Black at 3 points under white at 1 leaves a dark edge of 1 point on either side, visible on
    // light and dark images alike.
    strokePath(painter, reticle, Qt::black, 3);
    strokePath(painter, reticle, Qt::white, 1);
    painter.restore();
}

namespace {

void drawReferenceLines(QPainter &painter, const OverlayScene &scene)
{
    // A cursor that is not finite would spoil every segment built from it.
    if (!scene.cursor || !finite(*scene.cursor) || scene.limbs.empty())
        return;
    const QPointF c = *scene.cursor;
    const double reach = referenceReach(c, scene.size);
    for (const ReferenceLimb &limb : scene.limbs) {
        QPainterPath lines;
        for (const QLineF &segment : referenceSegments(c, limb.direction, scene.gap, reach)) {
            lines.moveTo(segment.p1());
            lines.lineTo(segment.p2());
        }
        // The lines are stroked before this limb's grips, whose dark discs then cover them.
        strokePath(painter, lines, withOpacity(scene.accent, 0.9), 0.85);
        for (QPointF grip : limb.grips) {
            QPainterPath circle;
            circle.addEllipse(QRectF(grip.x() - 4.5, grip.y() - 4.5, 9, 9));
            painter.fillPath(circle, withOpacity(Qt::black, 0.8));
            strokePath(painter, circle, scene.accent, 1.25);
        }
    }
}

void drawLeaders(QPainter &painter, const OverlayScene &scene)
{
    // Connectors are sought with the pane's slab thickness but in maximum mode, whatever mode the
    // pane itself displays.
    const SlabSettings slab{scene.marksStyle.slab, SlabMode::maximum};
    for (const StatisticsCard &card : scene.cards) {
        const auto connector = card.connector(scene.camera, scene.marksStyle.viewPane, slab);
        if (!connector)
            continue;
        const auto path = leaderPath(connector->end, connector->start, card.frame().center());
        QPainterPath leader;
        leader.moveTo(path[0]);
        leader.lineTo(path[1]);
        leader.lineTo(path[2]);
        const auto &selected = scene.marksStyle.selectedIDs;
        const bool isSelected = std::find(selected.begin(), selected.end(), card.mark.id) != selected.end();
        strokePath(painter, leader, withOpacity(measurementColor(card.mark), isSelected ? 1.0 : 0.9),
                   isSelected ? 1.1 : 0.7);
    }
}

void drawMaximumMarkers(QPainter &painter, const OverlayScene &scene)
{
    if (!scene.emission)
        return;
    for (const Vec3 &point : scene.maximumPoints) {
        // A projection shows points from any depth, so all are marked; a slice shows only those
        // inside its displayed slab.
        if (!scene.showsProjection && !inDisplayedSlab(point, *scene.emission, scene.camera, scene.marksStyle.slab))
            continue;
        const QPointF p = scene.camera.project(point);
        if (!finite(p))
            continue;
        // The black ring covers radii 1.25 to 3.75 and the red one 1.875 to 3.125, which leaves a
        // dark edge inside and outside.
        strokeCircle(painter, p, 2.5, withOpacity(Qt::black, 0.8), 2.5);
        strokeCircle(painter, p, 2.5, Qt::red, 1.25);
    }
}

void drawLetters(QPainter &painter, const OverlayScene &scene)
{
    const OrientationLetters letters = orientationLetters(scene.camera, scene.size, scene.leadingWindowBar);
    QFont font = workstationFont({workstationFontFamily, 10});
    // A pixel size replaces the point size, so the letters' height does not depend on the screen's
    // dots per inch.
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(scene.redLetters ? QColor(Qt::red) : QColor(Qt::white));
    for (std::size_t i = 0; i < 4; ++i)
        painter.drawText(orientationLetterBox(letters.centers[i]), Qt::AlignCenter, letters.letters[i]);
}

} // namespace

// The order is the stacking order: marks cover reference lines and leaders, and maximum markers
// and letters lie over the marks. The outer save and restore also undo the font and pen that the
// letters set.
void drawOverlay(QPainter &painter, const OverlayScene &scene)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    drawReferenceLines(painter, scene);
    drawLeaders(painter, scene);
    for (const ImageMeasurement &mark : scene.marks)
        drawMeasurement(mark, scene.camera, painter, true, std::nullopt, scene.marksStyle);
    drawMaximumMarkers(painter, scene);
    if (scene.showsLetters)
        drawLetters(painter, scene);
    painter.restore();
}
