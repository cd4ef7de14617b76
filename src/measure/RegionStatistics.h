#pragma once

// Statistics of the voxel values inside a region mark, in the volume's stored
// unit. The walk visits the voxels of the region's index box once, slices
// outermost and columns innermost, and polls the stop token before each slice
// and after each row: a stopped walk yields nothing, never partial figures.

#include "base/Vec3.h"
#include "measure/Region.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

struct Volume;
class SUVPeakSphere;

struct RegionStatistics {
    std::int64_t count = 0;
    double mean = 0;
    double median = 0;
    double sd = 0; // population standard deviation
    double minimum = 0;
    double maximum = 0;
    double sum = 0;
    std::optional<Vec3> maximumPoint; // centre of the hottest voxel (first in visiting order)

    friend bool operator==(const RegionStatistics &, const RegionStatistics &) = default;
};

// Integer voxel index (column, row, slice). A volume has at most 2¹⁶ voxels
// along an axis, so 32 bits hold every index; long candidate lists stay small.
struct VoxelIndex {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    friend constexpr bool operator==(VoxelIndex, VoxelIndex) = default;
};

// Called with each included voxel and its stored value, in visiting order.
using VoxelVisitor = std::function<void(VoxelIndex, float)>;

// The statistics of a circle, square, freehand outline, closed polygon or
// sphere. Nothing when no voxel is included, the region is not one of those,
// its geometry is not finite or the walk was stopped.
std::optional<RegionStatistics> regionStatistics(const Volume &volume, const Region &region,
                                                 std::stop_token stop = {});
// The same walk, reporting every included voxel to `visit`.
std::optional<RegionStatistics> regionStatistics(const Volume &volume, const Region &region,
                                                 const VoxelVisitor &visit, std::stop_token stop = {});

// What the SUV figures of a region need, gathered in one walk with its
// statistics: the voxels at or above a threshold (stored unit) and, given a
// sphere, the largest sphere mean around an included voxel (the SUVpeak over
// all of them as candidates). Everything is empty when the statistics are.
struct ThresholdStatistics {
    std::optional<RegionStatistics> statistics;
    std::int64_t countAtThreshold = 0;
    double sumAtThreshold = 0;
    std::optional<float> peak;
};

ThresholdStatistics thresholdStatistics(const Volume &volume, const Region &region, float threshold,
                                        const SUVPeakSphere *peakSphere, std::stop_token stop = {});
