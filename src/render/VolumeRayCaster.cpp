#include "render/VolumeRayCaster.h"

#include "base/Cancelled.h"
#include "render/RayBrickMaxima.h"
#include "render/RayWorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

// Every output of this file must equal, bit for bit, what the per-sample
// rules give when followed one sample at a time: the per-sample arithmetic
// (t = near + (k + ½)·dt, position q + d·t, the clamps and the three
// interpolation passes) is written in the same operations and order, and the
// file is built with -ffp-contract=off so that no multiply-add fuses and every
// vector lane rounds like scalar code. Speed comes only from work that cannot
// change a maximum: samples of bricks whose bound does not beat a ray's
// running maximum are not interpolated (and runs of them are crossed in one
// step), and a ray stops at the grid's maximum.

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// ---- Shading, per pixel -----------------------------------------------------

struct Colour {
    float red = 0;
    float green = 0;
    float blue = 0;
};

float clampUnit(float value)
{
    if (!(value > 0))
        return 0;
    return value > 1 ? 1 : value;
}

Colour paletteColor(const RayScene &scene, float value)
{
    int index = 0;
    if (value > 0)
        index = int(std::round(std::min(value, 1.0f) * 255.0f));
    const RayColor c = scene.palette[std::size_t(index)];
    return {float(c.red) / 255.0f, float(c.green) / 255.0f, float(c.blue) / 255.0f};
}

Colour anatomyColour(const RayScene &scene, float maximum)
{
    float g = clampUnit((maximum - scene.window.y) / std::max(scene.window.x, 0.00001f) + 0.5f);
    if (scene.inverted)
        g = 1 - g;
    if (!scene.adcColor)
        return {g, g, g};
    // Dark blue at 0 through cyan, yellow and red to dark red at 1.
    return {clampUnit(1.5f - std::fabs(4 * g - 3)), clampUnit(1.5f - std::fabs(4 * g - 2)),
            clampUnit(1.5f - std::fabs(4 * g - 1))};
}

Colour blendEmission(const RayScene &scene, Colour colour, float maximum)
{
    const float f = clampUnit((maximum - scene.window.z) / std::max(scene.window.w - scene.window.z, 0.000001f));
    const Colour p = paletteColor(scene, f);
    const float weight = std::min(scene.fusion, 1.0f);
    return {colour.red + (p.red - colour.red) * weight, colour.green + (p.green - colour.green) * weight,
            colour.blue + (p.blue - colour.blue) * weight};
}

std::uint8_t channelByte(float value)
{
    return std::uint8_t(std::round(clampUnit(value) * 255.0f));
}

// ---- One ray's range through the box -----------------------------------------

// The texture-space start, the clipped parameter range and the sample count
// of one ray; count 0 when the ray misses.
struct RayPlan {
    Vec3 q;
    float near = 0;
    float dt = 0;
    int count = 0;
};

// Narrows `range` to the unit box. A direction below 1e−10 on an axis does
// not restrict that axis, unless the origin lies outside it: then the ray misses.
void clipToUnitBox(Vec3 origin, Vec3 direction, RayRange &range)
{
    for (int axis = 0; axis < 3; ++axis) {
        const float o = origin[axis];
        const float d = direction[axis];
        if (std::fabs(d) < 1e-10f) {
            if (o < 0.0f || o > 1.0f) {
                range.far = -infinity;
                return;
            }
            continue;
        }
        const float t0 = (1.0f - o) / d;
        const float t1 = (0.0f - o) / d;
        range.near = std::max(range.near, std::min(t0, t1));
        range.far = std::min(range.far, std::max(t0, t1));
    }
}

RayPlan planRay(const RayTransform &m, Vec3 origin, Vec3 d, float step)
{
    RayPlan plan;
    plan.q = m.x * origin.x + m.y * origin.y + m.z * origin.z + m.origin;
    RayRange range;
    clipToUnitBox(plan.q, d, range);
    // A range that is not finite (a degenerate or NaN direction from inside
    // the box) would have to become an integer count: it is a miss instead.
    if (!std::isfinite(range.near) || !std::isfinite(range.far) || !(range.far > range.near))
        return plan;
    // The count stays a float until it is known to lie in 1 … 8192; a NaN
    // step samples every 0.01 like a zero one.
    const float spacing = step >= 0.01f ? step : 0.01f;
    float count = std::ceil((range.far - range.near) / spacing);
    if (!(count >= 1))
        count = 1;
    if (count > 8192)
        count = 8192;
    plan.count = int(count);
    plan.near = range.near;
    plan.dt = (range.far - range.near) / float(plan.count);
    return plan;
}

// ---- Sampling, eight neighbouring rays at a time -----------------------------

// The vector helpers are always inlined, so no vector crosses a call and the
// warning about the vector calling convention without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

constexpr int laneCount = 8;
typedef float Floats __attribute__((vector_size(32)));
typedef std::int32_t Ints __attribute__((vector_size(32)));
typedef std::int64_t Words __attribute__((vector_size(32)));

#define TARNWELL_INLINE inline __attribute__((always_inline))

// GCC inlines the helpers into each clone of the caster; clang refuses a call
// between an AVX clone and a helper built without AVX before inlining, so
// clang builds (the fuzzing build) keep the one portable version.
#if defined(__clang__)
#define TARNWELL_WIDE_CLONES
#else
#define TARNWELL_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

TARNWELL_INLINE bool any(Ints mask)
{
    const Words words = (Words)mask;
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

TARNWELL_INLINE Floats splat(float value)
{
    return Floats{} + value;
}

TARNWELL_INLINE Ints splat(std::int32_t value)
{
    return Ints{} + value;
}

// Never above the larger input (plain rounding does not promise it), which
// is what lets brick bounds skip samples; NaN stays NaN.
TARNWELL_INLINE Floats lerp(Floats a, Floats b, Floats w)
{
    const Floats r = a + (b - a) * w;
    const Floats top = a < b ? b : a;
    return top < r ? top : r;
}

struct Grid {
    const float *values;
    std::int64_t size[3];
    const float *bounds;
    std::int64_t bricks[3]; // bricks along each axis
    float maximum;
    const float *depths;
    std::int64_t depthCount;
    Vec3 direction; // in texture space
};

// The depth correction of uneven slices: p.z from the evenly spaced axis to
// the real slice's fractional index.
float remapDepth(const Grid &g, float z)
{
    const std::int64_t n = g.depthCount;
    const float c = z * float(n) - 0.5f;
    if (c <= 0 || c >= float(n - 1))
        return z;
    std::int64_t lo = 0;
    std::int64_t hi = n - 1;
    while (hi - lo > 1) {
        const std::int64_t mid = (lo + hi) / 2;
        if (c >= g.depths[mid])
            lo = mid;
        else
            hi = mid;
    }
    return ((c - g.depths[lo]) / (g.depths[hi] - g.depths[lo]) + float(lo) + 0.5f) / float(n);
}

struct AxisLanes {
    Ints i0;
    Ints i1;
    Floats w;
};

TARNWELL_INLINE AxisLanes axisLanes(Floats p, std::int64_t n)
{
    const Floats last = splat(float(n - 1));
    Floats f = p * splat(float(n)) - 0.5f;
    f = f > 0.0f ? f : splat(0.0f);
    f = f > last ? last : f;
    AxisLanes a;
    a.i0 = __builtin_convertvector(f, Ints);
    a.w = f - __builtin_convertvector(a.i0, Floats);
    const Ints top = splat(std::int32_t(n - 1));
    const Ints next = a.i0 + 1;
    a.i1 = next > top ? top : next;
    return a;
}

struct Group {
    Floats qx, qy, qz, near, dt;
    Ints count;
};

TARNWELL_INLINE Floats magnitude(Floats v)
{
    return v < 0.0f ? -v : v;
}

// How many further samples of each ray surely fall in the brick of its
// current one, so that a brick whose bound cannot beat the ray's maximum is
// crossed in one go. Judged per axis on the unclamped voxel coordinate
// f = p·n − 0.5, which moves by the same amount each sample, keeping well
// clear of the brick's faces: the allowance is many times the rounding error
// of f. The outer bricks reach to infinity, since clamping keeps samples
// beyond the grid in them. 0 where unsure; never above the 8192 samples a ray
// may take.
TARNWELL_INLINE Ints stepsInBrick(const Grid &g, const Group &group, Floats t, const Floats *q, const Floats *p,
                                  const AxisLanes *axes)
{
    constexpr float allowanceScale = 1.0f / (1 << 20);
    Floats steps = splat(8192.0f);
    for (int a = 0; a < 3; ++a) {
        const float n = float(g.size[a]);
        const Floats d = splat(g.direction[a]);
        const Floats f = p[a] * splat(n) - 0.5f;
        const Ints brick = axes[a].i0 >> RayBrickMaxima::shift;
        const Floats low =
            brick == 0 ? splat(-infinity) : __builtin_convertvector(brick << RayBrickMaxima::shift, Floats);
        const Ints last = splat(std::int32_t(g.bricks[a] - 1));
        const Floats high =
            brick == last ? splat(infinity) : __builtin_convertvector((brick + 1) << RayBrickMaxima::shift, Floats);
        const Floats delta = d * group.dt * n;
        const Floats distance = delta > 0.0f ? high - f : f - low;
        const Floats allowance =
            (magnitude(q[a]) + magnitude(d) * (magnitude(group.near) + magnitude(t - group.near)) * 2.0f + 2.0f) * n
                * allowanceScale
            + 1.0f / 1024;
        Floats s = (distance - allowance * 2.0f) / magnitude(delta);
        s = delta == 0.0f ? steps : s;
        s = s >= 0.0f ? s : splat(0.0f); // NaN as well
        steps = s < steps ? s : steps;
    }
    return __builtin_convertvector(steps, Ints);
}

// One step of a group's rays: each live ray takes its next sample, or crosses
// the rest of a brick whose bound cannot beat its maximum. False once no ray
// of the group is live. Each ray keeps its own sample index, so that rays
// crossing brick faces at different samples do not hold one another back.
TARNWELL_INLINE bool stepGroup(const Grid &g, const Group &group, Floats &best, Ints &k)
{
    const Ints live = (k < group.count) & (best < splat(g.maximum));
    if (!any(live))
        return false;
    const Floats t = group.near + (__builtin_convertvector(k, Floats) + 0.5f) * group.dt;
    const Floats px = group.qx + splat(g.direction.x) * t;
    const Floats py = group.qy + splat(g.direction.y) * t;
    Floats pz = group.qz + splat(g.direction.z) * t;
    // Uneven slices bend the slice axis, so only even grids cross bricks whole.
    const bool crossBricks = g.depthCount < 2;
    if (!crossBricks)
        for (int l = 0; l < laneCount; ++l)
            pz[l] = remapDepth(g, pz[l]);
    const AxisLanes x = axisLanes(px, g.size[0]);
    const AxisLanes y = axisLanes(py, g.size[1]);
    const AxisLanes z = axisLanes(pz, g.size[2]);

    Floats bound;
    for (int l = 0; l < laneCount; ++l) {
        const std::int64_t brick = (std::int64_t(z.i0[l] >> RayBrickMaxima::shift) * g.bricks[1]
                                    + std::int64_t(y.i0[l] >> RayBrickMaxima::shift))
                * g.bricks[0]
            + std::int64_t(x.i0[l] >> RayBrickMaxima::shift);
        bound[l] = g.bounds[brick];
    }
    const Ints wanted = live & (bound > best);
    Ints advance = splat(std::int32_t(1));
    if (crossBricks) {
        const Floats q[3] = {group.qx, group.qy, group.qz};
        const Floats p[3] = {px, py, pz};
        const AxisLanes axes[3] = {x, y, z};
        advance += wanted ? splat(std::int32_t(0)) : stepsInBrick(g, group, t, q, p, axes);
    }
    k += advance;
    if (!any(wanted))
        return true;

    const std::int64_t sx = g.size[0];
    const std::int64_t sy = g.size[1];
    Floats v000{}, v100{}, v010{}, v110{}, v001{}, v101{}, v011{}, v111{};
    for (int l = 0; l < laneCount; ++l) {
        if (!wanted[l])
            continue;
        const std::int64_t x0 = x.i0[l];
        const std::int64_t x1 = x.i1[l];
        const float *r00 = g.values + (std::int64_t(z.i0[l]) * sy + y.i0[l]) * sx;
        const float *r10 = g.values + (std::int64_t(z.i0[l]) * sy + y.i1[l]) * sx;
        const float *r01 = g.values + (std::int64_t(z.i1[l]) * sy + y.i0[l]) * sx;
        const float *r11 = g.values + (std::int64_t(z.i1[l]) * sy + y.i1[l]) * sx;
        v000[l] = r00[x0];
        v100[l] = r00[x1];
        v010[l] = r10[x0];
        v110[l] = r10[x1];
        v001[l] = r01[x0];
        v101[l] = r01[x1];
        v011[l] = r11[x0];
        v111[l] = r11[x1];
    }
    const Floats c00 = lerp(v000, v100, x.w);
    const Floats c10 = lerp(v010, v110, x.w);
    const Floats c01 = lerp(v001, v101, x.w);
    const Floats c11 = lerp(v011, v111, x.w);
    const Floats s = lerp(lerp(c00, c10, y.w), lerp(c01, c11, y.w), z.w);
    best = (wanted & (s > best)) ? s : best;
    return true;
}

// The maximum along each ray of two groups, −∞ for a miss. The groups step
// side by side: each step waits on its own loads and on the step before, and
// two independent chains keep the processor busy while one of them waits.
TARNWELL_WIDE_CLONES void castGroups(const Grid &g, const Group (&groups)[2], float *out)
{
    Floats best[2] = {splat(-infinity), splat(-infinity)};
    Ints k[2] = {splat(std::int32_t(0)), splat(std::int32_t(0))};
    bool live[2] = {true, true};
    while (live[0] || live[1]) {
        if (live[0])
            live[0] = stepGroup(g, groups[0], best[0], k[0]);
        if (live[1])
            live[1] = stepGroup(g, groups[1], best[1], k[1]);
    }
    for (int i = 0; i < 2; ++i)
        for (int l = 0; l < laneCount; ++l)
            out[i * laneCount + l] = best[i][l];
}

// ---- Bands ------------------------------------------------------------------

// The direction goes through the volume's transform without its origin.
Vec3 textureDirection(const RayTransform &m, Vec3 direction)
{
    return m.x * direction.x + m.y * direction.y + m.z * direction.z;
}

struct Channel {
    const RayVolume *volume = nullptr; // none: the channel is not cast
    Grid grid{};
    float step = 0;
    std::shared_ptr<const RayBrickMaxima> bricks;
};

Channel channelOf(const std::optional<RayVolume> &volume, bool cast, float step, Vec3 direction, int workers)
{
    Channel channel;
    if (!cast || !volume || !volume->grid.isSampleable())
        return channel;
    channel.volume = &*volume;
    channel.step = step;
    channel.bricks = RayBrickMaxima::of(volume->grid, workers);
    Grid &g = channel.grid;
    g.values = volume->grid.values.data();
    std::copy(volume->grid.size.begin(), volume->grid.size.end(), g.size);
    g.bounds = channel.bricks->bounds.data();
    std::copy(channel.bricks->count.begin(), channel.bricks->count.end(), g.bricks);
    g.maximum = channel.bricks->maximum;
    g.depths = volume->depths.data();
    g.depthCount = std::int64_t(volume->depths.size());
    g.direction = textureDirection(volume->transform, direction);
    return channel;
}

constexpr int raysAtOnce = 2 * laneCount;

// The maxima of `count` (≤ 16) neighbouring rays from the given origins.
void castRays(const Channel &channel, const Vec3 *origins, int count, float *out)
{
    Group groups[2];
    for (int i = 0; i < raysAtOnce; ++i) {
        const RayPlan plan = i < count ? planRay(channel.volume->transform, origins[i], channel.grid.direction,
                                                  channel.step)
                                       : RayPlan{};
        Group &group = groups[i / laneCount];
        const int l = i % laneCount;
        group.qx[l] = plan.q.x;
        group.qy[l] = plan.q.y;
        group.qz[l] = plan.q.z;
        group.near[l] = plan.near;
        group.dt[l] = plan.dt;
        group.count[l] = plan.count;
    }
    float maxima[raysAtOnce];
    castGroups(channel.grid, groups, maxima);
    std::copy(maxima, maxima + count, out);
}

struct Render {
    const RayScene &scene;
    int width;
    int height;
    Channel anatomy;
    Channel emission;
    std::uint8_t *bytes;
    RayMaxima *maxima;

    void band(int b) const
    {
        const int end = std::min(b * VolumeRayCaster::bandRows + VolumeRayCaster::bandRows, height);
        for (int r = b * VolumeRayCaster::bandRows; r < end; ++r)
            for (int c = 0; c < width; c += raysAtOnce)
                pixels(r, c, std::min(raysAtOnce, width - c));
    }

    void pixels(int r, int c0, int count) const
    {
        const float v = (float(r) + 0.5f) / float(height) - 0.5f;
        Vec3 origins[raysAtOnce];
        for (int l = 0; l < count; ++l) {
            const float u = (float(c0 + l) + 0.5f) / float(width) - 0.5f;
            origins[l] = scene.center + scene.right * u + scene.down * v;
        }
        float anatomyMaxima[raysAtOnce];
        float emissionMaxima[raysAtOnce];
        std::fill(anatomyMaxima, anatomyMaxima + raysAtOnce, -infinity);
        std::fill(emissionMaxima, emissionMaxima + raysAtOnce, -infinity);
        if (anatomy.volume)
            castRays(anatomy, origins, count, anatomyMaxima);
        if (emission.volume)
            castRays(emission, origins, count, emissionMaxima);

        const std::size_t first = std::size_t(r) * std::size_t(width) + std::size_t(c0);
        const Colour base = scene.inverseBackground ? paletteColor(scene, 0) : Colour{};
        for (int l = 0; l < count; ++l) {
            Colour colour = base;
            if (std::isfinite(anatomyMaxima[l]))
                colour = anatomyColour(scene, anatomyMaxima[l]);
            if (std::isfinite(emissionMaxima[l]) && emissionMaxima[l] >= scene.window.z)
                colour = blendEmission(scene, colour, emissionMaxima[l]);
            std::uint8_t *out = bytes + (first + std::size_t(l)) * 4;
            out[0] = channelByte(colour.blue);
            out[1] = channelByte(colour.green);
            out[2] = channelByte(colour.red);
        }
        if (maxima) {
            std::copy(anatomyMaxima, anatomyMaxima + count, maxima->anatomy.begin() + std::ptrdiff_t(first));
            std::copy(emissionMaxima, emissionMaxima + count, maxima->emission.begin() + std::ptrdiff_t(first));
        }
    }
};

} // namespace

int RayWorkers::availableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(CPU_COUNT(&set), 1);
    return std::max(int(std::thread::hardware_concurrency()), 1);
}

int RayWorkers::count(int bands) const
{
    const int limit = std::max(bands, 1);
    if (exactly > 0)
        return std::min(exactly, limit);
    // One processor is left to the rest of the program.
    const int n = (processors > 0 ? processors : availableProcessors()) - 1;
    return n < 1 ? 1 : std::min(n, limit);
}

std::vector<std::uint8_t> VolumeRayCaster::render(const RayScene &scene, int width, int height,
                                                  RayCancellation cancellation, RayMaxima *maxima,
                                                  RayWorkers workers)
{
    if (unsigned(width - 1) >= unsigned(maximumSide) || unsigned(height - 1) >= unsigned(maximumSide))
        throw RayRenderError::invalidSize;
    throwIfStopped(cancellation);

    const int bands = (height + bandRows - 1) / bandRows;
    const int n = workers.count(bands);
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> bytes(pixels * 4, 255);
    if (maxima) {
        maxima->anatomy.assign(pixels, -infinity);
        maxima->emission.assign(pixels, -infinity);
    }
    const Render render{scene,
                        width,
                        height,
                        channelOf(scene.anatomy, true, scene.step, scene.direction, n),
                        channelOf(scene.emission, scene.fusion > 0, scene.emissionStep, scene.direction, n),
                        bytes.data(),
                        maxima};
    runRayWorkers(n, [&](int k) {
        for (int b = k; b < bands; b += n) {
            if (cancellation.stop_requested())
                return;
            render.band(b);
        }
    });
    throwIfStopped(cancellation);
    return bytes;
}
