#pragma once

// The grips a mark offers on a view and where each sits on the screen.

#include "measure/ImageMeasurement.h"
#include "measure/MeasurementHandle.h"
#include "pane/Camera.h"
#include "pane/Pane.h"

#include <QPointF>

#include <vector>

// The grips of the mark on a view, in the order a hit test tries them. Pass
// Pane::mip for a projection view, else the pane's role; slab is the view's
// slab thickness in mm, 0 for none.
//   annotations and arrows: start and end while their section shows them
//   marks in the view's plane (not on a projection): a square's four corners;
//     else start, end, the vertices (a freehand path's thinned to about one
//     per 16 points) and a perpendicular's opposite caliper
//   a sphere elsewhere: its centre and a grip on the rim of its cut circle
//   everything else: none
std::vector<MeasurementHandle> handles(const ImageMeasurement &mark, const Camera &camera, Pane pane,
                                       float slab);

// Whether the mark can be placed on the view at all: its points are finite,
// an annotation's drawing scale gives a finite callout, and the view's scale
// is finite and positive. Anything else is damaged input: it is never hit and
// gets no label box or connector, even where a few of its points would still
// land on the view.
bool hasViewGeometry(const ImageMeasurement &mark, const Camera &camera);

// The view point of a grip: an annotation's end is its callout's label point,
// an arrow's start its substitute tail when it has one.
QPointF screenPosition(const ImageMeasurement &mark, const MeasurementHandle &handle, const Camera &camera);
