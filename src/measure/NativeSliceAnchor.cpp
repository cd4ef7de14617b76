#include "measure/NativeSliceAnchor.h"

#include "volume/Volume.h"

#include <cmath>

std::optional<NativeSliceAnchor> NativeSliceAnchor::make(const Volume *volume, Vec3 point, Vec3 normal)
{
    if (!volume)
        return std::nullopt;
    int axisIndex = -1;
    Vec3 axis;
    for (int row = 0; row < 3; ++row) {
        const Vec3 u = volume->inverseAxes.row(row).normalized();
        if (std::fabs(dot(u, normal)) > 0.99999f) {
            axisIndex = row;
            axis = u;
            break;
        }
    }
    if (axisIndex < 0)
        return std::nullopt;

    const Vec3 c = volume->voxelCoordinate(point);
    // Halves away from zero; compared as a float so that NaN and huge values
    // are refused before anything is converted.
    const float slice = std::round(c[axisIndex]);
    if (!(slice >= 0 && slice <= volume->maxIndex()[axisIndex]))
        return std::nullopt;

    const auto faceDistance = [&](float face) {
        Vec3 at = c;
        at[axisIndex] = face;
        return dot(volume->worldPoint(at) - volume->origin, axis);
    };
    const Bounds bounds{faceDistance(slice - 0.5f), faceDistance(slice + 0.5f)};
    // Faces come out reversed where a depth table ends before the last slice;
    // such an anchor could be written but not read back, losing its mark.
    if (!(bounds.lower <= bounds.upper))
        return std::nullopt;
    return NativeSliceAnchor{volume->origin, axis, bounds};
}

std::optional<NativeSliceAnchor> NativeSliceAnchor::fromStored(Vec3 origin, Vec3 axis, Bounds bounds)
{
    if (bounds.lower > bounds.upper)
        return std::nullopt;
    return NativeSliceAnchor{origin, axis, bounds};
}

bool NativeSliceAnchor::contains(Vec3 point) const
{
    const float g = dot(point - origin, axis);
    return bounds.lower <= g && g < bounds.upper;
}
