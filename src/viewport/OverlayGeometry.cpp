/*
 * Computes where reference lines, leaders, arrow heads, letters and badges go on a pane, and
 * whether a point lies in the displayed slab. The functions keep no state and can be called in any
 * order. orientationLetters gets its texts by passing the camera's right and down vectors and
 * their negatives to orientationLetter.
 */
#include "viewport/OverlayGeometry.h"

#include "volume/Volume.h"

#include <algorithm>
#include <cmath>

QString orientationLetter(Vec3 direction)
{
    const float ax = std::fabs(direction.x);
    const float ay = std::fabs(direction.y);
    const float az = std::fabs(direction.z);
    // Written as "not smaller" so that a NaN component never beats x: such a
    // direction reads like the zero vector.
    if (!(ax < ay) && !(ax < az))
        return !(direction.x < 0) ? QStringLiteral("L") : QStringLiteral("R");
    // For (1, -3, 2), x loses to y, y is not smaller than z, and the negative sign gives "A".
    if (!(ay < az))
        return direction.y >= 0 ? QStringLiteral("P") : QStringLiteral("A");
    return direction.z >= 0 ? QStringLiteral("S") : QStringLiteral("I");
}

double referenceReach(QPointF cursor, QSizeF paneSize)
{
    // The farther side counts on each axis: in a pane of 100 by 50 with the cursor at (40, 10), dx
    // is 60 and dy 40.
    const double dx = std::max(std::fabs(cursor.x()), std::fabs(paneSize.width() - cursor.x()));
    const double dy = std::max(std::fabs(cursor.y()), std::fabs(paneSize.height() - cursor.y()));
    return std::hypot(dx, dy) + 1;
}

std::array<QLineF, 2> referenceSegments(QPointF cursor, QPointF direction, double gap, double reach)
{
    return {QLineF(cursor - gap * direction, cursor - reach * direction),
            QLineF(cursor + gap * direction, cursor + reach * direction)};
}

std::array<QPointF, 3> leaderPath(QPointF markSide, QPointF cardSide, QPointF cardCenter)
{
    const QPointF v = cardCenter - cardSide;
    // The floor of 1 avoids dividing by zero when the card's centre lies on cardSide; the path
    // then ends there.
    const double n = std::max(std::hypot(v.x(), v.y()), 1.0);
    return {markSide, cardSide, cardSide + 4 * v / n};
}

std::optional<std::array<QPointF, 2>> arrowHead(QPointF s, QPointF t)
{
    const QPointF d = t - s;
    const double length = std::hypot(d.x(), d.y());
    // Written as a negation so that a NaN length also gives no head.
    if (!(length > 0.1))
        return std::nullopt;
    const double ux = d.x() / length;
    const double uy = d.y() / length;
    // A length of 10 gives 4.5; from 20 on the cap of 9 holds.
    const double h = std::min(0.45 * length, 9.0);
    // Each stroke ends h back along the arrow and 0.42 h to one side. An arrow from (0, 0) to (20,
    // 0) gets ends at (11, -3.78) and (11, 3.78).
    return std::array<QPointF, 2>{t - h * QPointF(ux - 0.42 * uy, uy + 0.42 * ux),
                                  t - h * QPointF(ux + 0.42 * uy, uy - 0.42 * ux)};
}

bool inDisplayedSlab(Vec3 point, const Volume &emission, const Camera &camera, float slabThickness)
{
    const float halfSlab = std::max(slabThickness, camera.sliceThickness) / 2;
    const Vec3 v = emission.voxelCoordinate(point);
    const Vec3 a = emission.worldPoint({v.x, v.y, v.z + 0.5f});
    const Vec3 b = emission.worldPoint({v.x, v.y, v.z - 0.5f});
    const Vec3 n = camera.normal;
    const Vec3 axis0 = emission.axes.column(0);
    const Vec3 axis1 = emission.axes.column(1);
    // Half the voxel's extent along the normal: its three edges are projected on the normal and
    // their absolute lengths added. The third edge, a - b, is measured through worldPoint around
    // this very point. If the normal runs along a 3 mm edge square to the others, the result is
    // 1.5 mm.
    const float voxelHalf = (std::fabs(dot(a - b, n)) + std::fabs(dot(axis0, n)) * emission.spacing.x
                             + std::fabs(dot(axis1, n)) * emission.spacing.y)
        / 2;
    return std::fabs(dot(point - camera.center, n)) <= std::max(halfSlab, voxelHalf) + 0.0001f;
}

QRectF orientationLetterBox(QPointF center)
{
    return QRectF(center.x() - 10, center.y() - 8, 20, 16);
}

OrientationLetters orientationLetters(const Camera &camera, QSizeF paneSize, bool leadingWindowBar)
{
    const double w = paneSize.width();
    const double h = paneSize.height();
    OrientationLetters result;
    result.letters = {orientationLetter(-camera.right), orientationLetter(camera.right),
                      orientationLetter(-camera.down), orientationLetter(camera.down)};
    // Same order as the letters, since the two arrays are matched by index. The left letter moves
    // in from 12 to 38 beside a leading window bar.
    result.centers = {QPointF(leadingWindowBar ? 38 : 12, h / 2), QPointF(w - 12, h / 2), QPointF(w / 2, 12),
                      QPointF(w / 2, h - 12)};
    return result;
}

QRectF badgeClearOfWindowBars(QRectF badge, const std::vector<WindowBarArea> &bars)
{
    constexpr double gap = 3;
    // A badge moved for one bar is tested at its new place against the next.
    for (const WindowBarArea &bar : bars) {
        if (!badge.intersects(bar.value) && !badge.intersects(bar.strip))
            continue;
        // Touching the strip alone also sends the badge below the value first; the sideways move
        // follows if it still meets the strip.
        badge.moveTop(bar.value.bottom() + gap);
        if (!badge.intersects(bar.strip))
            continue;
        if (badge.center().x() >= bar.strip.center().x())
            badge.moveLeft(bar.strip.right() + gap);
        else
            badge.moveRight(bar.strip.left() - gap);
    }
    return badge;
}
