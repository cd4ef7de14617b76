// Which slice a point lies on: for corner texts, exports and the clinical
// header of the image under the cursor.

#include "volume/Volume.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rounds halves away from zero and clamps into 0 … count − 1 before turning
// the value into an integer, so NaN or a far-away point cannot overflow.
std::int64_t roundedClamped(float value, std::int64_t count)
{
    const float rounded = std::round(value);
    if (!(rounded > 0))
        return 0;
    if (rounded >= float(count - 1))
        return count - 1;
    return std::int64_t(rounded);
}

// ⌈value⌉ or ⌊value⌋ limited to a range that fits an integer; NaN gives fallback.
std::int64_t boundedInteger(double value, double low, double high, std::int64_t fallback)
{
    if (std::isnan(value))
        return fallback;
    return std::int64_t(std::clamp(value, low, high));
}

} // namespace

std::int64_t Volume::sliceIndex(Vec3 point) const
{
    if (size[2] <= 0)
        return -1;
    const Vec3 local = inverseAxes * (point - origin);
    return roundedClamped(sliceCoordinate(local.z / spacing.z), size[2]);
}

ClinicalMetadata Volume::clinicalMetadata(Vec3 point) const
{
    const std::int64_t k = sliceIndex(point);
    if (k >= 0 && std::size_t(k) < clinicalFrames.size())
        return clinicalFrames[std::size_t(k)];
    return {};
}

std::pair<std::int64_t, std::int64_t> Volume::slicePosition(Vec3 point, Vec3 normal) const
{
    // Voxel steps per millimetre along the normal, per volume axis.
    const Vec3 v = (inverseAxes * normal).dividedBy(spacing);
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(v[i]) > std::fabs(v[axis]))
            axis = i;
    const float steps = v.length();
    const Vec3 w = v / steps;

    if (std::fabs(w[axis]) > 0.9999f) {
        Vec3 c = (inverseAxes * (point - origin)).dividedBy(spacing);
        c.z = sliceCoordinate(c.z);
        const std::int64_t count = size[std::size_t(axis)];
        if (count <= 0)
            return {1, 0};
        return {roundedClamped(c[axis], count) + 1, count};
    }

    const float step = 1 / steps;
    float lo = std::numeric_limits<float>::infinity();
    float hi = -lo;
    for (const Vec3 &corner : corners()) {
        const float t = corner.dot(normal);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    // A slice count beyond any real volume only arises from a degenerate normal.
    constexpr double maximumCount = 1 << 30;
    const std::int64_t count =
        std::max<std::int64_t>(1, boundedInteger(std::ceil(double(hi - lo) / double(step)), 1, maximumCount, 1));
    const std::int64_t j =
        boundedInteger(std::floor(double(point.dot(normal) - lo) / double(step)), -1, maximumCount, 0);
    return {j < 0 ? 1 : std::min(j + 1, count), count};
}
