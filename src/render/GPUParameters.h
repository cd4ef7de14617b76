#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

struct Camera;
struct PaneIntensity;
struct PaneRenderState;
struct StationConfiguration;
struct Volume;

// The shader inputs of one pane: which volumes are shown and how they map to
// texture space, the view plane, windows, colour map, slab, fusion weight and
// sampling steps. The GL engine uploads the block byte for byte as a std140
// uniform block, so the layout below is an interface with the shader source:
// every field is 16-byte aligned and follows the previous one without a gap.
// The same block is the identity of a CPU projection: equal blocks draw the
// same picture.
struct GPUParameters {
    using Matrix = std::array<float, 16>; // four columns of four floats
    using Lanes = std::array<float, 4>;

    Matrix anatomy{};   // world-to-texture of the anatomical volume; identity without one
    Matrix activity{};  // world-to-texture of the emission volume; identity without one
    Lanes center{};     // camera centre, w = 1
    Lanes right{};      // camera right × view width × scale (spans the whole view), w = 0
    Lanes down{};       // camera down × view height × scale, w = 0
    Lanes ray{};        // camera normal, w = 0
    Lanes display{};    // CT width, CT level, emission lower, emission upper (stored units)
    Lanes flags{};      // anatomy on, emission on, projection, palette row (0 … 27)
    Lanes slab{};       // thickness, anatomy step, inverse background, slab mode code
    Lanes blend{};      // fusion weight, anatomy inverted, emission step, count of anatomy depths
    Lanes rendering{};  // ADC colour map, 0, ultra-high precision, 0

    // The block of one pane. Switch lanes are exactly 1 or 0. Cannot fail.
    static GPUParameters make(const PaneRenderState &state, const Camera &camera,
                              const StationConfiguration &configuration);

    // The `display` lanes: the pane's CT window, and its emission window
    // turned from the display unit (SUV under the configured normalisation)
    // back into the emission volume's stored unit. Without an emission volume
    // the emission window passes unscaled. The pane canvas patches this lane
    // alone when only the intensity changes.
    static Lanes displayOf(const Volume *emission, const PaneIntensity &intensity,
                           const StationConfiguration &configuration);

    // Lane by lane as floats: a NaN lane makes a block unequal even to itself,
    // and −0 equals 0.
    friend bool operator==(const GPUParameters &a, const GPUParameters &b);
};

static_assert(std::is_standard_layout_v<GPUParameters> && std::is_trivially_copyable_v<GPUParameters>);
static_assert(sizeof(GPUParameters) == 272);
static_assert(offsetof(GPUParameters, anatomy) == 0);
static_assert(offsetof(GPUParameters, activity) == 64);
static_assert(offsetof(GPUParameters, center) == 128);
static_assert(offsetof(GPUParameters, right) == 144);
static_assert(offsetof(GPUParameters, down) == 160);
static_assert(offsetof(GPUParameters, ray) == 176);
static_assert(offsetof(GPUParameters, display) == 192);
static_assert(offsetof(GPUParameters, flags) == 208);
static_assert(offsetof(GPUParameters, slab) == 224);
static_assert(offsetof(GPUParameters, blend) == 240);
static_assert(offsetof(GPUParameters, rendering) == 256);
