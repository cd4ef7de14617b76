#pragma once

// The formulas by which pointer movement over a pane becomes zoom, pan, a CT
// window, a roll, a projection angle, a plane rotation or slice steps. Every
// one works from values captured at the press, so a drag that returns to its
// start restores the start state (whole-slice scrolling excepted, which
// carries its remainder). A result that is not finite is none: a drag step
// with it changes nothing.

#include "base/Quaternion.h"
#include "base/Vec2.h"
#include "base/Vec3.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace PaneNavigation {

// Points of upward drag per factor e of zoom, and the zoom limits.
inline constexpr float zoomPointsPerE = 160;
inline constexpr float minimumZoom = 0.2f;
inline constexpr float maximumZoom = 12;

// initialZoom × e^(dy / −160), kept within 0.2 … 12: dragging up zooms in.
std::optional<float> zoomAfterDrag(float initialZoom, float dy);

// The pan offset (mm) after a drag of (dx, dy) points at scale mm per point
// on a pane flipped by (fx, fy): the image follows the pointer.
std::optional<Vec2> panAfterDrag(Vec2 initialPan, Vec2 flip, float dx, float dy, float scale);

// The CT window (width, level) after a drag already multiplied by the
// sensitivity: max(width / 200, 1) per point, right widens, down lowers.
std::optional<Vec2> ctWindowAfterDrag(Vec2 initialWindow, float dx, float dy);

// The in-plane angle (radians) a Rotate drag from start to p sweeps about the
// centre of a pane of the given size; dx / 160 when the press lies within 8
// points of the centre or p within 2, where the angle is unsteady.
float rollAngle(QPointF start, QPointF p, QSizeF paneSize);

// The Rotate tool on a projection: fmod(dx × sensitivity + initialAngle +
// 360, 360), a remainder that keeps the sign of its first argument.
std::optional<float> rotateToolAngle(float initialAngle, float dx, double rotationSensitivity);

// The "3D Rotate" action on a projection: initialAngle + sensitivity × dx
// degrees, not reduced.
std::optional<float> trackballAngle(float initialAngle, float dx, double rotationSensitivity);

// The rotation by an angle in radians about a unit axis.
Quaternion axisRotation(float radians, Vec3 axis);

// The "3D Rotate" action on a slice pane: qa × qb × atPress, qa turning by
// k × dx about the view's down axis and qb by −k × dy about its right axis
// (k = sensitivity degrees per point), both axes as at the press.
std::optional<Quaternion> trackballRotation(Quaternion atPress, Vec3 downAxis, Vec3 rightAxis, float dx, float dy,
                                            double rotationSensitivity);

// Whole slices for the "Scroll Slices" action: one per 6 points of vertical
// movement since lastY, truncated toward zero; the remainder carries over.
struct SliceSteps {
    int steps = 0;
    double lastY = 0;
};
SliceSteps wholeSliceSteps(double lastY, double y);

// The Navigate Slices tool: fractional slices, (y − lastY) / 6.
inline constexpr double pointsPerSlice = 6;

// Wheel units over a projection: degrees per unit before the sensitivity,
// less for the fine deltas of a trackpad.
float projectionWheelFactor(bool precise);

// Slices for a vertical wheel delta over a slice pane: with `natural` off an
// inverted (natural-scrolling) device keeps its physical direction; precise
// deltas count a tenth.
std::optional<float> wheelSlices(double dy, bool precise, bool inverted, bool natural);

} // namespace PaneNavigation
