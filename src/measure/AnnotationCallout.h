#pragma once

// Where the leader of an annotation runs on a view, and where an arrow seen
// almost end-on is drawn from.

#include "base/Vec3.h"
#include "measure/ImageMeasurement.h"
#include "pane/Camera.h"

#include <QPointF>

#include <optional>

// The leader from the annotated point to its text: it rises from the anchor at
// 45° or steeper to the label's height (the elbow), then runs level to the
// label point.
struct AnnotationCallout {
    QPointF anchor;
    QPointF elbow;
    QPointF label;
};

// The stored offset b − a is a view offset taken into patient space by the
// scale at drawing time, so the label keeps its distance on screen at any
// zoom; near the view's edge it is shortened to keep the label 2 points
// inside. A zero annotationScale gives NaN points, which nothing hits.
AnnotationCallout annotationCallout(const ImageMeasurement &mark, const Camera &camera);

// For an arrow on a slice whose in-plane part is too short to see (shorter than
// a quarter of the arrow and than 6 points): a tail drawn from the head along
// the drawing plane's normal as the view shows it, at most 28 points long.
// None for every other mark and for arrows seen well enough.
std::optional<Vec3> foreshortenedArrowTail(const ImageMeasurement &mark, const Camera &camera);
