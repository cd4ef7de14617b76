#include "render/VolumeRayCaster.h"

#include "base/Cancelled.h"
#include "render/RayBrickMaxima.h"
#include "render/RayLanes.h"
#include "render/RayWorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <bit>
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

using rayLanes::AxisLanes;
using rayLanes::axisLanes;
using rayLanes::Floats;
using rayLanes::Ints;
using rayLanes::laneCount;
using rayLanes::lerp;
using rayLanes::splat;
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

// ---- Rays along the grid's y axis, a whole image row at a time ---------------

// One coordinate's interpolation corners and weight: the per-lane rules of
// axisLanes, written for one value.
struct AxisSample {
    std::int32_t i0;
    std::int32_t i1;
    float w;
};

AxisSample axisSample(float p, std::int64_t n)
{
    const float last = float(n - 1);
    float f = p * float(n) - 0.5f;
    f = f > 0.0f ? f : 0.0f;
    f = f > last ? last : f;
    AxisSample a;
    a.i0 = std::int32_t(f);
    a.w = f - float(a.i0);
    const std::int32_t top = std::int32_t(n - 1);
    a.i1 = a.i0 + 1 > top ? top : a.i0 + 1;
    return a;
}

// Rays that move along the grid's y axis only (a coronal view of a volume
// stored in patient order) keep their x and z for their whole length, and the
// rays of one image row take their samples at the same y. So a row is cast in
// memory order: each grid row the samples need is interpolated across x once
// for all the image's columns, and every sample is then two interpolations
// across y and one across z of neighbouring columns side by side, with the
// very operations the general path applies per sample.
// Lanes kept in plain float arrays (a vector of vector types would need an
// alignment that not every allocation path keeps).
TARNWELL_INLINE Floats loadLanes(const float *p)
{
    Floats v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

TARNWELL_INLINE void storeLanes(float *p, Floats v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

bool movesAlongY(const Grid &g)
{
    return g.direction.x == 0.0f && g.direction.z == 0.0f && std::isfinite(g.direction.y)
        && g.direction.y != 0.0f;
}

bool equalBits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Two grid rows' interpolations across x, of both of a row's slices, held
// in the slot of the grid row's parity (a sample's two rows are neighbours),
// each group of columns computed only when a sample there needs it.
struct RowsAcrossX {
    const float *slice0 = nullptr;
    const float *slice1 = nullptr;
    std::int64_t sx = 0;
    const std::int32_t *x0 = nullptr;
    const std::int32_t *x1 = nullptr;
    const float *wx = nullptr;
    std::vector<float> across[2][2]; // [slot][slice], eight lanes per group of columns
    std::vector<std::int32_t> rowOf[2];

    // Ready for the two slices of z, with the columns and weights across x
    // of each lane, no grid row held yet.
    TARNWELL_INLINE void prepare(const Grid &g, AxisSample z, const std::int32_t *columns0,
                                 const std::int32_t *columns1, const float *weights, std::size_t chunks)
    {
        sx = g.size[0];
        slice0 = g.values + std::int64_t(z.i0) * g.size[1] * sx;
        slice1 = g.values + std::int64_t(z.i1) * g.size[1] * sx;
        x0 = columns0;
        x1 = columns1;
        wx = weights;
        for (int s = 0; s < 2; ++s) {
            across[s][0].resize(chunks * laneCount);
            across[s][1].resize(chunks * laneCount);
            rowOf[s].assign(chunks, -1);
        }
    }

    // The slot holding grid row y for the columns of group c.
    TARNWELL_INLINE int slot(std::int32_t y, std::size_t c)
    {
        const int s = y & 1;
        if (rowOf[s][c] == y)
            return s;
        const float *r0 = slice0 + std::int64_t(y) * sx;
        const float *r1 = slice1 + std::int64_t(y) * sx;
        Floats a0, a1, b0, b1;
        for (int l = 0; l < laneCount; ++l) {
            const std::size_t i = c * laneCount + std::size_t(l);
            a0[l] = r0[x0[i]];
            a1[l] = r0[x1[i]];
            b0[l] = r1[x0[i]];
            b1[l] = r1[x1[i]];
        }
        const Floats w = loadLanes(wx + c * laneCount);
        storeLanes(across[s][0].data() + c * laneCount, lerp(a0, a1, w));
        storeLanes(across[s][1].data() + c * laneCount, lerp(b0, b1, w));
        rowOf[s][c] = y;
        return s;
    }
};

// The columns whose rays hit the grid.
TARNWELL_INLINE std::vector<int> columnsHittingGrid(const RayPlan *plans, int count)
{
    std::vector<int> hits;
    hits.reserve(std::size_t(count));
    for (int c = 0; c < count; ++c)
        if (plans[c].count > 0)
            hits.push_back(c);
    return hits;
}

// The maxima of a row's rays (plans, one per column) when every ray that hits
// the grid shares its samples along y and its two slices; false, with `out`
// untouched, when they do not, for the general path to take the row.
TARNWELL_WIDE_CLONES bool castRowAlongY(const Grid &g, const RayPlan *plans, int count, float *out)
{
    const std::vector<int> hits = columnsHittingGrid(plans, count);
    if (hits.empty()) {
        std::fill(out, out + count, -infinity);
        return true;
    }
    const RayPlan &first = plans[hits.front()];
    // Each ray's x and z, from its first sample's position: a direction of
    // zero on those axes keeps them for every sample.
    const float t0 = first.near + (0.0f + 0.5f) * first.dt;
    const auto depthOf = [&g](float qz, float t) {
        const float z = qz + g.direction.z * t;
        return g.depthCount < 2 ? z : remapDepth(g, z);
    };
    const AxisSample z = axisSample(depthOf(first.q.z, t0), g.size[2]);
    const std::size_t rays = hits.size();
    const std::size_t chunks = (rays + laneCount - 1) / laneCount;
    const std::size_t lanes = chunks * laneCount;
    std::vector<std::int32_t> x0(lanes), x1(lanes), xBrick(lanes);
    std::vector<float> wx(lanes), wz(lanes), best(lanes, -infinity), bound(lanes);
    for (std::size_t i = 0; i < lanes; ++i) {
        const RayPlan &plan = plans[hits[std::min(i, rays - 1)]];
        if (!equalBits(plan.q.y, first.q.y) || !equalBits(plan.near, first.near) || !equalBits(plan.dt, first.dt)
            || plan.count != first.count)
            return false;
        const AxisSample zi = axisSample(depthOf(plan.q.z, t0), g.size[2]);
        if (zi.i0 != z.i0 || zi.i1 != z.i1)
            return false;
        const AxisSample x = axisSample(plan.q.x + g.direction.x * t0, g.size[0]);
        x0[i] = x.i0;
        x1[i] = x.i1;
        xBrick[i] = x.i0 >> RayBrickMaxima::shift;
        wx[i] = x.w;
        wz[i] = zi.w;
    }

    RowsAcrossX rows;
    rows.prepare(g, z, x0.data(), x1.data(), wx.data(), chunks);

    const std::int64_t brickPlane = std::int64_t(z.i0 >> RayBrickMaxima::shift) * g.bricks[1];
    std::int32_t boundRow = -1;
    for (int k = 0; k < first.count; ++k) {
        const float t = first.near + (float(k) + 0.5f) * first.dt;
        const AxisSample y = axisSample(first.q.y + g.direction.y * t, g.size[1]);
        const std::int32_t yBrick = y.i0 >> RayBrickMaxima::shift;
        if (yBrick != boundRow) {
            boundRow = yBrick;
            const float *row = g.bounds + (brickPlane + yBrick) * g.bricks[0];
            for (std::size_t i = 0; i < lanes; ++i)
                bound[i] = row[xBrick[i]];
        }
        const Floats wy = splat(y.w);
        for (std::size_t c = 0; c < chunks; ++c) {
            // A sample never exceeds its brick's bound: where no ray of the
            // group can gain, nothing is interpolated.
            const std::size_t at = c * laneCount;
            const Floats top = loadLanes(best.data() + at);
            if (!any(loadLanes(bound.data() + at) > top))
                continue;
            const int s0 = rows.slot(y.i0, c);
            const int s1 = rows.slot(y.i1, c);
            const Floats s = lerp(lerp(loadLanes(rows.across[s0][0].data() + at),
                                       loadLanes(rows.across[s1][0].data() + at), wy),
                                  lerp(loadLanes(rows.across[s0][1].data() + at),
                                       loadLanes(rows.across[s1][1].data() + at), wy),
                                  loadLanes(wz.data() + at));
            storeLanes(best.data() + at, s > top ? s : top);
        }
    }
    std::fill(out, out + count, -infinity);
    for (std::size_t i = 0; i < rays; ++i)
        out[hits[i]] = best[i];
    return true;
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
        std::vector<Vec3> origins(std::size_t(width) + raysAtOnce);
        std::vector<RayPlan> plans(static_cast<std::size_t>(width));
        std::vector<float> anatomyMaxima(std::size_t(width) + raysAtOnce, -infinity);
        std::vector<float> emissionMaxima(std::size_t(width) + raysAtOnce, -infinity);
        const int end = std::min(b * VolumeRayCaster::bandRows + VolumeRayCaster::bandRows, height);
        for (int r = b * VolumeRayCaster::bandRows; r < end; ++r) {
            const float v = (float(r) + 0.5f) / float(height) - 0.5f;
            for (int c = 0; c < width; ++c) {
                const float u = (float(c) + 0.5f) / float(width) - 0.5f;
                origins[std::size_t(c)] = scene.center + scene.right * u + scene.down * v;
            }
            if (anatomy.volume)
                castRow(anatomy, origins.data(), plans.data(), anatomyMaxima.data());
            if (emission.volume)
                castRow(emission, origins.data(), plans.data(), emissionMaxima.data());
            for (int c = 0; c < width; c += raysAtOnce)
                pixels(r, c, std::min(raysAtOnce, width - c), anatomyMaxima.data() + c, emissionMaxima.data() + c);
        }
    }

    // The maxima of one image row's rays through a channel.
    void castRow(const Channel &channel, const Vec3 *origins, RayPlan *plans, float *out) const
    {
        if (movesAlongY(channel.grid)) {
            for (int c = 0; c < width; ++c)
                plans[c] = planRay(channel.volume->transform, origins[c], channel.grid.direction, channel.step);
            if (castRowAlongY(channel.grid, plans, width, out))
                return;
        }
        for (int c = 0; c < width; c += raysAtOnce)
            castRays(channel, origins + c, std::min(raysAtOnce, width - c), out + c);
    }

    void pixels(int r, int c0, int count, const float *anatomyMaxima, const float *emissionMaxima) const
    {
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
