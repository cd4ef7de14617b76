#pragma once

// The value label beside a mark ("25.0 mm", "90.0°", an annotation's note):
// its box on a view and where a click places a new annotation's label.

#include "measure/ImageMeasurement.h"
#include "pane/Camera.h"
#include "preferences/StationConfiguration.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

// The size of a text in the label font (advance width, line height). The font
// lives with the widgets (measurementLabelMeasurer in measure/ui); tests pass
// a fixed one.
using TextMeasurer = std::function<QSizeF(const QString &text)>;

// What a label needs beyond the mark: the station's length unit writes its
// text, the measurer sizes it. A pane's controls that labels keep off (its
// window column), in view points, where the view has any.
struct LabelStyle {
    StationConfiguration station;
    TextMeasurer measure;
    std::vector<QRectF> keepClear;
};

// Height in points of a new annotation's label above its leader's end.
inline constexpr double defaultLabelRise = 16;
// Horizontal reach in points of a new annotation's leader (89.25…).
double defaultLabelReach();

// A text of this measured size sits in a box 4 points wider and 2 higher,
// its width and height rounded up to whole points first.
QSizeF labelBoxSize(QSizeF textSize);

// The label of a line mark beside its end point p1, the mark running from p0:
// beyond p1 along the mark unless that would cover the line, else the nearest
// of the perpendicular sides, right, left, below, above or a view corner that
// leaves it clear. Always inside the view when the label fits. A place that
// meets one of keepClear counts as covering the line, and these places moved
// beside the control they meet are tried too, unless no place keeps clear of
// both.
QRectF labelPlacement(QPointF p0, QPointF p1, QSizeF size, QSizeF viewSize,
                      std::span<const QRectF> keepClear = {});

struct ValueLabel {
    QString text;
    QRectF frame;
};

// The label box of an annotation (above or below its leader's end, on the
// elbow side, beside a control it would lie on) or of a length, angle or
// perpendicular mark. A note wider than the view is shortened to it, with an
// ellipsis. None for every other tool, for a line mark wholly outside the
// view, and for a mark whose geometry gives no finite box.
std::optional<ValueLabel> labelFrame(const ImageMeasurement &mark, const Camera &camera, const LabelStyle &style);

// Where a click without dragging puts a new annotation's label: moved
// defaultLabelReach + defaultLabelRise/√2 toward the view's horizontal middle
// and defaultLabelRise/√2 down, or up when the click is within
// defaultLabelRise of the bottom edge.
QPointF defaultLabelPoint(QPointF click, QSizeF viewSize);
