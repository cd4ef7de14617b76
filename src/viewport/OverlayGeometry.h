#pragma once

// The geometry of a pane's overlay, in view points (origin top left, y
// down): reference lines, card leaders, arrow heads, maximum markers and
// orientation letters. Pure; the painting lives with the views.

#include "base/Vec3.h"
#include "pane/Camera.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

struct Volume;

// The patient orientation of a direction (LPS): the component of largest
// magnitude wins, ties going to x, then y, then z; "L"/"R", "P"/"A", "S"/"I"
// by its sign, where −0 counts as not below 0.
QString orientationLetter(Vec3 direction);

// Distance from the cursor to the farthest pane corner, plus one point, so a
// line of that reach leaves the pane.
double referenceReach(QPointF cursor, QSizeF paneSize);
// The two segments of one reference line through the cursor along a unit
// direction, broken by gap on each side of it.
std::array<QLineF, 2> referenceSegments(QPointF cursor, QPointF direction, double gap, double reach);
// A card leader: the connector, continued 4 points towards the card's centre.
std::array<QPointF, 3> leaderPath(QPointF markSide, QPointF cardSide, QPointF cardCenter);

// The two strokes of an arrow head at t for an arrow from s; none when the
// arrow is at most 0.1 points long. The head is 0.45 of the arrow, at most 9.
std::optional<std::array<QPointF, 2>> arrowHead(QPointF s, QPointF t);

// Whether a maximum point of the emission volume lies in the slab a slice
// view shows: within max(half the slab, half a voxel along the normal) of the
// camera's plane, with 0.0001 mm to spare.
bool inDisplayedSlab(Vec3 point, const Volume &emission, const Camera &camera, float slabThickness);

// The parts of a window bar that the badges beside the corner texts keep
// clear of: its top value and its strip, in pane points.
struct WindowBarArea {
    QRectF value;
    QRectF strip;

    friend bool operator==(const WindowBarArea &, const WindowBarArea &) = default;
};
// Where a badge beside the corner texts goes: where it stands when it covers
// no window bar; else below the bar's top value, and beside the strip (on
// the side of the badge's centre) when it would still cover that.
QRectF badgeClearOfWindowBars(QRectF badge, const std::vector<WindowBarArea> &bars);

// Where the four orientation letters sit: left, right, top, bottom.
struct OrientationLetters {
    std::array<QString, 4> letters;
    std::array<QPointF, 4> centers;
};
OrientationLetters orientationLetters(const Camera &camera, QSizeF paneSize, bool leadingWindowBar);
// The box a letter is drawn centred in.
QRectF orientationLetterBox(QPointF center);
