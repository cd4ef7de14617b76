/*
 * Renders a maximum-intensity projection on the CPU, one ray per pixel, with an optional emission
 * volume blended over the anatomy. The render method deals bands of four rows out to its workers;
 * for each pixel a Band casts a ray through each volume, maps the maxima to colour and writes four
 * bytes. Workers write to separate rows and share just the cancellation state and an atomic sample
 * total, so the image does not depend on their number.
 */
#include "support/ReferenceRayCaster.h"

#include "base/Cancelled.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace dicomtest {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

float clampUnit(float value)
{
    // The negated test also sends NaN to 0.
    if (!(value > 0))
        return 0;
    return value > 1 ? 1 : value;
}

// Never above the larger input, which plain rounding does not promise.
float lerp(float a, float b, float w)
{
    const float r = a + (b - a) * w;
    const float top = a < b ? b : a;
    return top < r ? top : r;
}

struct Colour {
    float red = 0;
    float green = 0;
    float blue = 0;
};

Colour paletteColor(const RayScene &scene, float value)
{
    int i = 0;
    // Zero, negative and NaN values stay at entry 0, and anything from 1 up takes entry 255, so
    // the index stays within a palette of 256.
    if (value > 0)
        i = int(std::round(std::min(value, 1.0f) * 255.0f));
    const RayColor c = scene.palette[std::size_t(i)];
    return {float(c.red) / 255.0f, float(c.green) / 255.0f, float(c.blue) / 255.0f};
}

// Narrows the given range to the part of the ray inside the box, one pair of faces at a time. A
// miss leaves far at or below near, or at minus infinity for a ray parallel to a face and outside
// it, and the caller must check for both.
void intersect(Vec3 origin, Vec3 direction, Vec3 lower, Vec3 upper, RayRange &range)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(direction[axis]) < 1e-10f) {
            if (origin[axis] < lower[axis] || origin[axis] > upper[axis]) {
                range.far = -infinity;
                return;
            }
            continue;
        }
        const float t0 = (upper[axis] - origin[axis]) / direction[axis];
        const float t1 = (lower[axis] - origin[axis]) / direction[axis];
        range.near = std::max(range.near, std::min(t0, t1));
        range.far = std::min(range.far, std::max(t0, t1));
    }
}

struct Axis {
    std::int64_t i0 = 0;
    std::int64_t i1 = 0;
    float w = 0;
};

Axis axisOf(float p, std::int64_t n)
{
    // Voxel centres lie at half steps: with n = 4, p = 0.5 gives f = 1.5, halfway between voxels 1
    // and 2. Positions beyond the outer centres are clamped to the edge voxel, and at the last one
    // i1 equals i0, so no read leaves the grid.
    float f = p * float(n) - 0.5f;
    if (!(f > 0))
        f = 0;
    if (f > float(n - 1))
        f = float(n - 1);
    Axis a;
    a.i0 = std::int64_t(std::floor(f));
    a.i1 = std::min(a.i0 + 1, n - 1);
    a.w = f - float(a.i0);
    return a;
}

float sample(const RayGrid &grid, Vec3 p)
{
    const auto [sx, sy, sz] = grid.size;
    const Axis x = axisOf(p.x, sx);
    const Axis y = axisOf(p.y, sy);
    const Axis z = axisOf(p.z, sz);
    const auto at = [&grid, width = sx, height = sy](std::int64_t i, std::int64_t j, std::int64_t k) {
        return grid.values[std::size_t((k * height + j) * width + i)];
    };
    const float c00 = lerp(at(x.i0, y.i0, z.i0), at(x.i1, y.i0, z.i0), x.w);
    const float c10 = lerp(at(x.i0, y.i1, z.i0), at(x.i1, y.i1, z.i0), x.w);
    const float c01 = lerp(at(x.i0, y.i0, z.i1), at(x.i1, y.i0, z.i1), x.w);
    const float c11 = lerp(at(x.i0, y.i1, z.i1), at(x.i1, y.i1, z.i1), x.w);
    return lerp(lerp(c00, c10, y.w), lerp(c01, c11, y.w), z.w);
}

Vec3 remapDepth(const std::vector<float> &depths, Vec3 p)
{
    const std::size_t n = depths.size();
    if (n < 2)
        return p;
    // For unevenly spaced slices: depths holds each slice's position in units of the even spacing,
    // and must ascend for the search to work. With depths 0, 0.5, 2 and c = 1.25, the point lies
    // halfway between slices 1 and 2, so z becomes (1.5 + 0.5) / 3, which axisOf turns back into
    // 1.5.
    const float c = p.z * float(n) - 0.5f;
    if (c <= 0 || c >= float(n - 1))
        return p;
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (c >= depths[mid])
            lo = mid;
        else
            hi = mid;
    }
    p.z = ((c - depths[lo]) / (depths[hi] - depths[lo]) + float(lo) + 0.5f) / float(n);
    return p;
}

float maximumAlongRay(const RayVolume &volume, Vec3 origin, Vec3 direction, float step,
                      std::uint64_t &samples)
{
    if (!volume.grid.isSampleable())
        return -infinity;
    const RayTransform &m = volume.transform;
    // The ray is moved into the volume's unit cube. The direction skips the translation and is not
    // normalised, so t measures the same distance as in the scene and step keeps its unit.
    const Vec3 q = m.x * origin.x + m.y * origin.y + m.z * origin.z + m.origin;
    const Vec3 d = m.x * direction.x + m.y * direction.y + m.z * direction.z;
    RayRange range;
    intersect(q, d, {0, 0, 0}, {1, 1, 1}, range);
    if (!std::isfinite(range.near) || !std::isfinite(range.far) || !(range.far > range.near))
        return -infinity;
    // A step that is too small, negative or NaN becomes 0.01, so the division below is sound.
    const float spacing = step >= 0.01f ? step : 0.01f;
    // Rounding up and then dividing the range evenly keeps samples no further apart than the step:
    // a range of 100 with step 0.3 takes 334 samples. Beyond 8192 the cap wins and the spacing
    // widens.
    float count = std::ceil((range.far - range.near) / spacing);
    if (!(count >= 1))
        count = 1;
    if (count > 8192)
        count = 8192;
    const int n = int(count);
    const float dt = (range.far - range.near) / float(n);
    float best = -infinity;
    for (int k = 0; k < n; ++k) {
        // Samples sit in the middle of their intervals, so none falls on the entry or exit face.
        const float t = range.near + (float(k) + 0.5f) * dt;
        const float s = sample(volume.grid, remapDepth(volume.depths, q + d * t));
        if (s > best)
            best = s;
    }
    samples += std::uint64_t(n);
    return best;
}

// One worker's view of the shared output. The sample counter belongs to the worker, which avoids
// contention on the total.
struct Band {
    const RayScene &scene;
    int width;
    int height;
    std::uint8_t *bytes;
    RayMaxima *maxima;
    std::uint64_t samples = 0;

    void render(int band)
    {
        // The last band may be short: a height of 10 makes three bands, the third with rows 8 and
        // 9.
        const int end = std::min(band * 4 + 4, height);
        for (int r = band * 4; r < end; ++r) {
            const float v = (float(r) + 0.5f) / float(height) - 0.5f;
            for (int c = 0; c < width; ++c) {
                // Pixel centres run from −0.5 to 0.5 across the image, so right and down span its
                // full width and height.
                const float u = (float(c) + 0.5f) / float(width) - 0.5f;
                pixel(r, c, scene.center + scene.right * u + scene.down * v);
            }
        }
    }

    void pixel(int r, int c, Vec3 origin)
    {
        const std::size_t index = std::size_t(r) * std::size_t(width) + std::size_t(c);
        Colour colour = scene.inverseBackground ? paletteColor(scene, 0) : Colour{};
        if (scene.anatomy) {
            const float m = maximumAlongRay(*scene.anatomy, origin, scene.direction, scene.step, samples);
            if (maxima)
                maxima->anatomy[index] = m;
            if (std::isfinite(m)) {
                // Window x is the width and y the centre: with 400 and 40, a maximum of 140 gives
                // 100 / 400 + 0.5 = 0.75. The floor on the width prevents division by zero.
                float g = clampUnit((m - scene.window.y) / std::max(scene.window.x, 0.00001f) + 0.5f);
                if (scene.inverted)
                    g = 1 - g;
                // Three overlapping ramps run from blue through green to red; g = 0.5 gives red
                // 0.5, green 1 and blue 0.5.
                if (scene.adcColor)
                    colour = {clampUnit(1.5f - std::fabs(4 * g - 3)), clampUnit(1.5f - std::fabs(4 * g - 2)),
                              clampUnit(1.5f - std::fabs(4 * g - 1))};
                else
                    colour = {g, g, g};
            }
        }
        if (scene.emission && scene.fusion > 0) {
            const float m = maximumAlongRay(*scene.emission, origin, scene.direction, scene.emissionStep, samples);
            if (maxima)
                maxima->emission[index] = m;
            // Maxima below the lower limit leave the anatomy's colour untouched instead of tinting
            // it with palette entry 0.
            if (std::isfinite(m) && m >= scene.window.z) {
                const float f =
                    clampUnit((m - scene.window.z) / std::max(scene.window.w - scene.window.z, 0.000001f));
                const Colour p = paletteColor(scene, f);
                const float weight = std::min(scene.fusion, 1.0f);
                colour.red = colour.red + (p.red - colour.red) * weight;
                colour.green = colour.green + (p.green - colour.green) * weight;
                colour.blue = colour.blue + (p.blue - colour.blue) * weight;
            }
        }
        std::uint8_t *out = bytes + index * 4;
        // Bytes go out as blue, green, red; the fourth keeps the 255 that render filled in.
        out[0] = std::uint8_t(std::round(clampUnit(colour.blue) * 255.0f));
        out[1] = std::uint8_t(std::round(clampUnit(colour.green) * 255.0f));
        out[2] = std::uint8_t(std::round(clampUnit(colour.red) * 255.0f));
    }
};

} // namespace

std::vector<std::uint8_t> ReferenceRayCaster::render(const RayScene &scene, int width, int height,
                                                     RayCancellation cancellation, RayMaxima *maxima,
                                                     int workers, std::uint64_t *samples)
{
    // Subtracting 1 before the unsigned comparison rejects zero and negative sizes along with
    // those above 4096.
    if (unsigned(width - 1) >= 4096u || unsigned(height - 1) >= 4096u)
        throw RayRenderError::invalidSize;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> bytes(pixels * 4, 255);
    if (maxima) {
        maxima->anatomy.assign(pixels, -infinity);
        maxima->emission.assign(pixels, -infinity);
    }
    const int bands = (height + 3) / 4;
    const int n = std::max(workers, 1);
    std::atomic<std::uint64_t> total{0};
    const auto work = [&](int k) {
        Band band{scene, width, height, bytes.data(), maxima};
        // Bands are interleaved to spread costly regions: of 8 bands and 3 workers, worker 1 takes
        // 1, 4 and 7. Cancellation is noticed between bands.
        for (int b = k; b < bands; b += n) {
            if (cancellation.stop_requested())
                break;
            band.render(b);
        }
        total += band.samples;
    };
    std::vector<std::thread> threads;
    for (int k = 1; k < n; ++k)
        threads.emplace_back(work, k);
    // The calling thread is worker 0, so one worker starts no thread.
    work(0);
    // The threads use locals of this function by reference, so they must finish before it returns
    // or throws.
    for (std::thread &t : threads)
        t.join();
    if (cancellation.stop_requested())
        throw Cancelled{};
    if (samples)
        *samples = total;
    return bytes;
}

} // namespace dicomtest
