// The region walk. Each voxel of the region's index box is tested once: its
// patient offset from the region centre advances by one column step along a
// row, planar regions keep the voxels whose slab the region's plane crosses,
// and the inside tests are done on the offset projected onto that plane.

#include "measure/RegionStatistics.h"

#include "measure/PlanarContour.h"
#include "volume/Volume.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Boxes smaller than this are walked on the calling thread; larger ones are
// split into runs of slices of about this many voxels each. The split depends
// on the geometry only, so the figures never depend on the machine.
constexpr std::int64_t voxelsPerChunk = std::int64_t(1) << 18;

struct WalkPlan {
    Vec3 center;
    Vec3 normal;
    float radiusSquared = 0;
    bool sphere = false;
    std::optional<PlanarContour> contour;
    float step = 0;            // signed mm per index step along the dominant axis, across the plane
    bool unevenSlices = false; // the slab of a slice reaches half-way to its neighbours in the depth table
    std::array<std::int64_t, 3> low{};
    std::array<std::int64_t, 3> high{};
    Vec3 columnStep;
};

bool isWalked(DrawTool tool)
{
    return tool == DrawTool::voi || tool == DrawTool::roi || closesOutline(tool);
}

bool isFinite(const Region &region)
{
    if (!region.center.isFinite() || !region.normal.isFinite() || !std::isfinite(region.radius)
        || region.radius < 0)
        return false;
    return std::all_of(region.vertices.begin(), region.vertices.end(),
                       [](const Vec3 &v) { return v.isFinite(); });
}

// Rounded outwards and clamped in floating point before the conversion, so a
// huge or NaN coordinate never reaches an integer. Nothing when the range
// misses the volume, where no voxel could be included anyway.
std::optional<std::pair<std::int64_t, std::int64_t>> indexRange(float from, float to, std::int64_t size)
{
    const float low = std::floor(from);
    const float high = std::ceil(to);
    if (size < 1 || !(low <= high) || high < 0 || low > float(size - 1))
        return std::nullopt;
    return std::pair{std::int64_t(std::max(low, 0.f)), std::int64_t(std::min(high, float(size - 1)))};
}

int dominantAxis(const Mat3 &axes, Vec3 normal)
{
    int axis = 0;
    float best = std::fabs(dot(axes.column(0), normal));
    for (int i = 1; i < 3; ++i) {
        const float alignment = std::fabs(dot(axes.column(i), normal));
        if (alignment > best) {
            best = alignment;
            axis = i;
        }
    }
    return axis;
}

float largestDepthGap(const std::vector<float> &depths)
{
    float largest = 1;
    for (std::size_t i = 1; i < depths.size(); ++i)
        largest = std::max(largest, depths[i] - depths[i - 1]);
    return largest;
}

std::optional<WalkPlan> planWalk(const Volume &volume, const Region &region)
{
    if (!isWalked(region.tool) || !isFinite(region) || volume.voxelCount() == 0)
        return std::nullopt;
    WalkPlan plan;
    plan.center = region.center;
    plan.normal = region.normal;
    plan.radiusSquared = region.radius * region.radius;
    plan.sphere = region.tool == DrawTool::voi;
    if (closesOutline(region.tool))
        plan.contour = PlanarContour(region.vertices, region.normal);

    float halfThickness = 0;
    if (!plan.sphere) {
        const int k = dominantAxis(volume.axes, region.normal);
        plan.step = dot(volume.axes.column(k), region.normal) * volume.spacing[k];
        // A zero normal has no plane to cut a slab from.
        if (!(std::fabs(plan.step) > 0) || !std::isfinite(plan.step))
            return std::nullopt;
        plan.unevenSlices = k == 2 && volume.depths.size() >= 2;
        const float factor = plan.unevenSlices ? largestDepthGap(volume.depths) : 1.f;
        halfThickness = 0.5f * std::fabs(plan.step) * factor;
    }

    const float reach = halfThickness + region.radius;
    const Vec3 c = volume.uniformVoxelCoordinate(region.center);
    const auto half = [&](int axis) { return volume.inverseAxes.row(axis).length() * reach / volume.spacing[axis]; };
    const auto xs = indexRange(c.x - half(0), c.x + half(0), volume.size[0]);
    const auto ys = indexRange(c.y - half(1), c.y + half(1), volume.size[1]);
    const auto zs = indexRange(volume.sliceCoordinate(c.z - half(2)), volume.sliceCoordinate(c.z + half(2)),
                               volume.size[2]);
    if (!xs || !ys || !zs)
        return std::nullopt;
    plan.low = {xs->first, ys->first, zs->first};
    plan.high = {xs->second, ys->second, zs->second};
    plan.columnStep = volume.axes.column(0) * volume.spacing.x;
    return plan;
}

// Running figures of the voxels included so far, in visiting order.
struct Accumulator {
    std::int64_t count = 0;
    double mean = 0;
    double m2 = 0;
    double sum = 0;
    float smallest = infinity;
    float largest = -infinity;
    VoxelIndex hottest;
    std::vector<float> values; // for the exact median

    void add(VoxelIndex at, float value)
    {
        if (value > largest) {
            largest = value;
            hottest = at;
        }
        smallest = std::min(smallest, value);
        values.push_back(value);
        sum += value;
        ++count;
        const double delta = double(value) - mean;
        mean += delta / double(count);
        m2 += (double(value) - mean) * delta;
    }

    // Takes in the figures of the slices that follow this run's. Mean and
    // spread combine as two Welford runs do; the hottest voxel stays the
    // first in visiting order on ties.
    void append(Accumulator &&later)
    {
        if (later.count == 0)
            return;
        values.insert(values.end(), later.values.begin(), later.values.end());
        if (count == 0) {
            std::vector<float> kept = std::move(values);
            *this = std::move(later);
            values = std::move(kept);
            return;
        }
        if (later.largest > largest) {
            largest = later.largest;
            hottest = later.hottest;
        }
        smallest = std::min(smallest, later.smallest);
        const double a = double(count);
        const double b = double(later.count);
        const double delta = later.mean - mean;
        mean += delta * b / (a + b);
        m2 += later.m2 + delta * delta * a * b / (a + b);
        sum += later.sum;
        count += later.count;
    }
};

// The part of a slice's slab on each side of its centre, in steps of the
// dominant axis: one step, or half-way to the neighbouring slices of a depth table.
std::pair<float, float> slabGaps(const Volume &volume, const WalkPlan &plan, std::int64_t z)
{
    if (!plan.unevenSlices)
        return {1, 1};
    const auto &depths = volume.depths;
    const auto i = std::size_t(z);
    const float below = i == 0 ? depths[1] - depths[0] : depths[i] - depths[i - 1];
    const float above = i + 1 == depths.size() ? below : depths[i + 1] - depths[i];
    return {below, above};
}

template <typename Visit>
bool walkSlices(const Volume &volume, const WalkPlan &plan, std::int64_t firstSlice, std::int64_t lastSlice,
                Accumulator &accumulator, Visit &&visit, const std::stop_token &stop)
{
    const Vec3 n = plan.normal;
    for (std::int64_t z = firstSlice; z <= lastSlice; ++z) {
        if (stop.stop_requested())
            return false;
        const auto [below, above] = slabGaps(volume, plan, z);
        const float lower = -0.5f * below;
        const float upper = 0.5f * above;
        for (std::int64_t y = plan.low[1]; y <= plan.high[1]; ++y) {
            const float *row = volume.voxels.data() + (volume.size[0] * (y + volume.size[1] * z));
            Vec3 p = volume.worldPoint({float(plan.low[0]), float(y), float(z)}) - plan.center;
            for (std::int64_t x = plan.low[0]; x <= plan.high[0]; ++x, p += plan.columnStep) {
                Vec3 q = p;
                if (!plan.sphere) {
                    const float d = dot(q, n);
                    // Where the region's plane crosses this voxel, in steps
                    // of the dominant axis from its centre; half-open, so a
                    // plane on a slab face belongs to one slice only.
                    const float s = -d / plan.step;
                    if (!(s >= lower && s < upper))
                        continue;
                    q -= n * d;
                }
                if (dot(q, q) > plan.radiusSquared)
                    continue;
                if (plan.contour && !plan.contour->contains(plan.center + q))
                    continue;
                const VoxelIndex at{std::int32_t(x), std::int32_t(y), std::int32_t(z)};
                const float value = row[x];
                accumulator.add(at, value);
                visit(at, value);
            }
            if (stop.stop_requested())
                return false;
        }
    }
    return true;
}

std::optional<RegionStatistics> finish(const Volume &volume, Accumulator &accumulator)
{
    if (accumulator.count < 1)
        return std::nullopt;
    RegionStatistics result;
    result.count = accumulator.count;
    result.mean = accumulator.mean;
    result.sum = accumulator.sum;
    result.sd = std::sqrt(std::max(accumulator.m2 / double(accumulator.count), 0.0));
    result.minimum = accumulator.smallest;
    result.maximum = accumulator.largest;
    const VoxelIndex h = accumulator.hottest;
    result.maximumPoint = volume.worldPoint({float(h.x), float(h.y), float(h.z)});

    // The values at ranks ⌊(n − 1)/2⌋ and ⌊n/2⌋ of the sorted values: one
    // selection, then the largest value below it when the ranks differ.
    auto &values = accumulator.values;
    const auto upperRank = std::ptrdiff_t(accumulator.count / 2);
    const auto lowerRank = std::ptrdiff_t((accumulator.count - 1) / 2);
    std::nth_element(values.begin(), values.begin() + upperRank, values.end());
    const float upper = values[std::size_t(upperRank)];
    const float lower = lowerRank == upperRank ? upper : *std::max_element(values.begin(), values.begin() + upperRank);
    result.median = (double(lower) + double(upper)) / 2;
    return result;
}

struct Chunk {
    std::int64_t firstSlice = 0;
    std::int64_t lastSlice = 0;
    Accumulator accumulator;
    bool finished = false;
};

std::vector<Chunk> chunksOf(const WalkPlan &plan)
{
    const std::int64_t sliceVoxels = (plan.high[0] - plan.low[0] + 1) * (plan.high[1] - plan.low[1] + 1);
    const std::int64_t slicesPerChunk = std::max<std::int64_t>(1, voxelsPerChunk / sliceVoxels);
    std::vector<Chunk> chunks;
    for (std::int64_t z = plan.low[2]; z <= plan.high[2]; z += slicesPerChunk)
        chunks.push_back({z, std::min(z + slicesPerChunk - 1, plan.high[2]), {}, false});
    return chunks;
}

} // namespace

std::optional<RegionStatistics> regionStatistics(const Volume &volume, const Region &region, std::stop_token stop)
{
    const auto plan = planWalk(volume, region);
    if (!plan)
        return std::nullopt;
    std::vector<Chunk> chunks = chunksOf(*plan);
    const auto walk = [&](Chunk &chunk) {
        chunk.finished = walkSlices(volume, *plan, chunk.firstSlice, chunk.lastSlice, chunk.accumulator,
                                    [](VoxelIndex, float) {}, stop);
    };
    if (chunks.size() == 1)
        walk(chunks.front());
    else
        QtConcurrent::blockingMap(chunks, walk);
    if (stop.stop_requested())
        return std::nullopt;

    // Merged in slice order, so the hottest voxel is the first in visiting order.
    Accumulator total;
    std::size_t valueCount = 0;
    for (const Chunk &chunk : chunks)
        valueCount += chunk.accumulator.values.size();
    total.values.reserve(valueCount);
    for (Chunk &chunk : chunks) {
        if (!chunk.finished)
            return std::nullopt;
        total.append(std::move(chunk.accumulator));
    }
    return finish(volume, total);
}

std::optional<RegionStatistics> regionStatistics(const Volume &volume, const Region &region,
                                                 const VoxelVisitor &visit, std::stop_token stop)
{
    const auto plan = planWalk(volume, region);
    if (!plan)
        return std::nullopt;
    Accumulator accumulator;
    const auto report = [&](VoxelIndex at, float value) {
        if (visit)
            visit(at, value);
    };
    if (!walkSlices(volume, *plan, plan->low[2], plan->high[2], accumulator, report, stop))
        return std::nullopt;
    return finish(volume, accumulator);
}
