/*
 * Finds the highest mean over a fixed sphere placed on each candidate voxel. The geometry is
 * worked out once per volume and takes one of two forms: weighted linear offsets for even slices,
 * or a point lattice in millimetres when there is a depth table. Later calls tell the forms apart
 * by whether the lattice is empty, and both refuse a centre whose sphere would cross a face of the
 * volume. The finished sphere is only read after that, so runs of candidates share it across
 * threads, each writing its own result, and the results are merged at the end.
 */
#include "measure/SUVPeak.h"

#include "volume/Volume.h"
#include "platform/ParallelWork.h"

#include <QThreadPool>


#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::int64_t largestKernel = 1'000'000; // bound on the product of the half extents
// Long candidate lists are split into runs of this many, evaluated on the pool.
constexpr std::size_t candidatesPerChunk = 4096;

// Counts how many of a voxel's 64 sub-points lie in the sphere, from 0 (none) to 64 (all). The
// index is the voxel's offset from the centre voxel, and the steps turn index units into
// millimetres, so oblique and uneven voxels need no special case.
std::int32_t subPointWeight(Vec3 index, const Vec3 (&steps)[3])
{
    // Centres of four equal parts of a voxel edge that runs from -0.5 to 0.5.
    static constexpr float parts[4] = {-0.375f, -0.125f, 0.125f, 0.375f};
    const float r2 = suvPeakRadius * suvPeakRadius;
    std::int32_t weight = 0;
    for (const float w : parts)
        for (const float v : parts)
            for (const float u : parts) {
                const Vec3 q = steps[0] * (index.x + u) + steps[1] * (index.y + v) + steps[2] * (index.z + w);
                if (dot(q, q) <= r2)
                    ++weight;
            }
    return weight;
}

bool isInside(VoxelIndex v, const Volume &volume)
{
    return v.x >= 0 && v.y >= 0 && v.z >= 0 && v.x < volume.size[0] && v.y < volume.size[1] && v.z < volume.size[2];
}

} // namespace

SUVPeakSphere::SUVPeakSphere(const Volume &volume) : volume_(&volume)
{
    // The largest change of each index per millimetre travelled in any direction. With
    // perpendicular unit axes and 2 mm spacing this is 0.5; on sheared axes the row is longer than
    // 1, which widens the reach to match.
    for (int axis = 0; axis < 3; ++axis)
        voxelsPerMillimetre_[axis] = volume.inverseAxes.row(axis).length() / volume.spacing[axis];
}

std::optional<SUVPeakSphere> SUVPeakSphere::make(const Volume &volume)
{
    const float r = suvPeakRadius;
    SUVPeakSphere sphere(volume);
    if (!volume.depths.empty()) {
        for (int k = -8; k <= 8; ++k)
            for (int j = -8; j <= 8; ++j)
                for (int i = -8; i <= 8; ++i) {
                    // Steps of r/8, about 0.78 mm, so index 8 falls on the surface, and the test
                    // below keeps points at exactly the radius.
                    const Vec3 offset = Vec3{float(i), float(j), float(k)} * (r / 8);
                    if (dot(offset, offset) <= r * r)
                        sphere.lattice_.push_back(offset);
                }
        return sphere;
    }

    std::array<std::int64_t, 3> half{};
    for (int axis = 0; axis < 3; ++axis) {
        // The extra half voxel takes in voxels whose centre is outside the sphere but whose near
        // side is still inside. With 2 mm voxels, 0.5 · 6.2 + 0.5 = 3.6 gives a reach of 4. The
        // negated comparison also turns away NaN.
        const float reach = std::ceil(sphere.voxelsPerMillimetre_[axis] * r + 0.5f);
        // Checked as a float first: never convert a value beyond the volume.
        if (!(reach <= float(volume.size[std::size_t(axis)])))
            return std::nullopt;
        half[std::size_t(axis)] = std::int64_t(reach);
    }
    // Limits the walk below, which visits 2h + 1 positions per axis.
    if (half[0] * half[1] * half[2] >= largestKernel)
        return std::nullopt;

    const Vec3 steps[3] = {volume.axes.column(0) * volume.spacing.x, volume.axes.column(1) * volume.spacing.y,
                           volume.axes.column(2) * volume.spacing.z};
    // A voxel whose centre lies this much inside the sphere lies wholly inside
    // it, and one this much outside wholly outside.
    const float margin = (volume.spacing.x + volume.spacing.y + volume.spacing.z) / 2;
    // Starts with the bounds swapped, so the first kept voxel sets both.
    sphere.lowest_ = half;
    sphere.highest_ = {-half[0], -half[1], -half[2]};
    for (std::int64_t z = -half[2]; z <= half[2]; ++z)
        for (std::int64_t y = -half[1]; y <= half[1]; ++y)
            for (std::int64_t x = -half[0]; x <= half[0]; ++x) {
                const Vec3 index{float(x), float(y), float(z)};
                const float d = (steps[0] * index.x + steps[1] * index.y + steps[2] * index.z).length();
                if (d - margin >= r)
                    continue;
                const std::int32_t weight = d + margin <= r ? 64 : subPointWeight(index, steps);
                if (weight == 0)
                    continue;
                // Offsets follow the voxel array's layout, columns fastest. In a slice 512 wide,
                // one column right and one row up is 1 - 512 = -511.
                sphere.offsets_.emplace_back(x + volume.size[0] * (y + volume.size[1] * z), weight);
                sphere.totalWeight_ += weight;
                const std::array<std::int64_t, 3> at{x, y, z};
                for (std::size_t axis = 0; axis < 3; ++axis) {
                    sphere.lowest_[axis] = std::min(sphere.lowest_[axis], at[axis]);
                    sphere.highest_[axis] = std::max(sphere.highest_[axis], at[axis]);
                }
            }
    // Very coarse voxels can miss every sub-point: at 30 mm cubed the nearest ones are 30 · 0.125
    // · √3 ≈ 6.5 mm from the centre. The means would then divide by zero.
    if (sphere.totalWeight_ <= 0)
        return std::nullopt;
    return sphere;
}

// The whole sphere around a continuous voxel coordinate lies inside the volume.
bool SUVPeakSphere::fits(Vec3 c) const
{
    for (int axis = 0; axis < 3; ++axis) {
        const float size = float(volume_->size[std::size_t(axis)]);
        // The outer faces lie half a voxel beyond the first and last centres. At 2 mm spacing,
        // index 2 is 2.5 / 0.5 = 5 mm from the lower face and fails, while index 3 is 7 mm away
        // and passes.
        const float distance = std::min(c[axis] + 0.5f, size - c[axis] - 0.5f) / voxelsPerMillimetre_[axis];
        if (!(distance >= suvPeakRadius))
            return false;
    }
    return true;
}

std::optional<float> SUVPeakSphere::meanAround(VoxelIndex voxel) const
{
    if (!isInside(voxel, *volume_))
        return std::nullopt;
    return lattice_.empty() ? kernelMean(voxel) : latticeMean(voxel);
}

std::optional<float> SUVPeakSphere::kernelMean(VoxelIndex c) const
{
    const Volume &volume = *volume_;
    if (!fits({float(c.x), float(c.y), float(c.z)}))
        return std::nullopt;
    // The fit test keeps the kept offsets inside the volume; the bound is
    // checked all the same, as rounding on sheared axes could stretch it.
    const std::array<std::int64_t, 3> at{c.x, c.y, c.z};
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (at[axis] + lowest_[axis] < 0 || at[axis] + highest_[axis] > volume.size[axis] - 1)
            return std::nullopt;
    // The cast makes the whole index sum 64-bit.
    const float *centre = volume.voxels.data() + (c.x + volume.size[0] * (c.y + volume.size[1] * std::int64_t(c.z)));
    double sum = 0;
    for (const auto &[offset, weight] : offsets_)
        sum += double(centre[offset]) * double(weight);
    return float(sum / double(totalWeight_));
}

std::optional<float> SUVPeakSphere::latticeMean(VoxelIndex c) const
{
    const Volume &volume = *volume_;
    const Vec3 centre = volume.worldPoint({float(c.x), float(c.y), float(c.z)});
    // The scale used by the fit test comes from the even spacing, so the centre is given in evenly
    // spaced coordinates, not in those of the depth table.
    if (!fits(volume.uniformVoxelCoordinate(centre)))
        return std::nullopt;
    double sum = 0;
    for (const Vec3 &offset : lattice_) {
        // Nearest voxel, halves away from zero, clamped in floating point.
        const Vec3 v = volume.voxelCoordinate(centre + offset);
        std::array<std::int64_t, 3> index{};
        for (int axis = 0; axis < 3; ++axis) {
            const float rounded = std::round(v[axis]);
            // Clamping lets NaN through, and converting NaN to an integer is undefined.
            if (std::isnan(rounded))
                return std::nullopt;
            index[std::size_t(axis)] =
                std::int64_t(std::clamp(rounded, 0.f, float(volume.size[std::size_t(axis)] - 1)));
        }
        // A voxel nearest to several lattice points is added once for each, which weights it by
        // its share of the sphere.
        sum += double(volume.voxelValue(index[0], index[1], index[2]));
    }
    return float(sum / double(lattice_.size()));
}

std::optional<float> suvPeak(const Volume &volume, std::span<const VoxelIndex> candidates, std::stop_token stop)
{
    if (candidates.empty() || volume.voxelCount() == 0)
        return std::nullopt;
    const auto sphere = SUVPeakSphere::make(volume);
    if (!sphere)
        return std::nullopt;

    // One run of candidates with its own result, so the threads need no lock. 10,000 candidates
    // make runs of 4096, 4096 and 1808.
    struct Chunk {
        std::span<const VoxelIndex> candidates;
        std::optional<float> best;
        bool finished = false;
    };
    std::vector<Chunk> chunks;
    for (std::size_t first = 0; first < candidates.size(); first += candidatesPerChunk)
        chunks.push_back({candidates.subspan(first, std::min(candidatesPerChunk, candidates.size() - first)), {}, false});
    const auto evaluate = [&](Chunk &chunk) {
        for (const VoxelIndex &candidate : chunk.candidates) {
            if (stop.stop_requested())
                return;
            const auto mean = sphere->meanAround(candidate);
            if (mean && (!chunk.best || *mean > *chunk.best))
                chunk.best = mean;
        }
        // Reached only when the stop token did not cut the run short.
        chunk.finished = true;
    };
    if (chunks.size() == 1)
        evaluate(chunks.front());
    else
        parallelForEach(QThreadPool::globalInstance(), chunks, evaluate);

    // The largest mean does not depend on the order the runs finished in.
    std::optional<float> best;
    for (const Chunk &chunk : chunks) {
        // One unfinished run voids the whole result, as its untested candidates might hold the
        // largest mean.
        if (!chunk.finished)
            return std::nullopt;
        if (chunk.best && (!best || *chunk.best > *best))
            best = chunk.best;
    }
    return best;
}
