/*
 * Computes a synthetic CT voxel by voxel from a few analytic shapes plus noise, and supplies the
 * cameras and pane state to project it with. Slices are filled in parallel, each with its own
 * generator seeded from the spec's seed and the slice number, so the result does not depend on
 * scheduling. The shapes are defined in millimetres about the volume's centre, so a different grid
 * size changes the sampling and not the anatomy.
 */
#include "support/RealisticCT.h"

#include "volume/Volume.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace dicomtest {

namespace {

constexpr float noiseDeviation = 20;

// splitmix64: small, fast and the same everywhere, unlike the standard
// library's distributions.
class Noise
{
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}

    // Standard normal values by Box–Muller, two per pair of uniforms.
    float next()
    {
        // Each pair of uniforms yields a cosine and a sine value; the sine is kept for the next
        // call, so the order of calls decides which value a voxel gets.
        if (spare_) {
            spare_ = false;
            return second_;
        }
        // Adding 1 keeps u1 above zero, where the logarithm would be infinite. The top 53 bits are
        // used because a double holds that many exactly.
        const double u1 = (double(bits() >> 11) + 1.0) / double(1ULL << 53); // (0, 1]
        const double u2 = double(bits() >> 11) / double(1ULL << 53);
        const double radius = std::sqrt(-2.0 * std::log(u1));
        const double angle = 2.0 * std::numbers::pi * u2;
        second_ = float(radius * std::sin(angle));
        spare_ = true;
        return float(radius * std::cos(angle));
    }

private:
    std::uint64_t bits()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state_;
    float second_ = 0;
    bool spare_ = false;
};

float squared(float v)
{
    return v * v;
}

// The tissue at a point (mm from the volume's centre; +x to the patient's
// left, +y to the back, +z to the head), before noise; NaN for air.
float tissue(float x, float y, float z, float rim)
{
    constexpr float bodyA = 170;
    constexpr float bodyB = 120;
    // The tests run from the outside inwards and the first match wins: air, rim, spine, lungs,
    // then water for what remains.
    if (squared(x / bodyA) + squared(y / bodyB) > 1)
        return std::numeric_limits<float>::quiet_NaN();
    if (squared(x / (bodyA - rim)) + squared(y / (bodyB - rim)) > 1)
        return 1100;
    // z plays no part here, so the spine is a cylinder through all slices: spongy up to 16 mm from
    // its axis, cortex from there to 20 mm.
    const float spine = std::hypot(x, y - 85);
    if (spine <= 20)
        return spine > 16 ? 1000 : 250;
    for (const float side : {-1.0f, 1.0f})
        if (squared((x - side * 70) / 50) + squared((y + 10) / 75) + squared((z - 40) / 130) <= 1)
            return -850;
    return 0;
}

} // namespace

std::shared_ptr<Volume> realisticCT(const RealisticCTSpec &spec)
{
    // Plain variables: the lambdas below capture them (clang 14 cannot
    // capture structured bindings).
    const std::int64_t columns = spec.size[0], rows = spec.size[1], slices = spec.size[2];
    const Vec3 spacing = spec.spacing;
    // A rim thinner than a voxel could fall between sample points and show gaps, so it grows with
    // the coarser in-plane spacing.
    const float rim = std::max(1.0f, std::max(spacing.x, spacing.y));
    std::vector<float> voxels(std::size_t(columns * rows * slices));
    std::vector<std::int64_t> order(static_cast<std::size_t>(slices));
    std::iota(order.begin(), order.end(), 0);
    // Each call writes just the rows of its own slice, so the threads share the voxel array
    // without a lock.
    QtConcurrent::blockingMap(order, [&](std::int64_t k) {
        Noise noise(spec.seed * 0x100000001B3ULL + std::uint64_t(k));
        const float z = (float(k) - float(slices - 1) / 2) * spacing.z;
        float *slice = voxels.data() + k * rows * columns;
        for (std::int64_t j = 0; j < rows; ++j) {
            const float y = (float(j) - float(rows - 1) / 2) * spacing.y;
            for (std::int64_t i = 0; i < columns; ++i) {
                const float x = (float(i) - float(columns - 1) / 2) * spacing.x;
                // Air draws no noise, so the generator advances only for voxels inside the body.
                const float value = tissue(x, y, z, rim);
                // Whole HU, as stored samples with slope 1 give.
                slice[j * columns + i] =
                    std::isnan(value) ? -1000.0f : std::round(value + noiseDeviation * noise.next());
            }
        }
    });

    VolumeParameters p;
    p.name = QStringLiteral("Realistic");
    p.modality = QStringLiteral("CT");
    p.unit = QStringLiteral("HU");
    p.size = spec.size;
    p.spacing = spacing;
    // Matches the x, y and z computed above for voxel (0, 0, 0), which puts the volume's centre at
    // the coordinate origin.
    p.origin = {-(float(columns - 1) / 2) * spacing.x, -(float(rows - 1) / 2) * spacing.y,
                -(float(slices - 1) / 2) * spacing.z};
    p.window = VolumeWindow{400, 40};
    p.voxels = std::move(voxels);
    return Volume::create(std::move(p));
}

Camera realisticCamera(const Volume &volume, RealisticView view, int side)
{
    Camera c;
    if (view == RealisticView::axial) {
        c.normal = {0, 0, 1};
        c.right = {1, 0, 0};
        c.down = {0, 1, 0};
    } else {
        c.normal = {0, 1, 0};
        c.right = {1, 0, 0};
        c.down = {0, 0, -1};
    }
    if (view == RealisticView::oblique30) {
        const float cosine = float(std::cos(std::numbers::pi / 6));
        const float sine = float(std::sin(std::numbers::pi / 6));
        // Both new axes need the old pair, so right is held back until normal is computed. The
        // result is right (0.87, 0.5, 0) and normal (−0.5, 0.87, 0), still perpendicular.
        const Vec3 right = c.right * cosine + c.normal * sine;
        c.normal = c.normal * cosine - c.right * sine;
        c.right = right;
    }
    c.center = volume.center();
    const Vec3 extent = volume.extent();
    // The longest extent fills the square: 400 mm over 900 pixels is about 0.44 mm per pixel.
    c.scale = std::max({extent.x, extent.y, extent.z}) / float(side);
    c.size = QSizeF(side, side);
    return c;
}

PaneRenderState realisticProjection(const std::shared_ptr<Volume> &ct)
{
    PaneRenderState state;
    state.anatomy = ct;
    state.renderedAnatomy = ct;
    state.role = Pane::anatomy;
    state.intensity.anatomicalSetting.values = {2400, 200};
    state.effectiveAlpha = 0;
    state.showsProjection = true;
    return state;
}

RealisticCTSpec realisticCTOfSize(std::array<std::int64_t, 3> size)
{
    const RealisticCTSpec full;
    RealisticCTSpec spec;
    spec.size = size;
    // Sizes must be positive because they divide. With 128 columns the spacing becomes 0.7 × 512 /
    // 128 = 2.8 mm.
    for (int axis = 0; axis < 3; ++axis)
        spec.spacing[axis] = full.spacing[axis] * float(full.size[std::size_t(axis)]) / float(size[std::size_t(axis)]);
    return spec;
}

} // namespace dicomtest
