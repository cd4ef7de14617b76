/*
 * Does the quaternion arithmetic in single precision; inverse and normalized answer with the
 * identity where dividing by the length makes no sense.
 */
#include "workspace/QuaternionArithmetic.h"

#include <cmath>

Quaternion inverse(Quaternion q)
{
    const float squaredLength = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (squaredLength == 0)
        return Quaternion::identity();
    return {-q.x / squaredLength, -q.y / squaredLength, -q.z / squaredLength, q.w / squaredLength};
}

Quaternion normalized(Quaternion q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The negated test also catches a NaN length; the second catches squares that overflow, as
    // with components near 1e20.
    if (!(length > 0) || !std::isfinite(length))
        return Quaternion::identity();
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

Quaternion rotation(float degrees, Vec3 axis)
{
    // 90 degrees gives sine and w of about 0.7071 each.
    const float half = degrees * workspacePi / 180 / 2;
    const float sine = std::sin(half);
    return {axis.x * sine, axis.y * sine, axis.z * sine, std::cos(half)};
}

Vec3 rotate(Quaternion q, Vec3 v)
{
    const Vec3 vector{q.x, q.y, q.z};
    const Vec3 t = vector.cross(v) * 2;
    return v + t * q.w + vector.cross(t);
}
