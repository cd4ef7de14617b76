/*
 * Turns a drawing tool into an outline path and a list of handle points in grid units, then paints
 * both scaled to a frame. The widget and the image function share drawShapeToolIcon and differ
 * only in the surface, the colours and the size checks around it. A tool without a shape yields an
 * empty path, which stops the drawing before the painter is touched.
 */
#include "app/ui/ShapeToolIcon.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace {

constexpr double gridWidth = 24;
constexpr double gridHeight = 20;
constexpr double lineWidth = 1.25;
constexpr double handleDiameter = 2.5;
// Limit in device pixels for each side of an icon image; 4096 itself is still accepted.
constexpr double largestSide = 4096;

struct ToolShape {
    QPainterPath path;
    std::vector<QPointF> handles;
};

// Joins the points in the order given; the first only moves the pen, and closed adds the edge from
// the last point back to it.
QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath circle(const QRectF &square)
{
    QPainterPath path;
    path.addEllipse(square);
    return path;
}

// Centre (12, 10) and radius 8 in grid units; the square tool uses the same bounds as its
// rectangle.
const QRectF outerCircle(4, 2, 16, 16);

ToolShape shape(DrawTool tool)
{
    switch (tool) {
    case DrawTool::measure:
        return {polyline({{3, 16}, {21, 4}}), {{3, 16}, {21, 4}}};
    case DrawTool::angle:
        return {polyline({{5, 3}, {3, 16}, {21, 11}}), {{5, 3}, {3, 16}, {21, 11}}};
    case DrawTool::circleAngle: {
        QPainterPath path = circle(outerCircle);
        // The middle point is the circle's centre, so the two arms open from there.
        path.addPath(polyline({{9, 3}, {12, 10}, {21, 11}}));
        return {path, {{9, 3}, {12, 10}, {21, 11}}};
    }
    case DrawTool::perpendicular: {
        QPainterPath path = polyline({{2, 10}, {22, 10}});
        path.addPath(polyline({{11, 3}, {11, 17}}));
        return {path, {{2, 10}, {22, 10}, {11, 3}, {11, 17}}};
    }
    case DrawTool::openPolygon:
        return {polyline({{3, 16}, {9, 3}, {21, 11}, {17, 17}}), {{3, 16}, {9, 3}, {21, 11}, {17, 17}}};
    case DrawTool::closedPolygon:
        return {polyline({{3, 16}, {9, 3}, {21, 11}, {17, 17}}, true), {{3, 16}, {9, 3}, {21, 11}, {17, 17}}};
    case DrawTool::voi: {
        QPainterPath path = circle(outerCircle);
        // Taking 4.5 off the left and right leaves an ellipse 7 wide and 16 high; the next one,
        // with 5.5 off the top and bottom, is 16 wide and 5 high. Together they make the circle
        // read as a ball.
        path.addEllipse(outerCircle.adjusted(4.5, 0, -4.5, 0));
        path.addEllipse(outerCircle.adjusted(0, 5.5, 0, -5.5));
        return {path, {}};
    }
    case DrawTool::roi:
        // The handle sits on the circle's rightmost point: 4 + 16 = 20 across, 2 + 8 = 10 down.
        return {circle(outerCircle), {{20, 10}}};
    case DrawTool::square: {
        QPainterPath path;
        path.addRect(outerCircle);
        return {path, {{4, 2}, {20, 18}}};
    }
    case DrawTool::freehand: {
        QPainterPath path;
        path.moveTo(3, 16);
        path.quadTo(3, 5, 9, 3);
        // The control point lies above the grid, but the curve itself rises no higher than y = 2.
        // The last curve ends on the starting point, so the outline closes there.
        path.quadTo(18, -1, 21, 11);
        path.quadTo(20, 19, 3, 16);
        return {path, {{3, 16}}};
    }
    default:
        return {};
    }
}

// Rejects zero, negative, infinite and NaN values before they reach a scale factor or a pixel
// count.
bool isUsable(double value)
{
    return std::isfinite(value) && value > 0;
}

} // namespace

QColor defaultShapeToolStroke()
{
    return QColor::fromRgbF(1, 1, 1, 0.88f);
}

void drawShapeToolIcon(QPainter &painter, const QRectF &frame, DrawTool tool, const QColor &accent,
                       const QColor &stroke)
{
    if (!isUsable(frame.width()) || !isUsable(frame.height()))
        return;
    const ToolShape toolShape = shape(tool);
    if (toolShape.path.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(frame.topLeft());
    // A 36 × 30 frame scales both axes by 1.5, so the 1.25 line becomes 1.875 wide and the 2.5
    // dots 3.75.
    painter.scale(frame.width() / gridWidth, frame.height() / gridHeight);
    QPen pen(stroke, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Clears the caller's brush, which would otherwise fill the outlines.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(toolShape.path);
    // Without a pen the dots keep their exact diameter; they come after the outline so that they
    // lie on top of it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    for (const QPointF &handle : toolShape.handles)
        painter.drawEllipse(QRectF(handle.x() - handleDiameter / 2, handle.y() - handleDiameter / 2, handleDiameter,
                                   handleDiameter));
    painter.restore();
}

QImage shapeToolIconImage(DrawTool tool, QSizeF size, const QColor &accent, const QColor &stroke,
                          qreal devicePixelRatio)
{
    if (!isUsable(size.width()) || !isUsable(size.height()) || !isUsable(devicePixelRatio))
        return {};
    const double pixelWidth = std::ceil(size.width() * devicePixelRatio);
    const double pixelHeight = std::ceil(size.height() * devicePixelRatio);
    // Compared as doubles, before the conversion to int below, which a huge size would overflow.
    if (pixelWidth > largestSide || pixelHeight > largestSide)
        return {};
    QImage image(int(pixelWidth), int(pixelHeight), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    image.fill(Qt::transparent);
    // Set before the painter starts, so the icon is drawn in logical units: 24 × 20 at a ratio of
    // 1.5 fills 36 × 30 pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    drawShapeToolIcon(painter, QRectF(QPointF(0, 0), size), tool, accent, stroke);
    return image;
}

ShapeToolIcon::ShapeToolIcon(DrawTool tool, QWidget *parent) : QWidget(parent), tool_(tool)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The row or menu item around the icon carries the tool's title.
    setAccessibleName(QString());
}

void ShapeToolIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Read at each paint, so a palette change shows at the next repaint.
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.88f);
    drawShapeToolIcon(painter, rect(), tool_, currentAccentColor(), stroke);
}
