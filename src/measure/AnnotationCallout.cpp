#include "measure/AnnotationCallout.h"

#include "measure/ViewRect.h"

#include <algorithm>
#include <cmath>

namespace {

// Double-precision dot product of a patient vector with a camera axis.
double along(Vec3 v, Vec3 axis)
{
    return double(v.x) * axis.x + double(v.y) * axis.y + double(v.z) * axis.z;
}

// The factor that keeps anchor + offset inside the view inset by 2 points; 1
// when the anchor itself lies outside it.
double insideFactor(QPointF anchor, QPointF offset, QSizeF size)
{
    const QRectF inset(2, 2, size.width() - 4, size.height() - 4);
    if (!viewrect::isInside(anchor, inset))
        return 1;
    double k = 1;
    if (offset.x() != 0) {
        const double room = offset.x() > 0 ? inset.right() - anchor.x() : anchor.x() - inset.left();
        k = std::min(k, room / std::fabs(offset.x()));
    }
    if (offset.y() != 0) {
        const double room = offset.y() > 0 ? inset.bottom() - anchor.y() : anchor.y() - inset.top();
        k = std::min(k, room / std::fabs(offset.y()));
    }
    return k;
}

} // namespace

AnnotationCallout annotationCallout(const ImageMeasurement &mark, const Camera &camera)
{
    const QPointF anchor = camera.project(mark.a);
    const Vec3 o = (mark.b - mark.a) / mark.annotationScale;
    QPointF offset(along(o, camera.right), along(o, camera.down));
    // A label direction seen nearly end-on would collapse onto the anchor: lay
    // it out in the drawing's own frame instead.
    if (std::hypot(offset.x(), offset.y()) < 8 && o.length() >= 8)
        offset = QPointF(along(o, mark.drawingRight), along(o, cross(mark.normal, mark.drawingRight)));
    offset *= insideFactor(anchor, offset, camera.size);

    const QPointF label = anchor + offset;
    const double side = offset.x() < 0 ? -1 : 1;
    const double run = std::min(std::fabs(offset.x()) / 2, std::fabs(offset.y()));
    return {anchor, QPointF(anchor.x() + side * run, label.y()), label};
}

std::optional<Vec3> foreshortenedArrowTail(const ImageMeasurement &mark, const Camera &camera)
{
    if (mark.tool != DrawTool::arrow || mark.projectionArrow.value_or(false) || mark.a == mark.b)
        return std::nullopt;
    const Vec3 n = camera.normal;
    if (!(std::fabs(dot(n, mark.normal)) < 0.9999f))
        return std::nullopt;
    const Vec3 shaft = mark.a - mark.b;
    const float length = shaft.length();
    const Vec3 inPlane = shaft - n * dot(shaft, n);
    if (!(std::min(length / 4, 6 * camera.scale) > inPlane.length()))
        return std::nullopt;
    const Vec3 direction = (mark.normal - n * dot(mark.normal, n)).normalized();
    return mark.b + direction * std::min(28 * camera.scale, length);
}
