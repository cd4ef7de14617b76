// Patient ↔ voxel coordinates, sampling and the relations between two volumes.
// These run per pixel in projection and statistics loops: no allocation, at
// most one binary search over the slice depths.

#include "volume/Volume.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

Vec3 sizeAsFloats(const std::array<std::int64_t, 3> &size)
{
    return {float(size[0]), float(size[1]), float(size[2])};
}

// Voxel centres sit on whole indices, so the box reaches half a voxel beyond the first and last
// centre: with size 4 the accepted range is -0.5 to 3.5, both ends included.
bool insideVoxelBox(Vec3 c, const std::array<std::int64_t, 3> &size)
{
    // Written so that NaN lies outside.
    for (int axis = 0; axis < 3; ++axis)
        if (!(c[axis] >= -0.5f && c[axis] <= float(size[std::size_t(axis)]) - 0.5f))
            return false;
    return true;
}

float lerp(float p, float q, float t)
{
    return p + t * (q - p);
}

// Clips the edge p0 → p1 against a volume's voxel box and appends the entry and
// exit points when the edge meets it.
void clipEdge(Vec3 p0, Vec3 p1, const Volume &target, std::vector<Vec3> &points)
{
    // Uniform coordinates are affine in the point, so the edge stays straight and a fraction along
    // it means the same in patient space. Going through the slice depths would bend it.
    const Vec3 start = target.uniformVoxelCoordinate(p0);
    const Vec3 end = target.uniformVoxelCoordinate(p1);
    float enter = 0;
    float exit = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const float s = start[axis];
        const float o = end[axis] - s;
        const float high = float(target.size[std::size_t(axis)]) - 0.5f;
        // An edge parallel to this pair of faces would divide by almost zero. It either lies
        // between them and sets no limit, or misses the box altogether.
        if (std::fabs(o) < 1e-6f) {
            if (!(s >= -0.5f && s <= high))
                return;
            continue;
        }
        // Fractions of the edge at which it crosses the two faces; which comes first depends on
        // the sign of o. For s = -2.5, o = 10 and size 4 they are 0.2 and 0.6, so the edge is
        // inside between those.
        const float ta = (-0.5f - s) / o;
        const float tb = (high - s) / o;
        enter = std::max(enter, std::min(ta, tb));
        exit = std::min(exit, std::max(ta, tb));
    }
    if (!(exit >= enter))
        return;
    points.push_back(p0 + (p1 - p0) * enter);
    points.push_back(p0 + (p1 - p0) * exit);
}

void clipBoxEdges(const Volume &box, const Volume &target, std::vector<Vec3> &points)
{
    const auto corners = box.corners();
    // Two corners share an edge when their indices differ in one bit. Starting only from the
    // corner with that bit clear visits each of the 12 edges once, for example 1 → 3 and 1 → 5
    // from corner 1. This relies on the bit order used in corners().
    for (int i = 0; i < 8; ++i)
        for (int d : {1, 2, 4})
            if ((i & d) == 0)
                clipEdge(corners[std::size_t(i)], corners[std::size_t(i + d)], target, points);
}

} // namespace

Vec3 Volume::extent() const
{
    // Counts whole voxels, including the outer halves of the border ones: 4 voxels of spacing 2
    // give 8.
    return sizeAsFloats(size).times(spacing);
}

Vec3 Volume::center() const
{
    // The origin is the centre of the first voxel, so the middle lies (size - 1) / 2 steps away: 3
    // for 4 voxels of spacing 2, not 4.
    return origin + axes * ((sizeAsFloats(size) - Vec3{1, 1, 1}).times(spacing) * 0.5f);
}

float Volume::minimumSpacing() const
{
    return std::min({spacing.x, spacing.y, spacing.z});
}

Vec3 Volume::maxIndex() const
{
    return sizeAsFloats(size) - Vec3{1, 1, 1};
}

std::array<Vec3, 8> Volume::corners() const
{
    const Vec3 c = center();
    const Vec3 half = extent() * 0.5f;
    std::array<Vec3, 8> result;
    for (int j = 0; j < 8; ++j) {
        const float a = (j & 1) ? half.x : -half.x;
        const float b = (j & 2) ? half.y : -half.y;
        const float d = (j & 4) ? half.z : -half.z;
        result[std::size_t(j)] = c + axes.column(0) * a + axes.column(1) * b + axes.column(2) * d;
    }
    return result;
}

std::pair<Vec3, Vec3> Volume::bounds() const
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    Vec3 low{inf, inf, inf};
    Vec3 high{-inf, -inf, -inf};
    for (const Vec3 &corner : corners())
        for (int axis = 0; axis < 3; ++axis) {
            // fmin/fmax ignore a NaN operand.
            low[axis] = std::fmin(low[axis], corner[axis]);
            high[axis] = std::fmax(high[axis], corner[axis]);
        }
    return {low, high};
}

Vec3 Volume::uniformVoxelCoordinate(Vec3 point) const
{
    // The z result is a depth in units of spacing.z, which equals a slice index only while the
    // slices are evenly spaced; sliceCoordinate does the rest.
    return (inverseAxes * (point - origin)).dividedBy(spacing);
}

float Volume::sliceCoordinate(float u) const
{
    const float last = float(size[2] - 1);
    // The end slices and the margins beyond them keep their uniform value, and so does NaN, which
    // fails both comparisons.
    if (depths.empty() || !(u > 0 && u < last))
        return u;
    std::size_t lo = 0;
    std::size_t hi = depths.size() - 1;
    // Keeps depths[lo] ≤ u < depths[hi], which needs ascending depths. With depths 0, 0.5, 2, 3
    // and u = 1.25 it ends at lo = 1, hi = 2, and the result is 1 + 0.75 / 1.5 = 1.5.
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (u >= depths[mid])
            lo = mid;
        else
            hi = mid;
    }
    return float(lo) + (u - depths[lo]) / (depths[hi] - depths[lo]);
}

Vec3 Volume::voxelCoordinate(Vec3 point) const
{
    Vec3 c = uniformVoxelCoordinate(point);
    c.z = sliceCoordinate(c.z);
    return c;
}

Vec3 Volume::worldPoint(Vec3 voxel) const
{
    // Inverse of sliceCoordinate, with the same untouched ends: for depths 0, 0.5, 2, 3 slice 1.5
    // goes back to 0.5 + 1.5 × 0.5 = 1.25.
    if (!depths.empty() && voxel.z > 0 && voxel.z < float(size[2] - 1)) {
        // Inside the open range, so the truncation is an index below the last.
        const auto i = std::size_t(voxel.z);
        voxel.z = depths[i] + (depths[i + 1] - depths[i]) * (voxel.z - float(i));
    }
    return origin + axes * voxel.times(spacing);
}

bool Volume::contains(Vec3 point) const
{
    return insideVoxelBox(voxelCoordinate(point), size);
}

std::optional<float> Volume::sample(Vec3 point) const
{
    if (voxels.empty())
        return std::nullopt;
    const Vec3 c = voxelCoordinate(point);
    if (!insideVoxelBox(c, size))
        return std::nullopt;
    std::int64_t i0[3];
    std::int64_t i1[3];
    float f[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Points in the outer half voxel take the border value. With size 4, 3.3 clamps to 3 and
        // both neighbours become 3, so nothing past the end is read; a single slice uses index 0
        // twice.
        const float top = float(size[std::size_t(axis)] - 1);
        const float clamped = std::clamp(c[axis], 0.f, top);
        i0[axis] = std::int64_t(clamped);
        i1[axis] = std::min(i0[axis] + 1, size[std::size_t(axis)] - 1);
        f[axis] = clamped - float(i0[axis]);
    }
    const auto row = [&](std::int64_t y, std::int64_t z) {
        return lerp(voxelValue(i0[0], y, z), voxelValue(i1[0], y, z), f[0]);
    };
    const float a = lerp(row(i0[1], i0[2]), row(i1[1], i0[2]), f[1]);
    const float b = lerp(row(i0[1], i1[2]), row(i1[1], i1[2]), f[1]);
    return a + f[2] * (b - a);
}

bool Volume::sharesFrame(const Volume &other) const
{
    // An empty frame matches no other volume, not even one whose frame is also empty.
    return this == &other || (!frame.isEmpty() && frame == other.frame);
}

std::optional<Vec3> Volume::linkAnchor(const Volume &other) const
{
    const bool anatomical = other.modality == u"CT" || other.modality == u"MR";
    if (!isEmission() || size[2] <= 1 || !anatomical || other.size[2] <= 1 || !sharesFrame(other))
        return std::nullopt;
    return overlapCenter(other);
}

std::optional<Vec3> Volume::overlapCenter(const Volume &other) const
{
    std::vector<Vec3> points;
    // Two boxes of 12 edges, each edge adding at most 2 points.
    points.reserve(48);
    // Both directions are needed: when one box lies wholly inside the other, only the inner one's
    // edges yield points.
    clipBoxEdges(*this, other, points);
    clipBoxEdges(other, *this, points);
    if (points.empty())
        return std::nullopt;
    Vec3 sum;
    for (const Vec3 &p : points)
        sum += p;
    return sum / float(points.size());
}

Vec3 Volume::proportionalPoint(Vec3 point, const Volume &other) const
{
    const auto [a0, a1] = bounds();
    const auto [b0, b1] = other.bounds();
    Vec3 result;
    for (int axis = 0; axis < 3; ++axis) {
        // The floor on the width avoids dividing by zero for a flat box. A point at 50 in 0 to 200
        // gives 0.25, which lands at 125 in 100 to 200; points outside stick to the border.
        const float t = std::clamp((point[axis] - a0[axis]) / std::max(a1[axis] - a0[axis], 0.0001f), 0.f, 1.f);
        result[axis] = b0[axis] + t * (b1[axis] - b0[axis]);
    }
    return result;
}
