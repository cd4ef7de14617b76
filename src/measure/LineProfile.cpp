/*
 * Reads a volume along a drawn line in two independent ways. For a profile, the line is split into
 * segments and sampled at equal distances, and the resulting list can then be reduced to
 * statistics. For the hottest voxel, each segment is cut where it crosses voxel faces and the
 * stored voxel of each piece is read, so no voxel is missed between samples. Nothing is shared
 * between calls, and both ways give an empty result when a vertex is not finite.
 */
#include "measure/LineProfile.h"

#include "volume/Volume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Bounds the memory reserved for a profile and keeps the step count well within the integer it is
// converted to.
constexpr double largestSampleCount = 1e8;

struct Segment {
    Vec3 start;
    Vec3 end;
    float length = 0;
};

std::vector<Segment> segmentsOf(const std::vector<Vec3> &vertices)
{
    std::vector<Segment> segments;
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        const float length = (vertices[i] - vertices[i - 1]).length();
        // Dropping tiny segments keeps pointAt from dividing by a zero length. Profile distances
        // therefore count only the segments that remain.
        if (length > 0.0001f)
            segments.push_back({vertices[i - 1], vertices[i], length});
    }
    return segments;
}

bool allFinite(const std::vector<Vec3> &points)
{
    return std::all_of(points.begin(), points.end(), [](const Vec3 &p) { return p.isFinite(); });
}

// The point at a distance along the segments: on the first segment whose end
// lies at or beyond it, else on the last.
Vec3 pointAt(const std::vector<Segment> &segments, float s)
{
    float before = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment &segment = segments[i];
        if (before + segment.length >= s || i + 1 == segments.size()) {
            // The clamp absorbs rounding that would carry the last sample just past the end of the
            // line.
            const float t = std::clamp((s - before) / segment.length, 0.f, 1.f);
            return segment.start + (segment.end - segment.start) * t;
        }
        before += segment.length;
    }
    return segments.back().end;
}

// Parameters in (0, 1) where the segment from P0 to P1 crosses the face
// between two voxels along one axis. X and dir are uniform voxel
// coordinates; e and f the depth-aware coordinates of the two ends.
void appendCrossings(const Volume &volume, int axis, float X, float dir, float e, float f, std::vector<float> &ts)
{
    const std::int64_t size = volume.size[std::size_t(axis)];
    // Bounded in floating point before conversion: a far-off or NaN point
    // yields no crossings rather than an undefined conversion or a long loop.
    const float from = std::max(std::floor(std::min(e, f) - 0.5f), -1.f);
    // Faces lie at j + 0.5, from -0.5 (j = -1) to size - 0.5. The range is a little generous: from
    // 1.2 to 3.4 it tries faces 0.5 to 3.5, and the test on t keeps only 1.5 and 2.5.
    const float to = std::min(float(size - 1), std::ceil(std::max(e, f) - 0.5f));
    if (!(from <= to))
        return;
    const bool depthAxis = axis == 2 && !volume.depths.empty();
    for (auto j = std::int64_t(from); j <= std::int64_t(to); ++j) {
        float boundary = float(j) + 0.5f;
        // With uneven slices the inner faces lie midway between neighbouring depths; the two outer
        // faces stay half a voxel beyond the ends.
        if (depthAxis && j >= 0 && j + 1 < size)
            boundary = (volume.depths[std::size_t(j)] + volume.depths[std::size_t(j + 1)]) / 2;
        // Uniform coordinates are used because they change linearly along the segment. The caller
        // leaves out axes where dir is almost zero.
        const float t = (boundary - X) / dir;
        if (t > 0 && t < 1)
            ts.push_back(t);
    }
}

} // namespace

std::vector<ProfileSample> lineProfile(const Volume &volume, const Region &region, std::stop_token stop)
{
    if (!allFinite(region.vertices))
        return {};
    const std::vector<Segment> segments = segmentsOf(region.vertices);
    if (segments.empty())
        return {};
    float total = 0;
    for (const Segment &segment : segments)
        total += segment.length;
    // Rounding up keeps the step at or below the finest voxel spacing: 10 mm at 3 mm spacing gives
    // 4 steps of 2.5 mm and 5 samples.
    const double steps = std::ceil(double(total) / double(std::max(volume.minimumSpacing(), 0.001f)));
    if (!(steps <= largestSampleCount))
        return {};
    const auto n = std::max<std::int64_t>(std::int64_t(steps), 1);
    if (stop.stop_requested())
        return {};

    std::vector<ProfileSample> profile;
    profile.reserve(std::size_t(n + 1));
    for (std::int64_t k = 0; k <= n; ++k) {
        // Computed from k each time rather than added up, so rounding errors do not build up along
        // the line.
        const float s = float(double(k) * double(total) / double(n));
        // Positions where the volume gives no value are left out, so the profile can have gaps;
        // take the distance from the sample, not from its index.
        if (const auto value = volume.sample(pointAt(segments, s)))
            profile.push_back({s, *value});
        // A stopped run returns nothing rather than a partial profile.
        if (stop.stop_requested())
            return {};
    }
    return profile;
}

std::optional<RegionStatistics> profileStatistics(const std::vector<ProfileSample> &profile)
{
    if (profile.empty())
        return std::nullopt;
    std::vector<double> values;
    values.reserve(profile.size());
    for (const ProfileSample &sample : profile)
        values.push_back(sample.y);
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    RegionStatistics result;
    result.count = std::int64_t(n);
    for (const double v : values)
        result.sum += v;
    result.mean = result.sum / double(n);
    double squares = 0;
    for (const double v : values)
        squares += (v - result.mean) * (v - result.mean);
    // Divides by n, not n - 1, so a single sample gives 0 instead of 0 / 0.
    result.sd = std::sqrt(squares / double(n));
    // Four values average indices 1 and 2; with five, both indices are 2 and the middle value is
    // kept.
    result.median = (values[(n - 1) / 2] + values[n / 2]) / 2;
    result.minimum = values.front();
    result.maximum = values.back();
    return result;
}

std::optional<Vec3> hottestVoxelAlongLine(const Volume &volume, const Region &region)
{
    const std::vector<Vec3> &vertices = region.vertices;
    if (!allFinite(vertices) || volume.voxelCount() == 0)
        return std::nullopt;
    float bestValue = -std::numeric_limits<float>::infinity();
    std::int64_t bestIndex = std::numeric_limits<std::int64_t>::max();
    std::optional<Vec3> bestPoint;
    std::vector<float> ts;
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        const Vec3 p0 = vertices[i - 1];
        const Vec3 p1 = vertices[i];
        const Vec3 X = volume.uniformVoxelCoordinate(p0);
        const Vec3 dir = volume.uniformVoxelCoordinate(p1) - X;
        const Vec3 e = volume.voxelCoordinate(p0);
        const Vec3 f = volume.voxelCoordinate(p1);
        // The two ends are always present, so a segment that crosses no face still forms one
        // piece.
        ts.assign({0.f, 1.f});
        for (int axis = 0; axis < 3; ++axis)
            if (std::fabs(dir[axis]) > 0.000001f)
                appendCrossings(volume, axis, X[axis], dir[axis], e[axis], f[axis], ts);
        // Crossings are appended axis by axis, so they must be sorted before neighbours can bound
        // a piece.
        std::sort(ts.begin(), ts.end());

        for (std::size_t k = 0; k + 1 < ts.size(); ++k) {
            // A line through a voxel edge or corner crosses several faces at the same t, which
            // leaves empty pieces.
            if (!(ts[k] < ts[k + 1]))
                continue;
            // The middle of a piece lies away from the faces, so rounding picks the voxel
            // reliably.
            const float m = (ts[k] + ts[k + 1]) / 2;
            const Vec3 c = volume.voxelCoordinate(p0 + (p1 - p0) * m);
            std::array<std::int64_t, 3> index{};
            bool inside = true;
            for (int axis = 0; axis < 3 && inside; ++axis) {
                const float rounded = std::floor(c[axis] + 0.5f);
                // Tested as floats before the conversion, since converting NaN or a far-off value
                // to an integer is undefined.
                inside = rounded >= 0 && rounded <= float(volume.size[std::size_t(axis)] - 1);
                if (inside)
                    index[std::size_t(axis)] = std::int64_t(rounded);
            }
            if (!inside)
                continue;
            // The first axis varies fastest: index (1, 2, 3) in a 10 by 10 by n volume is 1 + 10 *
            // (2 + 10 * 3) = 321.
            const std::int64_t linear = index[0] + volume.size[0] * (index[1] + volume.size[1] * index[2]);
            const float value = volume.voxels[std::size_t(linear)];
            // Equal values go to the lowest index, so the result does not depend on the direction
            // in which the line was drawn. A NaN voxel never wins.
            if (value > bestValue || (value == bestValue && linear < bestIndex)) {
                bestValue = value;
                bestIndex = linear;
                // Gives the centre of the voxel, which need not lie on the line itself.
                bestPoint = volume.worldPoint({float(index[0]), float(index[1]), float(index[2])});
            }
        }
    }
    return bestPoint;
}
