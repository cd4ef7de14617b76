#pragma once

// The projection ray caster written as plainly as its rules read: one ray, one
// sample at a time, no skipping and no vectors. Tests hold the product caster
// to it byte for byte, and the benchmark measures against it.

#include "render/VolumeRayCaster.h"

#include <cstdint>
#include <vector>

namespace dicomtest {

struct ReferenceRayCaster {
    // Same contract as VolumeRayCaster::render, with exactly `workers` threads
    // taking every workers-th band. `samples`, when given, receives the number
    // of samples taken over all rays of both channels.
    static std::vector<std::uint8_t> render(const RayScene &scene, int width, int height,
                                            RayCancellation cancellation, RayMaxima *maxima, int workers,
                                            std::uint64_t *samples = nullptr);
};

} // namespace dicomtest
