#include "render/RayScene.h"

bool RayGrid::isSampleable() const
{
    // Voxel indices are handled as 32-bit lanes and axis lengths as exact floats.
    constexpr std::int64_t longestAxis = std::int64_t(1) << 24;
    const auto [x, y, z] = size;
    if (x < 1 || y < 1 || z < 1 || x > longestAxis || y > longestAxis || z > longestAxis)
        return false;
    // Each factor is checked against what is left, so the product never overflows.
    const auto count = values.size();
    if (std::uint64_t(x) > count || std::uint64_t(y) > count / std::uint64_t(x))
        return false;
    const auto plane = std::uint64_t(x) * std::uint64_t(y);
    return std::uint64_t(z) <= count / plane && plane * std::uint64_t(z) == count;
}
