#pragma once

// The rectangle tests of view geometry (cards, callouts, labels), in one
// place so that every placement agrees on what touches what. Rectangles are
// taken as given (origin and non-negative size); a NaN coordinate makes every
// test false and every distance NaN.
//
// QRectF::contains includes the far edges and QRectF::intersects counts
// rectangles that only share an edge, which is not what these rules want.

#include <QPointF>
#include <QRectF>

namespace viewrect {

// min ≤ p < max on both axes: the far edges belong to the neighbour.
bool isInside(QPointF p, const QRectF &r);
// An overlap of positive area; rectangles that only share an edge do not.
bool intersects(const QRectF &r, const QRectF &s);
// Area of the overlap, 0 when there is none.
double intersectionArea(const QRectF &r, const QRectF &s);
// The point of r nearest to p: p clamped into r.
QPointF nearestPoint(const QRectF &r, QPointF p);
// Distance from p to r, 0 when p lies in r (edges included).
double distance(QPointF p, const QRectF &r);
// Distance between two view points.
double distance(QPointF p, QPointF q);
// All four coordinates finite.
bool isFinite(const QRectF &r);

} // namespace viewrect
