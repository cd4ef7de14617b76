/*
 * Maps between view points and patient space for one pane, derives the loupe view and converts the
 * frame to and from JSON. point() walks from the centre along the right and down axes, and
 * project() takes dot products with the same axes, so the two agree only while those are
 * perpendicular unit vectors. project() also divides by scale, which must not be zero.
 */
#include "pane/Camera.h"

#include "pane/JsonValues.h"

#include <algorithm>

Vec3 Camera::point(QPointF at) const
{
    const float dx = float(at.x() - size.width() / 2);
    const float dy = float(at.y() - size.height() / 2);
    return center + right * (dx * scale) + down * (dy * scale);
}

QPointF Camera::project(Vec3 p) const
{
    const Vec3 d = p - center;
    // The denominator is held at 1 mm so that points at or behind the eye
    // neither divide by zero nor flip over.
    const float f = perspective > 0 ? perspective / std::max(dot(normal, d) + perspective, 1.0f) : 1.0f;
    // With perspective 500, a point 500 mm beyond the plane has f = 500 / 1000 and lands at half
    // its offset from the centre.
    const float vx = dot(right, d) * f / scale;
    const float vy = dot(down, d) * f / scale;
    return {double(vx) + size.width() * 0.5, double(vy) + size.height() * 0.5};
}

Camera Camera::magnifier(Vec3 p, double side) const
{
    Camera loupe = *this;
    // Projecting first moves p along its line of sight onto the plane, so the loupe is centred on
    // what the pane shows although its own perspective is off. With perspective 500, a p 40 mm
    // right and 500 mm deep gives a centre 20 mm right.
    loupe.center = point(project(p));
    loupe.scale = scale / 3;
    loupe.size = QSizeF(side, side);
    loupe.sliceThickness = 0;
    loupe.perspective = 0;
    return loupe;
}

QJsonObject Camera::toJson() const
{
    using namespace jsonvalues;
    return {
        {QStringLiteral("right"), fromVec3(right)},
        {QStringLiteral("down"), fromVec3(down)},
        {QStringLiteral("normal"), fromVec3(normal)},
        {QStringLiteral("center"), fromVec3(center)},
        {QStringLiteral("scale"), double(scale)},
        {QStringLiteral("size"), fromPair(size.width(), size.height())},
        {QStringLiteral("sliceThickness"), double(sliceThickness)},
        {QStringLiteral("perspective"), double(perspective)},
    };
}

std::optional<Camera> Camera::fromJson(const QJsonObject &object)
{
    using namespace jsonvalues;
    const auto right = toVec3(object.value(QStringLiteral("right")));
    const auto down = toVec3(object.value(QStringLiteral("down")));
    const auto normal = toVec3(object.value(QStringLiteral("normal")));
    const auto center = toVec3(object.value(QStringLiteral("center")));
    const auto scale = toFloat(object.value(QStringLiteral("scale")));
    const auto size = toPair(object.value(QStringLiteral("size")));
    const auto sliceThickness = toFloat(object.value(QStringLiteral("sliceThickness")));
    const auto perspective = toFloat(object.value(QStringLiteral("perspective")));
    if (!right || !down || !normal || !center || !scale || !size || !sliceThickness || !perspective)
        return std::nullopt;
    // The initialisers are positional: their order must follow the field declarations, and
    // swapping two floats would still compile.
    return Camera{*right, *down, *normal, *center, *scale, QSizeF(size->first, size->second),
                  *sliceThickness, *perspective};
}
