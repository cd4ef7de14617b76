#pragma once

#include "volume/MetalDetection.h"

#include <cstddef>

// The background side of metal-artifact reduction. For now only the test that
// decides which CT slices are worth correcting.
class MARWorker
{
public:
    // Values above this many HU are taken for metal.
    static constexpr float minimumMetalValue = MetalDetection::minimumMetalHU;

    // True when the largest of count values is above the minimum metal value.
    // Pure; callable from any thread. NaN values count as no metal.
    static bool hasMetal(const float *values, std::ptrdiff_t count);
};
