#pragma once

// The plain input of the CPU ray caster: grids of floats, affine
// world-to-texture transforms, a 256-entry palette and a handful of numbers.
// Nothing here knows the workspace, volumes' metadata or colour-map names.

#include "base/Vec3.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct Volume;

// The voxels of one volume, x fastest: voxel (x, y, z) is at index
// (z × size.y + y) × size.x + x. The values are referred to, not copied; the
// owner keeps them alive (none when the caller does, as tests may).
struct RayGrid {
    std::array<std::int64_t, 3> size{0, 0, 0};
    std::span<const float> values;
    std::shared_ptr<const Volume> owner;

    // True when size describes the values exactly and every axis has 1 … 2²⁴
    // voxels: only such a grid is sampled, any other is missed by every ray.
    bool isSampleable() const;
};

// World point p → texture coordinate x·p.x + y·p.y + z·p.z + origin; texture
// coordinates run 0 … 1 across the volume's box, voxel i of n centred at
// (i + 0.5) / n.
struct RayTransform {
    Vec3 x{1, 0, 0};
    Vec3 y{0, 1, 0};
    Vec3 z{0, 0, 1};
    Vec3 origin{};
};

// A parameter interval along a ray.
struct RayRange {
    float near = -std::numeric_limits<float>::infinity();
    float far = std::numeric_limits<float>::infinity();
};

// One volume ready for casting.
struct RayVolume {
    RayGrid grid;
    RayTransform transform;
    // One ascending position per slice on the evenly spaced slice axis, in
    // slice units; fewer than 2 entries means evenly spaced slices.
    std::vector<float> depths;
    Vec3 spacing{1, 1, 1}; // carried for callers; casting does not read it
};

struct RayColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(RayColor, RayColor) = default;
};

// Everything one projection image needs, in world (patient, mm) terms.
struct RayScene {
    std::optional<RayVolume> anatomy;
    std::optional<RayVolume> emission;
    Vec3 center;    // world point at the centre of the image plane
    Vec3 right;     // spans the full image width, left edge to right edge
    Vec3 down;      // spans the full image height, top edge to bottom edge
    Vec3 direction; // every ray's direction, and the unit of `step`
    Vec4 window;    // anatomy width, anatomy level, emission lower, emission upper (stored units)
    std::array<RayColor, 256> palette{};
    bool inverted = false;          // anatomy grey scale inverted
    bool inverseBackground = false; // palette entry 0 instead of black behind everything
    bool adcColor = false;          // anatomy through the ADC colour scale instead of grey
    bool highPrecision = false;     // carried for callers; the steps already say it
    float fusion = 0;               // weight of the emission colour; above 1 acts as 1
    float step = 0.5f;              // sample spacing along anatomy rays
    float emissionStep = 0.5f;      // sample spacing along emission rays
};
