// The region walk. Each voxel of the region's index box is tested once: its
// patient offset from the region centre advances by one column step along a
// row, planar regions keep the voxels whose slab the region's plane crosses,
// and the inside tests are done on the offset projected onto that plane.
//
// Large boxes are walked in runs of slices on the pool and the runs' figures
// merged in slice order, so the hottest voxel is still the first in visiting
// order. Mean and spread are accumulated per row (two passes over the row's
// values) and rows and runs combined as Welford runs combine. The median
// takes the exact values at its two ranks: selected directly in small
// regions, else narrowed first to the values of a few buckets of a histogram
// over the leading bits of the values.

#include "measure/RegionStatistics.h"

#include "measure/PlanarContour.h"
#include "measure/SUVPeak.h"
#include "volume/Volume.h"
#include "platform/ParallelWork.h"

#include <QThreadPool>


#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Boxes smaller than this are walked on the calling thread; larger ones are
// split into runs of slices of about this many voxels each. The split depends
// on the geometry only, so the figures never depend on the machine.
constexpr std::int64_t voxelsPerChunk = std::int64_t(1) << 18;
// Up to this many values the median is selected among all of them at once.
constexpr std::int64_t directSelection = std::int64_t(1) << 20;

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

    std::int64_t sliceVoxels() const { return (high[0] - low[0] + 1) * (high[1] - low[1] + 1); }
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

// Count, mean, sum of squared deviations and sum of a run of values.
struct Moments {
    std::int64_t count = 0;
    double mean = 0;
    double m2 = 0;
    double sum = 0;

    static Moments of(const float *values, std::int64_t n)
    {
        Moments m;
        m.count = n;
        for (std::int64_t i = 0; i < n; ++i)
            m.sum += double(values[i]);
        m.mean = m.sum / double(n);
        for (std::int64_t i = 0; i < n; ++i) {
            const double d = double(values[i]) - m.mean;
            m.m2 += d * d;
        }
        return m;
    }

    // Combines with the moments of the values that follow, as two Welford
    // runs combine.
    void append(const Moments &later)
    {
        if (later.count == 0)
            return;
        if (count == 0) {
            *this = later;
            return;
        }
        const double a = double(count);
        const double b = double(later.count);
        const double delta = later.mean - mean;
        mean += delta * b / (a + b);
        m2 += later.m2 + delta * delta * a * b / (a + b);
        sum += later.sum;
        count += later.count;
    }
};

// One run of slices and what its walk found, in visiting order.
struct Chunk {
    std::int64_t firstSlice = 0;
    std::int64_t lastSlice = 0;
    bool countsBuckets = false;
    std::unique_ptr<float[]> values; // room for every voxel of the run's box; filled up to valueCount
    std::int64_t valueCount = 0;
    // Values per bucket of their 16 leading key bits, counted during the walk
    // of regions too large for a direct selection of the median.
    std::vector<std::uint32_t> histogram;
    Moments moments;
    float smallest = infinity;
    float largest = -infinity;
    VoxelIndex hottest;
    bool finished = false;
    // Threshold figures of thresholdStatistics.
    std::int64_t countAtThreshold = 0;
    double sumAtThreshold = 0;
    std::optional<float> peak;
};

// Orders floats as their values do (−0 just below +0) when compared as
// unsigned integers.
std::uint32_t orderedKey(float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

constexpr std::size_t bucketCount = std::size_t(1) << 16;

std::uint32_t bucketOf(float value)
{
    return orderedKey(value) >> 16;
}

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

// Walks the chunk's slices; false when stopped. `visit(chunk, index, value)`
// sees every included voxel in visiting order.
template <typename Visit>
bool walkChunk(const Volume &volume, const WalkPlan &plan, Chunk &chunk, Visit &&visit, const std::stop_token &stop)
{
    // Untouched memory costs nothing, so the room for every voxel of the box
    // is taken at once and only the included voxels' pages are ever written.
    const std::int64_t boxVoxels = plan.sliceVoxels() * (chunk.lastSlice - chunk.firstSlice + 1);
    chunk.values.reset(new float[std::size_t(boxVoxels)]);
    float *const values = chunk.values.get();
    std::uint32_t *histogram = nullptr;
    if (chunk.countsBuckets && boxVoxels <= std::numeric_limits<std::uint32_t>::max()) {
        chunk.histogram.assign(bucketCount, 0);
        histogram = chunk.histogram.data();
    }
    std::int64_t n = 0;
    const Vec3 normal = plan.normal;
    for (std::int64_t z = chunk.firstSlice; z <= chunk.lastSlice; ++z) {
        if (stop.stop_requested())
            return false;
        const auto [below, above] = slabGaps(volume, plan, z);
        const float lower = -0.5f * below;
        const float upper = 0.5f * above;
        for (std::int64_t y = plan.low[1]; y <= plan.high[1]; ++y) {
            const float *row = volume.voxels.data() + (volume.size[0] * (y + volume.size[1] * z));
            const std::int64_t rowStart = n;
            Vec3 p = volume.worldPoint({float(plan.low[0]), float(y), float(z)}) - plan.center;
            for (std::int64_t x = plan.low[0]; x <= plan.high[0]; ++x, p += plan.columnStep) {
                Vec3 q = p;
                if (!plan.sphere) {
                    const float d = dot(q, normal);
                    // Where the region's plane crosses this voxel, in steps
                    // of the dominant axis from its centre; half-open, so a
                    // plane on a slab face belongs to one slice only.
                    const float s = -d / plan.step;
                    if (!(s >= lower && s < upper))
                        continue;
                    q -= normal * d;
                }
                if (dot(q, q) > plan.radiusSquared)
                    continue;
                if (plan.contour && !plan.contour->contains(plan.center + q))
                    continue;
                const float value = row[x];
                const VoxelIndex at{std::int32_t(x), std::int32_t(y), std::int32_t(z)};
                if (value > chunk.largest) {
                    chunk.largest = value;
                    chunk.hottest = at;
                }
                values[n++] = value;
                if (histogram)
                    ++histogram[bucketOf(value)];
                visit(chunk, at, value);
            }
            if (n > rowStart) {
                const float *rowValues = values + rowStart;
                chunk.moments.append(Moments::of(rowValues, n - rowStart));
                chunk.smallest = std::min(chunk.smallest, *std::min_element(rowValues, rowValues + (n - rowStart)));
            }
            if (stop.stop_requested())
                return false;
        }
    }
    chunk.valueCount = n;
    chunk.finished = true;
    return true;
}

std::vector<Chunk> chunksOf(const WalkPlan &plan, bool split)
{
    const std::int64_t slices = plan.high[2] - plan.low[2] + 1;
    const std::int64_t slicesPerChunk =
        split ? std::max<std::int64_t>(1, voxelsPerChunk / plan.sliceVoxels()) : slices;
    const bool countsBuckets = slicesPerChunk < slices && plan.sliceVoxels() * slices > directSelection;
    std::vector<Chunk> chunks;
    for (std::int64_t z = plan.low[2]; z <= plan.high[2]; z += slicesPerChunk) {
        chunks.emplace_back();
        chunks.back().firstSlice = z;
        chunks.back().lastSlice = std::min(z + slicesPerChunk - 1, plan.high[2]);
        chunks.back().countsBuckets = countsBuckets;
    }
    return chunks;
}

template <typename Visit>
bool walkChunks(const Volume &volume, const WalkPlan &plan, std::vector<Chunk> &chunks, Visit visit,
                const std::stop_token &stop)
{
    const auto walk = [&](Chunk &chunk) { walkChunk(volume, plan, chunk, visit, stop); };
    if (chunks.size() == 1)
        walk(chunks.front());
    else
        parallelForEach(QThreadPool::globalInstance(), chunks, walk);
    if (stop.stop_requested())
        return false;
    return std::all_of(chunks.begin(), chunks.end(), [](const Chunk &chunk) { return chunk.finished; });
}

// The values at 0-based ranks `rank` − 1 (when wanted) and `rank` of the
// sorted values, selected in place.
std::pair<float, float> ranksOf(float *first, float *last, std::int64_t rank, bool previousToo)
{
    float *at = first + rank;
    std::nth_element(first, at, last);
    const float upper = *at;
    const float lower = previousToo ? *std::max_element(first, at) : upper;
    return {lower, upper};
}

// Mean of the values at ranks ⌊(n − 1)/2⌋ and ⌊n/2⌋ over all chunks.
double medianOf(std::vector<Chunk> &chunks, std::int64_t count)
{
    const std::int64_t upperRank = count / 2;
    const bool even = (count - 1) / 2 != upperRank;
    if (chunks.size() == 1) {
        float *values = chunks.front().values.get();
        const auto [lower, upper] = ranksOf(values, values + count, upperRank, even);
        return (double(lower) + double(upper)) / 2;
    }

    std::vector<float> candidates;
    std::int64_t below = 0; // values of all chunks ranked before the candidates
    if (count <= directSelection) {
        candidates.reserve(std::size_t(count));
        for (const Chunk &chunk : chunks)
            candidates.insert(candidates.end(), chunk.values.get(), chunk.values.get() + chunk.valueCount);
    } else {
        // Count the values per bucket of their 16 leading key bits (done
        // during the walk unless a run could overflow its counters), find
        // the buckets holding the two ranks, and keep only their values.
        const auto countChunk = [](Chunk &chunk) {
            if (!chunk.histogram.empty())
                return;
            chunk.histogram.assign(bucketCount, 0);
            for (std::int64_t i = 0; i < chunk.valueCount; ++i)
                ++chunk.histogram[bucketOf(chunk.values[std::size_t(i)])];
        };
        parallelForEach(QThreadPool::globalInstance(), chunks, countChunk);
        std::vector<std::int64_t> total(bucketCount, 0);
        for (const Chunk &chunk : chunks)
            for (std::size_t b = 0; b < bucketCount; ++b)
                total[b] += chunk.histogram[b];
        const std::int64_t lowerRank = even ? upperRank - 1 : upperRank;
        std::size_t first = 0;
        std::int64_t seen = 0;
        while (seen + total[first] <= lowerRank)
            seen += total[first++];
        below = seen;
        std::size_t last = first;
        while (seen + total[last] <= upperRank)
            seen += total[last++];
        std::vector<std::vector<float>> kept(chunks.size());
        const auto keepChunk = [&](const Chunk &chunk) {
            auto &mine = kept[std::size_t(&chunk - chunks.data())];
            for (std::int64_t i = 0; i < chunk.valueCount; ++i) {
                const float value = chunk.values[std::size_t(i)];
                const std::uint32_t bucket = bucketOf(value);
                if (bucket >= first && bucket <= last)
                    mine.push_back(value);
            }
        };
        parallelForEach(QThreadPool::globalInstance(), chunks, keepChunk);
        for (const auto &mine : kept)
            candidates.insert(candidates.end(), mine.begin(), mine.end());
    }
    const auto [lower, upper] =
        ranksOf(candidates.data(), candidates.data() + candidates.size(), upperRank - below, even);
    return (double(lower) + double(upper)) / 2;
}

std::optional<RegionStatistics> finish(const Volume &volume, std::vector<Chunk> &chunks)
{
    Moments moments;
    float smallest = infinity;
    float largest = -infinity;
    VoxelIndex hottest;
    // In slice order: a later run's maximum wins only when strictly larger.
    for (const Chunk &chunk : chunks) {
        moments.append(chunk.moments);
        smallest = std::min(smallest, chunk.smallest);
        if (chunk.largest > largest) {
            largest = chunk.largest;
            hottest = chunk.hottest;
        }
    }
    if (moments.count < 1)
        return std::nullopt;
    RegionStatistics result;
    result.count = moments.count;
    result.mean = moments.mean;
    result.sum = moments.sum;
    result.sd = std::sqrt(std::max(moments.m2 / double(moments.count), 0.0));
    result.minimum = smallest;
    result.maximum = largest;
    result.maximumPoint = volume.worldPoint({float(hottest.x), float(hottest.y), float(hottest.z)});
    result.median = medianOf(chunks, moments.count);
    return result;
}

} // namespace

std::optional<RegionStatistics> regionStatistics(const Volume &volume, const Region &region, std::stop_token stop)
{
    const auto plan = planWalk(volume, region);
    if (!plan)
        return std::nullopt;
    std::vector<Chunk> chunks = chunksOf(*plan, true);
    if (!walkChunks(volume, *plan, chunks, [](Chunk &, VoxelIndex, float) {}, stop))
        return std::nullopt;
    return finish(volume, chunks);
}

std::optional<RegionStatistics> regionStatistics(const Volume &volume, const Region &region,
                                                 const VoxelVisitor &visit, std::stop_token stop)
{
    const auto plan = planWalk(volume, region);
    if (!plan)
        return std::nullopt;
    // One run on this thread, so the visitor sees the voxels in order.
    std::vector<Chunk> chunks = chunksOf(*plan, false);
    const auto report = [&](Chunk &, VoxelIndex at, float value) {
        if (visit)
            visit(at, value);
    };
    if (!walkChunks(volume, *plan, chunks, report, stop))
        return std::nullopt;
    return finish(volume, chunks);
}

ThresholdStatistics thresholdStatistics(const Volume &volume, const Region &region, float threshold,
                                        const SUVPeakSphere *peakSphere, std::stop_token stop)
{
    const auto plan = planWalk(volume, region);
    if (!plan)
        return {};
    std::vector<Chunk> chunks = chunksOf(*plan, true);
    const auto tally = [&](Chunk &chunk, VoxelIndex at, float value) {
        if (value >= threshold) {
            ++chunk.countAtThreshold;
            chunk.sumAtThreshold += value;
        }
        if (!peakSphere)
            return;
        // Polled per candidate too: a fine volume's sphere holds many voxels.
        if (stop.stop_requested())
            return;
        const auto mean = peakSphere->meanAround(at);
        if (mean && (!chunk.peak || *mean > *chunk.peak))
            chunk.peak = mean;
    };
    if (!walkChunks(volume, *plan, chunks, tally, stop))
        return {};
    ThresholdStatistics result;
    for (const Chunk &chunk : chunks) {
        result.countAtThreshold += chunk.countAtThreshold;
        result.sumAtThreshold += chunk.sumAtThreshold;
        if (chunk.peak && (!result.peak || *chunk.peak > *result.peak))
            result.peak = chunk.peak;
    }
    result.statistics = finish(volume, chunks);
    if (!result.statistics)
        return {};
    return result;
}
