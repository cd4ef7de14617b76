#pragma once

// The description of one CT slice that metal-artifact reduction works from:
// the patient's body (holes filled, separate objects left out unless they
// belong), the internal metal cores (implant), how far each pixel lies from
// them, which cores are straight screw pieces (shafts) and which are compact
// (rods), the pixels at shaft ends, the thread fragments beside a shaft, and
// the display weights derived from all that. It also makes the two images the
// slice pipeline starts from and finishes the corrected slice for display.
//
// Pixel grids are row by row (index = row × width + column); values are HU.

#include "mar/MARMorphology.h"
#include "volume/MetalDetection.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

struct MARBodyMask {
    using ByteMask = MARMorphology::ByteMask;
    using AxisMap = MARMorphology::AxisMap;
    using ShaftSection = MARMorphology::ShaftSection;

    // A slice whose largest value is not above this has no metal; it is also
    // the lower of the two metal thresholds.
    static constexpr float minimumMetalHU = MetalDetection::minimumMetalHU;
    // Slices holding anything above this take it as their metal threshold.
    static constexpr float denseMetalHU = 2500.0f;

    // The metal threshold of this slice: denseMetalHU when any pixel is above
    // it, else minimumMetalHU.
    float metalHU = minimumMetalHU;
    // 1 inside the body outline with its holes filled and at implant pixels.
    ByteMask body;
    // 1 at the pixels of the qualifying metal cores.
    ByteMask implant;
    // Squared pixel distance to the nearest implant pixel, 0…25; 26 farther.
    ByteMask distanceSquared;
    // Squared pixel distance to the nearest pixel above metalHU, 0…100; 101 farther.
    ByteMask taperDistanceSquared;
    // 0…1 around shafts and thread fragments, lowered around rods; empty
    // without a shaft (then rodNeighborhood is empty too).
    std::vector<float> screwDisplayProtection;
    ByteMask rodNeighborhood;
    // The elongated cores of this slice, in the order found.
    std::vector<ShaftSection> nativeShafts;
    // End pixels of the native shafts and the pixels of adopted cores.
    std::set<std::int64_t> terminalPixels;
    // The cores that are not elongated, each in flood order.
    std::vector<std::vector<std::int64_t>> compactCores;
    // Small metal fragments next to a shaft, with that shaft's axis.
    AxisMap threadFragmentAxes;
    // Every pixel of a native shaft or an adopted core, with its axis.
    AxisMap shaftAxes;

    // The mask of a slice of count = width × height values, or none when the
    // slice cannot be described: sizes below 3 × 3, a count that does not match,
    // a spacing that is not finite and positive, no body, or no metal core
    // that lies inside it.
    static std::optional<MARBodyMask> make(const float *values, std::int64_t count, std::int64_t width,
                                           std::int64_t height, Vec2 spacing);

    // Turns compact cores that continue one end of a shaft of an adjacent
    // slice into shaft pixels and end pixels, and recomputes the display
    // protection when that happened.
    void adoptNeighborShafts(const std::vector<ShaftSection> &sections, std::int64_t width, std::int64_t height,
                             Vec2 spacing);

    // The slice with everything outside the body set to −1000.
    std::vector<float> maskedHU(const float *slice, std::int64_t count) const;

    // The masked slice with each implant pixel replaced by the median of the
    // tissue 2 to 5 pixels from the implant around it; pixels without such
    // tissue take the value of a connected neighbour that had some, else 40.
    std::vector<float> projectionImage(const float *slice, std::int64_t width, std::int64_t height) const;

    // Limits a merged corrected slice near metal: nothing changes outside the
    // body or at pixels touching metal, nothing gets darker within 10 pixels of
    // metal, brightening fades in over the first 5 pixels (less so in dark gaps
    // between tissue), screw protection pulls darkened pixels back, and bright
    // halos at shaft ends are held to what their dark neighbours gained.
    void finish(const float *uncorrected, std::int64_t count, float *corrected, std::int64_t width,
                std::int64_t height) const;
};
