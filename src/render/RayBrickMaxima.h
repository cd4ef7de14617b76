#pragma once

#include "render/RayScene.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Upper bounds of the samples a grid can yield, per brick of 8³ voxels. A
// sample is assigned to the brick holding the lower corner (i0) of its eight
// interpolated voxels; its upper corner is at most one voxel further on each
// axis, so each bound covers the brick plus a one-voxel apron on the high
// side. Since interpolation never exceeds its largest input, no sample of a
// brick exceeds the brick's bound (a NaN sample is never a maximum anyway).
// The ray caster skips a brick's samples when its bound cannot beat a ray's
// running maximum, and ends a ray at the grid's maximum.
struct RayBrickMaxima {
    static constexpr int shift = 3; // 8 voxels per brick side

    std::array<std::int64_t, 3> count{0, 0, 0}; // bricks per axis
    std::vector<float> bounds;                  // (z × count.y + y) × count.x + x
    float maximum = 0;                          // of all voxels; −∞ when none is a number

    // From a sampleable grid, spread over `workers` threads.
    static RayBrickMaxima build(const RayGrid &grid, int workers);

    // The maxima of a grid, built once per volume and kept while the volume
    // lives; a grid without an owner gets new ones each time.
    static std::shared_ptr<const RayBrickMaxima> of(const RayGrid &grid, int workers);
};
