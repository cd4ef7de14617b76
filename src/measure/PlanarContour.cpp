#include "measure/PlanarContour.h"

#include <cmath>

PlanarContour::PlanarContour(std::span<const Vec3> outline, Vec3 normal)
{
    // The dominant axis of the normal, ties keeping the earlier axis; the
    // contour lies on the other two.
    int dominant = std::fabs(normal.y) > std::fabs(normal.x) ? 1 : 0;
    if (std::fabs(normal.z) > std::fabs(normal[dominant]))
        dominant = 2;
    x = (dominant + 1) % 3;
    y = (dominant + 2) % 3;
    points.reserve(outline.size());
    for (const Vec3 &p : outline)
        points.push_back({p[x], p[y]});
}

bool PlanarContour::contains(Vec3 point) const
{
    if (points.empty())
        return false;
    const Vec2 q{point[x], point[y]};
    bool inside = false;
    Vec2 e = points.back();
    for (const Vec2 &g : points) {
        // The division only happens when the edge crosses q's height, so
        // g.y − e.y is never zero there.
        if ((e.y > q.y) != (g.y > q.y) && q.x < (q.y - e.y) * (g.x - e.x) / (g.y - e.y) + e.x)
            inside = !inside;
        e = g;
    }
    return inside;
}
