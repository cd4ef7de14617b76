#pragma once

// The drawn icon of a measurement or region tool, from its geometry on a
// 24 × 20 grid: the outline stroked, its handle points as small dots in the
// accent colour. The grid is stretched to the frame on each axis apart, so a
// frame of another aspect distorts it, line widths and dots included. The
// navigation tools, the annotation and the arrow have no icon.

#include "measure/DrawTool.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

class QPainter;

// White at 0.88: the stroke on the workstation's dark surfaces.
QColor defaultShapeToolStroke();

void drawShapeToolIcon(QPainter &painter, const QRectF &frame, DrawTool tool, const QColor &accent,
                       const QColor &stroke = defaultShapeToolStroke());

// The icon alone in a transparent image of the size at the pixel ratio (a
// null image for an unusable size).
QImage shapeToolIconImage(DrawTool tool, QSizeF size, const QColor &accent, const QColor &stroke,
                          qreal devicePixelRatio = 1.0);

// The icon filling the widget, in the preferences' accent; the stroke follows
// the widget's text colour so that it shows on light surfaces as well.
class ShapeToolIcon : public QWidget
{
public:
    explicit ShapeToolIcon(DrawTool tool, QWidget *parent = nullptr);

    DrawTool tool() const { return tool_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DrawTool tool_;
};
