#pragma once

// The geometry of a region mark as the statistics see it. Equal when all five
// fields are equal, floats compared by value (so −0 equals +0 and a NaN equals
// nothing); the hash agrees with that equality.

#include "base/Vec3.h"
#include "measure/DrawTool.h"

#include <cstddef>
#include <functional>
#include <vector>

struct Region {
    Vec3 center;    // mm
    Vec3 normal;    // the mark's drawing normal
    float radius = 0; // sphere or circle radius, else the largest distance from center to an outline point
    DrawTool tool = DrawTool::roi;
    std::vector<Vec3> vertices; // outline points; empty for spheres and circles

    friend bool operator==(const Region &, const Region &) = default;
};

std::size_t hashValue(const Region &region, std::size_t seed = 0) noexcept;

inline std::size_t qHash(const Region &region, std::size_t seed = 0) noexcept
{
    return hashValue(region, seed);
}

template <>
struct std::hash<Region> {
    std::size_t operator()(const Region &region) const noexcept { return hashValue(region); }
};
