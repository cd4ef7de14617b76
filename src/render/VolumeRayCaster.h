#pragma once

#include "render/RayScene.h"

#include <cstdint>
#include <stop_token>
#include <vector>

// The stop flag shared by a render's caller and its workers: the caller's
// std::stop_source, one per render and never reset.
using RayCancellation = std::stop_token;

// Thrown by VolumeRayCaster::render for an output side outside 1 … 4096.
enum class RayRenderError { invalidSize };

// The per-pixel maxima of one render, row-major with the top row first, −∞
// where a ray missed its volume or the channel was not cast. For tests and
// the benchmark; the picture itself needs only the colours.
struct RayMaxima {
    std::vector<float> anatomy;
    std::vector<float> emission;
};

// How many threads a render spreads over.
struct RayWorkers {
    int processors = 0; // the processors to plan for; 0 asks the system (the process's affinity mask)
    int exactly = 0;    // above 0: exactly this many workers, whatever the processors

    // The processors this process may run on, at least 1.
    static int availableProcessors();
    // One fewer than the processors, at least one, never more than bands.
    int count(int bands) const;
};

// A parallel maximum-intensity projection of up to two volumes on the CPU.
class VolumeRayCaster
{
public:
    static constexpr int maximumSide = 4096;
    static constexpr int bandRows = 4;

    // width × height × 4 bytes, rows top first, each pixel blue, green, red and
    // 255. Throws RayRenderError::invalidSize for a side outside 1 … 4096, and
    // Cancelled (base/Cancelled.h) when a stop was requested before the last
    // worker returned; a cancelled render returns no bytes. Blocks the calling
    // thread while the workers run on the caster's own pool; the caller's
    // thread must not be one of that pool's.
    static std::vector<std::uint8_t> render(const RayScene &scene, int width, int height,
                                            RayCancellation cancellation, RayMaxima *maxima = nullptr,
                                            RayWorkers workers = {});
};
