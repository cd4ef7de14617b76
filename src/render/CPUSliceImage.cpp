#include "render/CPUSliceImage.h"

#include "render/RayLanes.h"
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

TARNWELL_SLICE_INLINE float unitClamp(float value)
{
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0f, 1.0f);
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

// Eight neighbouring pixels of a row at once: every lane takes the very
// operations of one pixel, only the voxel loads go one lane at a time.
#pragma GCC diagnostic ignored "-Wpsabi"
using rayLanes::axisLanes;
using rayLanes::lerp;
using rayLanes::splat;
using SliceFloats = rayLanes::Floats;
using SliceInts = rayLanes::Ints;
constexpr int sliceLanes = rayLanes::laneCount;

// Trilinear interpolation of the eight voxels around each lane's texture
// coordinate.
TARNWELL_SLICE_INLINE SliceFloats sampleLanes(const SliceChannel &channel, SliceFloats px, SliceFloats py,
                                              SliceFloats pz)
{
    const rayLanes::AxisLanes x = axisLanes(px, channel.size[0]);
    const rayLanes::AxisLanes y = axisLanes(py, channel.size[1]);
    const rayLanes::AxisLanes z = axisLanes(pz, channel.size[2]);
    const std::int64_t sx = channel.size[0];
    const std::int64_t sy = channel.size[1];
    SliceFloats v000, v100, v010, v110, v001, v101, v011, v111;
    for (int l = 0; l < sliceLanes; ++l) {
        const float *r00 = channel.values + (std::int64_t(z.i0[l]) * sy + y.i0[l]) * sx;
        const float *r10 = channel.values + (std::int64_t(z.i0[l]) * sy + y.i1[l]) * sx;
        const float *r01 = channel.values + (std::int64_t(z.i1[l]) * sy + y.i0[l]) * sx;
        const float *r11 = channel.values + (std::int64_t(z.i1[l]) * sy + y.i1[l]) * sx;
        v000[l] = r00[x.i0[l]];
        v100[l] = r00[x.i1[l]];
        v010[l] = r10[x.i0[l]];
        v110[l] = r10[x.i1[l]];
        v001[l] = r01[x.i0[l]];
        v101[l] = r01[x.i1[l]];
        v011[l] = r11[x.i0[l]];
        v111[l] = r11[x.i1[l]];
    }
    const SliceFloats c00 = lerp(v000, v100, x.w);
    const SliceFloats c10 = lerp(v010, v110, x.w);
    const SliceFloats c01 = lerp(v001, v101, x.w);
    const SliceFloats c11 = lerp(v011, v111, x.w);
    return lerp(lerp(c00, c10, y.w), lerp(c01, c11, y.w), z.w);
}

struct SlabLanes {
    SliceFloats combined;
    SliceFloats sum;
    SliceInts count;
};

// Adds each lane's sample at its point to its slab, unless the point lies
// outside the volume's box or the sample is not a number.
TARNWELL_SLICE_INLINE void addSlabLanes(const SliceChannel &channel, const SliceFloats (&point)[3], float mode,
                                        SlabLanes &slab)
{
    const float *m = channel.matrix;
    SliceFloats p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = splat(m[i]) * point[0] + splat(m[4 + i]) * point[1] + splat(m[8 + i]) * point[2] +
               splat(m[12 + i]);
    SliceInts inside = (p[0] >= 0.0f) & (p[0] <= 1.0f) & (p[1] >= 0.0f) & (p[1] <= 1.0f) & (p[2] >= 0.0f) &
                       (p[2] <= 1.0f);
    if (channel.depthCount >= 2)
        for (int l = 0; l < sliceLanes; ++l)
            p[2][l] = remapDepth(channel, Vec3{p[0][l], p[1][l], p[2][l]}).z;
    const SliceFloats value = sampleLanes(channel, p[0], p[1], p[2]);
    inside &= value == value;
    slab.count += inside & 1;
    slab.sum = inside ? slab.sum + value : slab.sum;
    const SliceFloats combined = mode == 1.0f ? (value < slab.combined ? value : slab.combined)
                                              : (slab.combined < value ? value : slab.combined);
    slab.combined = inside ? combined : slab.combined;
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

    // Each lane's channel value: the sample at its plane point, or the samples
    // at the plane point and at ±k steps along the normal while k steps stay
    // within half the slab, combined by the slab mode; −∞ for a miss.
    TARNWELL_SLICE_INLINE SliceFloats slabLanes(const SliceChannel &channel, const SliceFloats (&point)[3]) const
    {
        const float spacing = params.slab[1];
        const float halfSlab = params.slab[0] * 0.5f;
        const float mode = params.slab[3];
        SlabLanes slab{splat(mode == 1.0f ? infinity : -infinity), splat(0.0f), SliceInts{}};
        addSlabLanes(channel, point, mode, slab);
        for (int k = 1; k <= 8192 && spacing > 0.0f && float(k) * spacing <= halfSlab; ++k) {
            SliceFloats ahead[3];
            SliceFloats behind[3];
            for (int i = 0; i < 3; ++i) {
                const float offset = params.ray[std::size_t(i)] * (float(k) * spacing);
                ahead[i] = point[i] + offset;
                behind[i] = point[i] - offset;
            }
            addSlabLanes(channel, ahead, mode, slab);
            addSlabLanes(channel, behind, mode, slab);
        }
        const SliceFloats value = mode == 2.0f ? slab.sum / __builtin_convertvector(slab.count, SliceFloats)
                                               : slab.combined;
        return slab.count == 0 ? splat(-infinity) : value;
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

    // The pixels of `row` from `column` on, at most eight.
    TARNWELL_SLICE_INLINE void pixels(int row, int column) const
    {
        const float v = (float(row) + 0.5f) / float(height) - 0.5f;
        SliceFloats u;
        for (int l = 0; l < sliceLanes; ++l)
            u[l] = (float(std::min(column + l, width - 1)) + 0.5f) / float(width) - 0.5f;
        SliceFloats origin[3];
        for (std::size_t i = 0; i < 3; ++i)
            origin[i] = splat(params.center[i]) + splat(params.right[i]) * u + params.down[i] * v;
        SliceFloats anatomyValues = splat(-infinity);
        SliceFloats emissionValues = splat(-infinity);
        if (anatomyOn)
            anatomyValues = slabLanes(anatomy, origin);
        if (emissionOn)
            emissionValues = slabLanes(emission, origin);
        const Vec3 base = params.slab[2] > 0.0f ? paletteColor(0.0f) : Vec3{};
        const int count = std::min(sliceLanes, width - column);
        std::uint8_t *out = bytes + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
        for (int l = 0; l < count; ++l, out += 4) {
            Vec3 colour = base;
            const float value = anatomyValues[l];
            if (anatomyOn && !std::isinf(value) && !std::isnan(value))
                colour = anatomyColor(value);
            if (emissionOn)
                colour = fuseEmission(colour, emissionValues[l]);
            out[0] = std::uint8_t(roundHalfUp(unitClamp(colour.z) * 255.0f));
            out[1] = std::uint8_t(roundHalfUp(unitClamp(colour.y) * 255.0f));
            out[2] = std::uint8_t(roundHalfUp(unitClamp(colour.x) * 255.0f));
            out[3] = 255;
        }
    }
};

// Rows `first` … `end` − 1 of the image.
TARNWELL_SLICE_CLONES void drawRows(const SlicePass &pass, int first, int end)
{
    for (int r = first; r < end; ++r)
        for (int c = 0; c < pass.width; c += sliceLanes)
            pass.pixels(r, c);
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
