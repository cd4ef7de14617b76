#include "render/RayBrickMaxima.h"

#include "render/RayWorkerPool.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

namespace {

// NaN never wins, so a NaN voxel leaves the bound to the other voxels: any
// sample it takes part in is NaN and never becomes a ray's maximum.
inline float larger(float best, float value)
{
    return value > best ? value : best;
}

std::int64_t brickCount(std::int64_t voxels)
{
    return ((voxels - 1) >> RayBrickMaxima::shift) + 1;
}

// The last voxel a brick's bound covers on an axis of n voxels.
std::int64_t lastCovered(std::int64_t brick, std::int64_t n)
{
    return std::min(((brick + 1) << RayBrickMaxima::shift), n - 1);
}

// One slice reduced to its brick columns: the bound of every (x brick, y
// brick) over this slice alone. Separable: rows first, then columns of rows.
void reduceSlice(const float *slice, std::int64_t sx, std::int64_t sy, std::int64_t bx, std::int64_t by,
                 std::vector<float> &rows, float *out)
{
    constexpr float lowest = -std::numeric_limits<float>::infinity();
    rows.assign(std::size_t(sy * bx), lowest);
    for (std::int64_t y = 0; y < sy; ++y) {
        const float *row = slice + y * sx;
        for (std::int64_t b = 0; b < bx; ++b) {
            float best = lowest;
            const std::int64_t end = lastCovered(b, sx);
            for (std::int64_t x = b << RayBrickMaxima::shift; x <= end; ++x)
                best = larger(best, row[x]);
            rows[std::size_t(y * bx + b)] = best;
        }
    }
    for (std::int64_t b = 0; b < by; ++b) {
        float *target = out + b * bx;
        std::fill(target, target + bx, lowest);
        const std::int64_t end = lastCovered(b, sy);
        for (std::int64_t y = b << RayBrickMaxima::shift; y <= end; ++y)
            for (std::int64_t i = 0; i < bx; ++i)
                target[i] = larger(target[i], rows[std::size_t(y * bx + i)]);
    }
}

struct CacheEntry {
    std::weak_ptr<const Volume> owner;
    const float *values = nullptr;
    std::once_flag built;
    std::shared_ptr<const RayBrickMaxima> maxima;
};

std::shared_ptr<CacheEntry> cacheEntry(const RayGrid &grid)
{
    static std::mutex mutex;
    static std::map<const Volume *, std::shared_ptr<CacheEntry>> entries;
    const std::lock_guard lock(mutex);
    std::erase_if(entries, [](const auto &item) { return item.second->owner.expired(); });
    auto &entry = entries[grid.owner.get()];
    // A freed volume's address may come back for a new one: the weak owner
    // and the voxel address tell them apart.
    if (!entry || entry->owner.lock() != grid.owner || entry->values != grid.values.data()) {
        entry = std::make_shared<CacheEntry>();
        entry->owner = grid.owner;
        entry->values = grid.values.data();
    }
    return entry;
}

} // namespace

RayBrickMaxima RayBrickMaxima::build(const RayGrid &grid, int workers)
{
    const auto [sx, sy, sz] = grid.size;
    RayBrickMaxima result;
    result.count = {brickCount(sx), brickCount(sy), brickCount(sz)};
    const auto [bx, by, bz] = result.count;
    const std::int64_t columns = bx * by;

    // Every slice's brick columns first, in parallel over slices; then each
    // brick row of slices, with the apron slice, reduced to the bounds.
    std::vector<float> perSlice(std::size_t(sz * columns));
    const int n = int(std::clamp<std::int64_t>(workers, 1, sz));
    // Plain copies: structured bindings cannot be captured by every compiler we build with.
    const std::int64_t width = sx, height = sy, depth = sz, across = bx, down = by;
    runRayWorkers(n, [&](int k) {
        std::vector<float> rows;
        for (std::int64_t z = k; z < depth; z += n)
            reduceSlice(grid.values.data() + z * width * height, width, height, across, down, rows,
                        perSlice.data() + z * columns);
    });

    result.bounds.assign(std::size_t(bz * columns), -std::numeric_limits<float>::infinity());
    for (std::int64_t b = 0; b < bz; ++b) {
        float *target = result.bounds.data() + b * columns;
        const std::int64_t end = lastCovered(b, sz);
        for (std::int64_t z = b << shift; z <= end; ++z)
            for (std::int64_t i = 0; i < columns; ++i)
                target[i] = larger(target[i], perSlice[std::size_t(z * columns + i)]);
    }
    result.maximum = -std::numeric_limits<float>::infinity();
    for (const float bound : result.bounds)
        result.maximum = larger(result.maximum, bound);
    return result;
}

std::shared_ptr<const RayBrickMaxima> RayBrickMaxima::of(const RayGrid &grid, int workers)
{
    if (!grid.owner)
        return std::make_shared<const RayBrickMaxima>(build(grid, workers));
    const std::shared_ptr<CacheEntry> entry = cacheEntry(grid);
    std::call_once(entry->built, [&] { entry->maxima = std::make_shared<const RayBrickMaxima>(build(grid, workers)); });
    return entry->maxima;
}
