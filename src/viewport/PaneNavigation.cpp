/*
 * Turns pointer and wheel movement into new pane values with free functions that keep nothing
 * between calls. The drag functions take the value held at the press together with the movement
 * since, so the caller keeps the press state until the drag ends. Slice scrolling instead hands
 * back the position from which the next call must measure. Functions with an optional result test
 * it last, so NaN or infinity from an input or an overflow ends there.
 */
#include "viewport/PaneNavigation.h"

#include "workspace/QuaternionArithmetic.h"


#include <algorithm>
#include <cmath>

namespace PaneNavigation {

namespace {

bool finite(Vec2 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

bool finite(Quaternion q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

} // namespace

std::optional<float> zoomAfterDrag(float initialZoom, float dy)
{
    const float zoom = initialZoom * std::exp(dy / -zoomPointsPerE);
    // NaN would pass max/min unchanged; the limits apply only to numbers.
    if (std::isnan(zoom))
        return std::nullopt;
    // An infinite zoom passes the NaN test and ends at the maximum, as a far upward drag does.
    // From zoom 1, dy = -160 gives about 2.72 and dy = -800 gives about 148, held to 12.
    return std::min(std::max(zoom, minimumZoom), maximumZoom);
}

std::optional<Vec2> panAfterDrag(Vec2 initialPan, Vec2 flip, float dx, float dy, float scale)
{
    // With flip 1 and scale 0.5, a drag of 10 points right lowers x by 5; flip -1 raises it by 5.
    const Vec2 pan{initialPan.x - flip.x * dx * scale, initialPan.y - flip.y * dy * scale};
    if (!finite(pan))
        return std::nullopt;
    return pan;
}

std::optional<Vec2> ctWindowAfterDrag(Vec2 initialWindow, float dx, float dy)
{
    // The width sets the step for the level too: width 400 moves both by 2 per point, while width
    // 100 would give 0.5 and is raised to 1.
    const float step = std::max(initialWindow.x / 200, 1.0f);
    const Vec2 window{initialWindow.x + dx * step, initialWindow.y - dy * step};
    if (!finite(window))
        return std::nullopt;
    return window;
}

float rollAngle(QPointF start, QPointF p, QSizeF paneSize)
{
    const QPointF centre(paneSize.width() / 2, paneSize.height() / 2);
    const QPointF a = start - centre;
    const QPointF b = p - centre;
    // The cross product over the dot product gives the signed angle from a to b, without a jump
    // where either vector crosses an axis. With y downwards, a = (50, 0) and b = (0, 50) give
    // +π/2, clockwise on screen.
    if (std::hypot(a.x(), a.y()) > 8 && std::hypot(b.x(), b.y()) > 2)
        return float(std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y()));
    return float((p.x() - start.x()) / 160);
}

std::optional<float> rotateToolAngle(float initialAngle, float dx, double rotationSensitivity)
{
    // Adding 360 brings small negative sums into range: 10 with a turn of -30 gives 340. A turn of
    // -400 from 10 still gives -30.
    const float angle = std::fmod(dx * float(rotationSensitivity) + initialAngle + 360.0f, 360.0f);
    if (!std::isfinite(angle))
        return std::nullopt;
    return angle;
}

std::optional<float> trackballAngle(float initialAngle, float dx, double rotationSensitivity)
{
    const float k = float(rotationSensitivity) * workspacePi / 180;
    const float angle = initialAngle + k * dx * 180 / workspacePi;
    if (!std::isfinite(angle))
        return std::nullopt;
    return angle;
}

Quaternion axisRotation(float radians, Vec3 axis)
{
    // A unit quaternion holds the sine and cosine of half the angle; an axis that is not of length
    // 1 would give a quaternion that also scales.
    const float s = std::sin(radians / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

std::optional<Quaternion> trackballRotation(Quaternion atPress, Vec3 downAxis, Vec3 rightAxis, float dx, float dy,
                                            double rotationSensitivity)
{
    const float k = float(rotationSensitivity) * workspacePi / 180;
    const Quaternion qa = axisRotation(k * dx, downAxis);
    const Quaternion qb = axisRotation(-k * dy, rightAxis);
    // Quaternion products do not commute, so swapping these factors changes the resulting
    // orientation.
    const Quaternion q = qa * qb * atPress;
    if (!finite(q))
        return std::nullopt;
    return q;
}

SliceSteps wholeSliceSteps(double lastY, double y)
{
    const double steps = std::trunc((y - lastY) / pointsPerSlice);
    // A pointer position beyond any screen is no movement.
    if (!std::isfinite(steps) || std::abs(steps) > 1e6)
        return {0, lastY};
    // lastY advances only by the movement already counted. From 100 to 115 gives 2 steps and lastY
    // 112, so the 3 points left count in the next call, provided the caller passes this value
    // back.
    return {int(steps), lastY + pointsPerSlice * steps};
}

float projectionWheelFactor(bool precise)
{
    return precise ? 0.35f : 4.0f;
}

std::optional<float> wheelSlices(double dy, bool precise, bool inverted, bool natural)
{
    double d = dy;
    // The sign changes only for an inverted device with natural off: a precise dy of 20 then gives
    // -2.
    if (!natural && inverted)
        d = -d;
    if (precise)
        d /= 10;
    if (!std::isfinite(d))
        return std::nullopt;
    return float(d);
}

} // namespace PaneNavigation
