#include "render/CPUSliceImage.h"

#include "render/RayWorkerPool.h"
#include "render/VolumeRayCaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// Built with -ffp-contract=off: a fused multiply-add rounds once where the
// shader's "precise" products round twice.

namespace cpusliceimage_detail {

constexpr float infinity = std::numeric_limits<float>::infinity();

// Every helper is inlined into the band loop, which is built twice: with AVX2
// where the processor has it, else for any x86-64 (the same arithmetic; only
// the instructions differ). clang (the fuzzing build) keeps the portable one.
#define TARNWELL_SLICE_INLINE inline __attribute__((always_inline))
#if defined(__clang__)
#define TARNWELL_SLICE_CLONES
#else
#define TARNWELL_SLICE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// One volume as the slice pass samples it: its voxels, its world-to-texture
// matrix (four columns of four) and, for the anatomy, its slice positions.
struct SliceChannel {
    const float *values = nullptr;
    std::int64_t size[3] = {1, 1, 1};
    const float *matrix = nullptr;
    const float *depths = nullptr;
    int depthCount = 0;
};

// Nearest whole number, halves away from zero, for values at or above 0
// (and below 2³¹, where truncating is flooring).
TARNWELL_SLICE_INLINE float roundHalfUp(float x)
{
    const float whole = float(std::int32_t(x));
    return x - whole >= 0.5f ? whole + 1.0f : whole;
}

// a + (b − a)·w, never above the larger input; as the ray caster's lanes.
TARNWELL_SLICE_INLINE float lerp(float a, float b, float w)
{
    const float r = a + (b - a) * w;
    const float top = a < b ? b : a;
    return top < r ? top : r;
}

TARNWELL_SLICE_INLINE float unitClamp(float value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0f, 1.0f);
}

TARNWELL_SLICE_INLINE Vec3 transformPoint(const float *m, Vec3 p)
{
    Vec3 r;
    for (int i = 0; i < 3; ++i)
        r[i] = m[i] * p.x + m[4 + i] * p.y + m[8 + i] * p.z + m[12 + i];
    return r;
}

TARNWELL_SLICE_INLINE Vec3 remapDepth(const SliceChannel &channel, Vec3 p)
{
    const int n = channel.depthCount;
    if (n < 2)
        return p;
    const float c = p.z * float(n) - 0.5f;
    if (c <= 0.0f || c >= float(n - 1))
        return p;
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (c >= channel.depths[mid])
            lo = mid;
        else
            hi = mid;
    }
    p.z = ((c - channel.depths[lo]) / (channel.depths[hi] - channel.depths[lo]) + float(lo) + 0.5f) / float(n);
    return p;
}

// Trilinear interpolation of the eight voxels around a texture coordinate;
// edge voxels repeat outside the box.
TARNWELL_SLICE_INLINE float sampleVolume(const SliceChannel &channel, Vec3 p)
{
    std::int64_t i0[3];
    std::int64_t i1[3];
    float w[3];
    for (int a = 0; a < 3; ++a) {
        const std::int64_t n = channel.size[a];
        float f = p[a] * float(n) - 0.5f;
        f = f > 0.0f ? f : 0.0f; // NaN too
        const float last = float(n - 1);
        f = last < f ? last : f;
        i0[a] = std::int64_t(f); // f ≥ 0: the floor
        i1[a] = std::min(i0[a] + 1, n - 1);
        w[a] = f - float(i0[a]);
    }
    const std::int64_t sx = channel.size[0];
    const std::int64_t sy = channel.size[1];
    const auto voxel = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return channel.values[(z * sy + y) * sx + x];
    };
    const float c00 = lerp(voxel(i0[0], i0[1], i0[2]), voxel(i1[0], i0[1], i0[2]), w[0]);
    const float c10 = lerp(voxel(i0[0], i1[1], i0[2]), voxel(i1[0], i1[1], i0[2]), w[0]);
    const float c01 = lerp(voxel(i0[0], i0[1], i1[2]), voxel(i1[0], i0[1], i1[2]), w[0]);
    const float c11 = lerp(voxel(i0[0], i1[1], i1[2]), voxel(i1[0], i1[1], i1[2]), w[0]);
    return lerp(lerp(c00, c10, w[1]), lerp(c01, c11, w[1]), w[2]);
}

struct SlabSums {
    float combined = 0;
    float sum = 0;
    int count = 0;
};

TARNWELL_SLICE_INLINE void addSlabSample(const SliceChannel &channel, Vec3 point, float mode, SlabSums &sums)
{
    const Vec3 p = transformPoint(channel.matrix, point);
    for (int a = 0; a < 3; ++a)
        if (std::isnan(p[a]) || p[a] < 0.0f || p[a] > 1.0f)
            return;
    const float value = sampleVolume(channel, remapDepth(channel, p));
    if (std::isnan(value))
        return;
    sums.count += 1;
    sums.sum += value;
    sums.combined = mode == 1.0f ? std::min(sums.combined, value) : std::max(sums.combined, value);
}

struct SlicePass {
    const GPUParameters &params;
    const std::array<RayColor, 256> &palette;
    SliceChannel anatomy;
    SliceChannel emission;
    bool anatomyOn = false;
    bool emissionOn = false;
    int width = 1;
    int height = 1;
    std::uint8_t *bytes = nullptr;

    TARNWELL_SLICE_INLINE float slabValue(const SliceChannel &channel, Vec3 point) const
    {
        const float spacing = params.slab[1];
        const float halfSlab = params.slab[0] * 0.5f;
        const float mode = params.slab[3];
        const Vec3 ray{params.ray[0], params.ray[1], params.ray[2]};
        SlabSums sums;
        sums.combined = mode == 1.0f ? infinity : -infinity;
        addSlabSample(channel, point, mode, sums);
        for (int k = 1; k <= 8192 && spacing > 0.0f && float(k) * spacing <= halfSlab; ++k) {
            const Vec3 offset = ray * (float(k) * spacing);
            addSlabSample(channel, point + offset, mode, sums);
            addSlabSample(channel, point - offset, mode, sums);
        }
        if (sums.count == 0)
            return -infinity;
        return mode == 2.0f ? sums.sum / float(sums.count) : sums.combined;
    }

    TARNWELL_SLICE_INLINE Vec3 paletteColor(float value) const
    {
        const int index = value > 0.0f ? int(roundHalfUp(std::min(value, 1.0f) * 255.0f)) : 0;
        const RayColor c = palette[std::size_t(index)];
        return {float(c.red) / 255.0f, float(c.green) / 255.0f, float(c.blue) / 255.0f};
    }

    TARNWELL_SLICE_INLINE Vec3 anatomyColor(float value) const
    {
        const float windowed = (value - params.display[1]) / std::max(params.display[0], 0.00001f) + 0.5f;
        float g = unitClamp(windowed);
        if (params.blend[1] > 0.0f)
            g = 1.0f - g;
        if (params.rendering[0] > 0.0f)
            return {unitClamp(1.5f - std::fabs(4.0f * g - 3.0f)), unitClamp(1.5f - std::fabs(4.0f * g - 2.0f)),
                    unitClamp(1.5f - std::fabs(4.0f * g - 1.0f))};
        return {g, g, g};
    }

    TARNWELL_SLICE_INLINE Vec3 fuseEmission(Vec3 colour, float value) const
    {
        if (std::isinf(value) || std::isnan(value) || !(value >= params.display[2]))
            return colour;
        const float fraction =
            (value - params.display[2]) / std::max(params.display[3] - params.display[2], 0.000001f);
        const Vec3 p = paletteColor(unitClamp(fraction));
        const float weight = std::min(params.blend[0], 1.0f);
        return colour + (p - colour) * weight;
    }

    TARNWELL_SLICE_INLINE void pixel(int row, int column) const
    {
        const float u = (float(column) + 0.5f) / float(width) - 0.5f;
        const float v = (float(row) + 0.5f) / float(height) - 0.5f;
        Vec3 origin;
        for (int i = 0; i < 3; ++i)
            origin[i] = params.center[std::size_t(i)] + params.right[std::size_t(i)] * u
                + params.down[std::size_t(i)] * v;
        Vec3 colour = params.slab[2] > 0.0f ? paletteColor(0.0f) : Vec3{};
        if (anatomyOn) {
            const float value = slabValue(anatomy, origin);
            if (!std::isinf(value) && !std::isnan(value))
                colour = anatomyColor(value);
        }
        if (emissionOn)
            colour = fuseEmission(colour, slabValue(emission, origin));
        std::uint8_t *out = bytes + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
        out[0] = std::uint8_t(roundHalfUp(unitClamp(colour.z) * 255.0f));
        out[1] = std::uint8_t(roundHalfUp(unitClamp(colour.y) * 255.0f));
        out[2] = std::uint8_t(roundHalfUp(unitClamp(colour.x) * 255.0f));
        out[3] = 255;
    }
};

// Rows `first` … `end` − 1 of the image.
TARNWELL_SLICE_CLONES void drawRows(const SlicePass &pass, int first, int end)
{
    for (int r = first; r < end; ++r)
        for (int c = 0; c < pass.width; ++c)
            pass.pixel(r, c);
}

bool channelOf(const std::optional<RayVolume> &volume, const float *matrix, int depthCount, SliceChannel &channel)
{
    if (!volume || !volume->grid.isSampleable())
        return false;
    channel.values = volume->grid.values.data();
    std::copy(volume->grid.size.begin(), volume->grid.size.end(), channel.size);
    channel.matrix = matrix;
    channel.depths = volume->depths.data();
    channel.depthCount = std::min(depthCount, int(std::min<std::size_t>(volume->depths.size(), 1u << 30)));
    return true;
}

// The anatomy's slice count as the parameters give it, never beyond 10⁹.
int depthCountOf(const GPUParameters &params)
{
    const float count = params.blend[3];
    if (!(count >= 2.0f))
        return 0;
    return int(std::min(count, 1.0e9f));
}

} // namespace cpusliceimage_detail

namespace CPUSliceImage {

std::optional<RenderedImage> render(const CPUProjectionRequest &request, RayWorkers workers)
{
    using namespace cpusliceimage_detail;
    const GPUParameters &params = request.identity.params;
    const int width = request.identity.width;
    const int height = request.identity.height;
    if (params.flags[2] > 0.0f || width > VolumeRayCaster::maximumSide || height > VolumeRayCaster::maximumSide)
        return std::nullopt;
    const RayScene &scene = request.scene;
    SlicePass pass{params, scene.palette, {}, {}, false, false, width, height, nullptr};
    if (params.flags[0] > 0.0f) {
        if (!channelOf(scene.anatomy, params.anatomy.data(), depthCountOf(params), pass.anatomy))
            return std::nullopt;
        pass.anatomyOn = true;
    }
    if (params.flags[1] > 0.0f && params.blend[0] > 0.0f) {
        if (!channelOf(scene.emission, params.activity.data(), 0, pass.emission))
            return std::nullopt;
        pass.emissionOn = true;
    }
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    pass.bytes = bytes.data();
    const int bands = (height + VolumeRayCaster::bandRows - 1) / VolumeRayCaster::bandRows;
    const int n = workers.count(bands);
    runRayWorkers(n, [&pass, bands, n, height](int k) {
        for (int b = k; b < bands; b += n) {
            const int end = std::min((b + 1) * VolumeRayCaster::bandRows, height);
            drawRows(pass, b * VolumeRayCaster::bandRows, end);
        }
    });
    return RenderedImage{width, height, SharedBytes::adopt(std::move(bytes))};
}

} // namespace CPUSliceImage
