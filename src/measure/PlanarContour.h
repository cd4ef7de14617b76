#pragma once

// An outline flattened onto the two patient axes least aligned with its
// drawing normal, for inside tests of the voxels of a planar region.

#include "base/Vec2.h"
#include "base/Vec3.h"

#include <span>
#include <vector>

struct PlanarContour {
    int x = 0; // patient axis used as the first coordinate (0…2)
    int y = 1; // patient axis used as the second coordinate
    std::vector<Vec2> points;

    PlanarContour() = default;
    PlanarContour(std::span<const Vec3> outline, Vec3 normal);

    // Even-odd rule on the flattened outline; an empty contour contains nothing.
    bool contains(Vec3 point) const;

    friend bool operator==(const PlanarContour &, const PlanarContour &) = default;
};
