// The sphere of evenly spaced volumes is a kernel built once per call: the
// linear offsets of the voxels it touches, each weighted by the part of the
// voxel inside it in 1/64 (4 × 4 × 4 sub-points). Volumes with a depth table
// average the nearest voxels of a fixed lattice of points in the sphere.

#include "measure/SUVPeak.h"

#include "volume/Volume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t largestKernel = 1'000'000; // bound on the product of the half extents

struct Kernel {
    std::vector<std::pair<std::int64_t, std::int32_t>> offsets; // linear voxel offset, weight in 1/64
    std::int64_t totalWeight = 0;
    // Index offsets of the kept voxels along each axis: on sheared axes the
    // sphere's voxels can reach beyond the box that the fit test checks.
    std::array<std::int64_t, 3> lowest{};
    std::array<std::int64_t, 3> highest{};
};

Vec3 voxelsPerMillimetre(const Volume &volume)
{
    Vec3 scale;
    for (int axis = 0; axis < 3; ++axis)
        scale[axis] = volume.inverseAxes.row(axis).length() / volume.spacing[axis];
    return scale;
}

// The whole sphere around a continuous voxel coordinate lies inside the volume.
bool fits(Vec3 c, const Volume &volume, Vec3 scale)
{
    for (int axis = 0; axis < 3; ++axis) {
        const float size = float(volume.size[std::size_t(axis)]);
        const float distance = std::min(c[axis] + 0.5f, size - c[axis] - 0.5f) / scale[axis];
        if (!(distance >= suvPeakRadius))
            return false;
    }
    return true;
}

std::int32_t subPointWeight(Vec3 index, const Vec3 (&steps)[3])
{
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

std::optional<Kernel> evenKernel(const Volume &volume)
{
    const float r = suvPeakRadius;
    const Vec3 scale = voxelsPerMillimetre(volume);
    std::array<std::int64_t, 3> half{};
    for (int axis = 0; axis < 3; ++axis) {
        const float reach = std::ceil(scale[axis] * r + 0.5f);
        // Checked as a float first: never convert a value beyond the volume.
        if (!(reach <= float(volume.size[std::size_t(axis)])))
            return std::nullopt;
        half[std::size_t(axis)] = std::int64_t(reach);
    }
    if (half[0] * half[1] * half[2] >= largestKernel)
        return std::nullopt;

    const Vec3 steps[3] = {volume.axes.column(0) * volume.spacing.x, volume.axes.column(1) * volume.spacing.y,
                           volume.axes.column(2) * volume.spacing.z};
    const float margin = (volume.spacing.x + volume.spacing.y + volume.spacing.z) / 2;
    Kernel kernel;
    kernel.lowest = {half[0], half[1], half[2]};
    kernel.highest = {-half[0], -half[1], -half[2]};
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
                kernel.offsets.emplace_back(x + volume.size[0] * (y + volume.size[1] * z), weight);
                kernel.totalWeight += weight;
                const std::array<std::int64_t, 3> at{x, y, z};
                for (std::size_t axis = 0; axis < 3; ++axis) {
                    kernel.lowest[axis] = std::min(kernel.lowest[axis], at[axis]);
                    kernel.highest[axis] = std::max(kernel.highest[axis], at[axis]);
                }
            }
    if (kernel.totalWeight <= 0)
        return std::nullopt;
    return kernel;
}

bool kernelInside(VoxelIndex c, const Kernel &kernel, const Volume &volume)
{
    const std::array<std::int64_t, 3> at{c.x, c.y, c.z};
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (at[axis] + kernel.lowest[axis] < 0 || at[axis] + kernel.highest[axis] > volume.size[axis] - 1)
            return false;
    return true;
}

std::optional<float> evenPeak(const Volume &volume, std::span<const VoxelIndex> candidates,
                              const std::stop_token &stop)
{
    const auto kernel = evenKernel(volume);
    if (!kernel)
        return std::nullopt;
    const Vec3 scale = voxelsPerMillimetre(volume);
    const float *voxels = volume.voxels.data();
    std::optional<float> best;
    for (const VoxelIndex &c : candidates) {
        if (stop.stop_requested())
            return std::nullopt;
        if (!fits({float(c.x), float(c.y), float(c.z)}, volume, scale) || !kernelInside(c, *kernel, volume))
            continue;
        const std::int64_t centre = c.x + volume.size[0] * (c.y + volume.size[1] * std::int64_t(c.z));
        double sum = 0;
        for (const auto &[offset, weight] : kernel->offsets)
            sum += double(voxels[centre + offset]) * double(weight);
        const float mean = float(sum / double(kernel->totalWeight));
        if (!best || mean > *best)
            best = mean;
    }
    return best;
}

std::vector<Vec3> latticeKernel()
{
    const float r = suvPeakRadius;
    std::vector<Vec3> offsets;
    for (int k = -8; k <= 8; ++k)
        for (int j = -8; j <= 8; ++j)
            for (int i = -8; i <= 8; ++i) {
                const Vec3 offset = Vec3{float(i), float(j), float(k)} * (r / 8);
                if (dot(offset, offset) <= r * r)
                    offsets.push_back(offset);
            }
    return offsets;
}

// The nearest voxel of a patient point, halves away from zero, clamped into
// the volume in floating point; nothing for a NaN coordinate.
std::optional<std::int64_t> nearestVoxel(const Volume &volume, Vec3 point)
{
    const Vec3 c = volume.voxelCoordinate(point);
    std::array<std::int64_t, 3> index{};
    for (int axis = 0; axis < 3; ++axis) {
        const float rounded = std::round(c[axis]);
        if (std::isnan(rounded))
            return std::nullopt;
        const float top = float(volume.size[std::size_t(axis)] - 1);
        index[std::size_t(axis)] = std::int64_t(std::clamp(rounded, 0.f, top));
    }
    return index[0] + volume.size[0] * (index[1] + volume.size[1] * index[2]);
}

std::optional<float> unevenPeak(const Volume &volume, std::span<const VoxelIndex> candidates,
                                const std::stop_token &stop)
{
    const std::vector<Vec3> kernel = latticeKernel();
    const Vec3 scale = voxelsPerMillimetre(volume);
    std::optional<float> best;
    for (const VoxelIndex &c : candidates) {
        if (stop.stop_requested())
            return std::nullopt;
        const Vec3 centre = volume.worldPoint({float(c.x), float(c.y), float(c.z)});
        if (!fits(volume.uniformVoxelCoordinate(centre), volume, scale))
            continue;
        double sum = 0;
        bool complete = true;
        for (const Vec3 &offset : kernel) {
            const auto voxel = nearestVoxel(volume, centre + offset);
            if (!voxel) {
                complete = false;
                break;
            }
            sum += double(volume.voxels[std::size_t(*voxel)]);
        }
        if (!complete)
            continue;
        const float mean = float(sum / double(kernel.size()));
        if (!best || mean > *best)
            best = mean;
    }
    return best;
}

} // namespace

std::optional<float> suvPeak(const Volume &volume, std::span<const VoxelIndex> candidates, std::stop_token stop)
{
    if (candidates.empty() || volume.voxelCount() == 0)
        return std::nullopt;
    return volume.depths.empty() ? evenPeak(volume, candidates, stop) : unevenPeak(volume, candidates, stop);
}
