#pragma once

// SUVpeak: the largest mean value over a sphere of 1 cm³ centred on a voxel of
// a region, counted only where the whole sphere lies inside the volume.

#include "base/Vec3.h"
#include "measure/RegionStatistics.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

struct Volume;

// Radius of the sphere of 1 cm³ (4/3·π·r³ = 1000 mm³), in mm.
inline constexpr float suvPeakRadius = 6.203505f;

// The sphere as the voxels of one volume see it, built once and then applied
// to any number of voxels. On evenly spaced slices it is a kernel of linear
// voxel offsets, each weighted by the part of its voxel inside the sphere in
// 1/64 (4 × 4 × 4 sub-points); with a depth table it is a lattice of 17³
// points (those inside the sphere) read at their nearest voxels.
// The volume must outlive the sphere.
class SUVPeakSphere
{
public:
    // None when the kernel would not suit the volume: a half extent beyond the
    // volume's size, or 10⁶ cells or more.
    static std::optional<SUVPeakSphere> make(const Volume &volume);

    // The mean around a voxel; none when the sphere does not lie wholly
    // inside the volume there (or the voxel lies outside it).
    std::optional<float> meanAround(VoxelIndex voxel) const;

private:
    explicit SUVPeakSphere(const Volume &volume);
    std::optional<float> kernelMean(VoxelIndex voxel) const;
    std::optional<float> latticeMean(VoxelIndex voxel) const;
    bool fits(Vec3 coordinate) const;

    const Volume *volume_;
    Vec3 voxelsPerMillimetre_;
    // Evenly spaced slices.
    std::vector<std::pair<std::int64_t, std::int32_t>> offsets_; // linear voxel offset, weight in 1/64
    std::int64_t totalWeight_ = 0;
    std::array<std::int64_t, 3> lowest_{}; // index offsets of the kept voxels per axis
    std::array<std::int64_t, 3> highest_{};
    // A depth table.
    std::vector<Vec3> lattice_;
};

// The largest sphere mean over the candidate voxels, in the volume's stored
// unit. Nothing when no candidate fits, the sphere does not suit the volume,
// or the token was stopped (polled before each candidate).
std::optional<float> suvPeak(const Volume &volume, std::span<const VoxelIndex> candidates,
                             std::stop_token stop = {});
