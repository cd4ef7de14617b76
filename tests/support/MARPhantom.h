#pragma once

// CT slices with metal artifacts for the tests and benchmarks of metal-artifact
// reduction.
//
// Phantom: a water ellipse with two dense rods whose every ray through both
// rods loses part of its attenuation, reconstructed with the pipeline's own
// projector and filter. Quick, and exact about where the streak lies.
//
// RodScan: a scanner's slice made independently of the pipeline. The body (a
// water ellipse holding two rods in bone rings, a spine, soft-tissue organs)
// is projected analytically, ellipse by ellipse, a few rays averaged per
// detector bin; every ray through metal is hardened to p·(1 − βp); the counts
// I0·e^(−p) are drawn from a Poisson law with a fixed seed (a bin without a
// single photon keeps one), and the slice is reconstructed by ramp-filtered
// back-projection. Its truth is the same body without the rods, from
// noise-free projections, reconstructed alike: what the scanner would have
// shown without metal.

#include "mar/MARSlicePipeline.h"

#include <QString>

#include <cstdint>
#include <optional>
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

struct RodScan {
    std::int64_t size = 128; // pixels per side; the field of view is 358.4 mm whatever the size
    float spacing = 2.8f;    // mm per pixel
    int views = 180;         // over 180°
    int raysPerBin = 5;
    double beamHardening = 0.025;// β of p·(1 − βp) on rays through metal
    double photons = 5.0e6;      // counts of a bin without attenuation
    std::uint64_t seed = 46;
    float rodHU = 20000.0f;  // two rods of 6 mm radius, 75 mm left and right of the centre
    bool rods = true;        // false: the same body without the rods, still with noise
    // A small dense disc in the soft tissue below the left rod, when its
    // radius (mm) is above 0.
    float calcificationRadius = 0.0f;
    float calcificationHU = 0.0f;

    // 128 × 128 pixels of 2.8 mm, 180 views: small enough for the tests.
    static RodScan testSize();
    // 512 × 512 pixels of 0.7 mm, 720 views: what a scanner makes.
    static RodScan fullSize();

    // Centres of the rods in millimetres from the slice centre (x to the
    // right, y down).
    static constexpr float rodOffset = 75.0f;
    static constexpr float rodRadius = 6.0f;

    struct Slice {
        std::vector<float> scanned; // HU, row by row
        std::vector<float> truth;   // HU, the body without metal or noise
    };
    // seedOffset gives another draw of the noise (for the slices of a stack).
    Slice scan(std::uint64_t seedOffset = 0) const;
};

// Writes the slices as a CT series of size × size pixels (16-bit, intercept
// −1024, `thickness` mm apart) into `folder`, one file per slice; false when a
// file cannot be written.
bool writeCTSeries(const QString &folder, const std::vector<std::vector<float>> &slices, std::int64_t size,
                   float spacing, float thickness);

// How a corrected slice of two rods compares with the truth, against the
// uncorrected slice. The rods are the two largest connected groups of pixels
// above 2100 HU in the uncorrected slice, the body where the truth is above
// −500 HU; pixels within 3 pixels or 5 mm of a rod are left out (the metal's
// own blur, which no correction may touch). The band is the strip between the
// rods, as wide as a rod; the streak region is every pixel within 50 mm of a
// rod, and the band; away is the rest of the body.
struct RodQuality {
    double bandBefore = 0; // mean error (HU) in the band
    double bandAfter = 0;
    double streakBefore = 0; // root mean square error (HU) in the streak region
    double streakAfter = 0;
    double awayBefore = 0; // root mean square error (HU) away from the rods
    double awayAfter = 0;
    std::int64_t bandPixels = 0;
    std::int64_t streakPixels = 0;
    std::int64_t awayPixels = 0;
};

// Nothing when the uncorrected slice does not show two rods.
std::optional<RodQuality> rodQuality(const float *truth, const float *before, const float *after, std::int64_t width,
                                     std::int64_t height, float spacingX, float spacingY);

} // namespace martest
