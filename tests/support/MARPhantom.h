#pragma once

// A CT slice with metal artifacts made the way a scanner makes them: a water
// ellipse with two dense rods is projected, every ray through both rods loses
// part of its attenuation (beam hardening and photon starvation behind two
// dense objects), and the views are reconstructed by filtered back-projection.

#include "render/MARSlicePipeline.h"

#include <cstdint>
#include <vector>

namespace martest {

struct Phantom {
    std::int64_t size = 128;   // pixels per side
    float spacing = 1.0f;      // mm per pixel
    float bodyX = 50.0f;       // semi-axes of the water ellipse (mm), centred
    float bodyY = 50.0f;
    float rodRadius = 3.0f;    // mm
    float rodOffset = 20.0f;   // mm left and right of the centre, on the middle row
    float rodHU = 3000.0f;

    // Pixel coordinate of the slice centre.
    float centre() const { return float(size - 1) / 2.0f; }
    // Distance in millimetres from pixel (column, row) to the centre of rod
    // `side` (−1 left, 1 right).
    float rodDistance(std::int64_t column, std::int64_t row, int side) const;
    bool inBody(std::int64_t column, std::int64_t row) const;

    // The object itself, each pixel the mean of 4 × 4 samples so that edges
    // do not alias.
    std::vector<float> truth() const;

    // The object as the scanner reconstructs it, with `loss` of the
    // attenuation missing on every ray through both rods.
    std::vector<float> scanned(MARSlicePipeline &pipeline, float loss = 0.3f) const;
};

} // namespace martest
