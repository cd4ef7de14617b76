#pragma once

// Corrects metal artifacts in the axial slices of a CT volume, one slice at a
// time, on the CPU: the slice is projected again, the metal trace bridged in
// two passes (the second against a tissue prior from the first) and the
// change of the views reconstructed by filtered back-projection, so that the
// correction reaches every pixel whose rays met metal; a frequency split
// keeps the slice's own fine detail at tissue edges, and total-variation
// iterations smooth the result around the metal. The corrected values are
// merged into the slice at body pixels that are not metal and finished for
// display by the slice's MARBodyMask.
//
// The stages of one slice run in a fixed order over buffers the pipeline
// keeps from run to run. Each stage splits its views or rows over the
// pipeline's threads, and every output value is written by one thread from
// inputs in a fixed order, so the corrected slices are the same for every
// thread count and machine.

#include "base/Vec2.h"
#include "mar/MARBodyMask.h"

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QThreadPool;

// The slice geometry every stage reads.
struct MARGeometry {
    // width (pixels per row), height (rows), detector bins, views
    std::array<std::uint32_t, 4> dimensions{};
    // pixel spacing x and y (mm), bin spacing d = min of the two, d / 2
    std::array<float, 4> sampling{};

    bool operator==(const MARGeometry &) const = default;
};

// The corrected slices of one run, by slice index along the volume's third
// axis; each holds width × height HU values, row by row.
struct MARSlices {
    std::map<std::int64_t, std::vector<float>> corrected;
};

class MARSlicePipeline final
{
public:
    static constexpr int views = 360;          // every 0.5° over 180°
    static constexpr int extraBins = 5;
    static constexpr int detectorLimit = 32760; // bins
    static constexpr int tvIterations = 20;
    static constexpr double progressLimit = 0.92;

    // The user's messages of a failed run.
    static constexpr const char *invalidIndexMessage = "Invalid CT metal slice index.";
    static constexpr const char *geometryMessage = "The CT slice geometry exceeds the MAR detector range.";
    static constexpr const char *memoryMessage = "Insufficient Metal memory for the CT slice.";
    static constexpr const char *invalidValueMessage = "The corrected slice contains an invalid HU value.";
    static constexpr const char *dimensionsMessage = "Invalid CT dimensions.";

    // The sizes of one run, derived from the slice geometry.
    struct Layout {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t bins = 0;
        std::int64_t fftSize = 0; // smallest power of two ≥ 2 × bins
        std::int64_t bits = 0;    // log2(fftSize)
        MARGeometry geometry;

        bool operator==(const Layout &) const = default;
    };

    // The geometry of width × height pixels of the given spacing; throws
    // ImportError ("The CT slice geometry exceeds the MAR detector range.")
    // when the spacing or size is not positive or the detector would need
    // 32760 bins or more.
    static Layout layout(std::int64_t width, std::int64_t height, float spacingX, float spacingY);

    struct FFTPlans;

    // The buffers of one run, allocated once and reused for every slice (and
    // by the next run of the same layout). P = width × height.
    struct Slice {
        Slice();
        ~Slice();
        Slice(Slice &&) noexcept;
        Slice &operator=(Slice &&) noexcept;

        Layout layout;
        std::vector<float> hu;                         // P: masked slice
        std::vector<float> projectionHU;               // P: slice with metal replaced by tissue
        std::vector<std::uint8_t> mask;                // P: implant
        // P: μ to project, metal trace, μ of the prior, its tissue (0 air, 1 soft, 2 bone)
        std::vector<std::array<float, 4>> attenuation;
        std::vector<std::array<float, 4>> rows;        // radon: attenuation with a zero sample at both row ends
        std::vector<std::array<float, 4>> columns;     // radon: the same, transposed
        std::vector<std::array<float, 4>> sino;        // bins × views, the projections of attenuation
        std::vector<std::complex<float>> forward;      // fftSize × views: repaired views, then their spectra
        std::vector<std::complex<float>> inverse;      // fftSize × views: filtered spectra, then filtered views
        std::vector<float> filtered;                   // bins × views: the filtered views, real parts
        std::vector<float> delta;                      // P: reconstructed change (HU)
        std::vector<std::array<float, 4>> gaussian;    // P: horizontal passes: change, weight, metal near, tissue edges
        std::vector<float> target;                     // P: frequency-split image
        std::vector<float> solution;                   // P: total-variation solution (HU)
        std::vector<std::array<float, 2>> moments;     // height: metal pixels and their column sum per row
        std::vector<std::array<float, 2>> center;      // 1: centre of the metal (column, row)
        std::vector<std::array<float, 4>> metric;      // P: total-variation weight
        std::vector<std::array<float, 2>> multiplier;  // P: right and down links (1 or 0)
        std::vector<std::array<float, 2>> flux;        // P: dual variable
        std::vector<float> ramp;                       // fftSize: Shepp–Logan filter response
        std::vector<std::array<float, 2>> angles;      // views: cosine, sine
        std::unique_ptr<FFTPlans> plans;
    };

    // A listed slice waiting for the protection of the slice corrected after it.
    struct PendingSlice {
        std::int64_t index = 0;
        std::vector<float> protection;             // its own screw display protection
        std::vector<std::uint8_t> rodNeighborhood;
        std::vector<float> previous;               // of the adjacent slice before it, or empty
    };

    // What one run corrects: depth slices of width × height values, read one
    // slice at a time so that a run never holds on to the whole volume.
    struct Input {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t depth = 0;
        Vec2 spacing;
        std::optional<std::vector<std::int64_t>> metalSliceIndices;
        // The number of values behind readSlice.
        std::int64_t count = 0;
        // Copies the width × height values of slice z (0 ≤ z < depth) into
        // out; throws Cancelled when the values are gone.
        std::function<void(std::int64_t z, float *out)> readSlice;

        // An input over values that outlive the run.
        static Input over(const float *voxels, std::int64_t count, std::int64_t width, std::int64_t height,
                          std::int64_t depth, Vec2 spacing,
                          std::optional<std::vector<std::int64_t>> metalSliceIndices);
    };

    using Progress = std::function<void(double)>;
    using PipelineSlot = std::unique_ptr<MARSlicePipeline>;

    // threads ≤ 0 means one per processor.
    explicit MARSlicePipeline(int threads);
    ~MARSlicePipeline();
    MARSlicePipeline(const MARSlicePipeline &) = delete;
    MARSlicePipeline &operator=(const MARSlicePipeline &) = delete;

    int threadCount() const { return threads_; }

    // Corrects the listed metal slices (duplicates removed, ascending), or,
    // without a list, every slice whose largest value is above
    // MARBodyMask::minimumMetalHU. The pipeline in `slot` is made with
    // `threads` on the first slice that reaches it and kept there. Reports
    // (slices handled × 0.92 ÷ slices listed) after each listed slice. Throws
    // ImportError with the user's message, or Cancelled once `stop` is
    // requested; returns nothing partial. Slices without a mask are absent.
    static MARSlices correct(const Input &input, PipelineSlot &slot, int threads, const Progress &progress,
                             std::stop_token stop);

    // Throws ImportError ("Invalid CT dimensions.") unless the input holds
    // width × height × depth values, each positive, and can read them.
    static void checkDimensions(const Input &input);

    // Raises the pending slice's protection where an adjacent corrected slice
    // (its `previous`, or `next`) protects more, pulling its corrected values
    // back toward the uncorrected ones. Empty arrays count as absent.
    static void propagateProtection(const PendingSlice &pending, const std::vector<float> &next,
                                    const float *uncorrected, MARSlices &slices);

    // The buffers for a run of this layout; throws ImportError ("Insufficient
    // Metal memory for the CT slice.") when they cannot be allocated.
    static Slice allocate(const Layout &layout);

    // The buffers of a run of this layout: those of the last run when its
    // layout was the same (making them costs more than correcting a slice,
    // and a study's slices share one layout), else new ones, which replace
    // them. Throws like allocate.
    Slice &buffersFor(const Layout &layout);

    // Loads one slice's inputs and runs every stage; `solution` then holds
    // the corrected slice. Checks `stop` between stages.
    void run(Slice &slice, const MARBodyMask &mask, const float *values, const std::stop_token &stop);

    // --- The stages, in the order one slice runs them ---------------------
    // Pass 1 uses seedProjection, pass 2 tissuePrior; each then runs radon
    // to backproject (filteredBackProjection runs those five).
    void seedProjection(Slice &slice);
    void tissuePrior(Slice &slice);
    // Which bins radon projects: every bin of every view, or only those the
    // repair of the metal trace reads (the trace with one bin on either side
    // of each run of it; the trace lane keeps its value everywhere, the
    // other bins are 0).
    enum class Coverage { whole, trace };
    void radon(Slice &slice, Coverage coverage = Coverage::whole);
    // change: write the bridged values minus the projections (what the
    // correction reconstructs), else the bridged values themselves.
    void repairTrace(Slice &slice, bool firstPass, bool change);
    void fftStage(Slice &slice, std::vector<std::complex<float>> &buffer, bool inverse);
    void sheppLogan(Slice &slice);
    void backproject(Slice &slice);
    void filteredBackProjection(Slice &slice, bool firstPass, const std::stop_token &stop);
    void gaussianX(Slice &slice);
    void frequencySplit(Slice &slice);
    void maskMoments(Slice &slice);
    void maskCenter(Slice &slice);
    void tvMetric(Slice &slice);
    void tvSolve(Slice &slice, int phase);
    void tvShrink(Slice &slice);

    // Linear attenuation (per mm) of a HU value, never negative.
    static float attenuationOf(float hu);
    // 1000 × μ / μ_water, what backproject writes: HU + 1000 when whole views
    // are reconstructed, the change in HU when changes of views are.
    static float scaledAttenuation(float attenuation);

private:
    // Runs body(begin, end) over chunks of 0 … count − 1 on the threads.
    void parallel(std::int64_t count, const std::function<void(std::int64_t, std::int64_t)> &body);

    int threads_;
    std::unique_ptr<QThreadPool> pool_;
    std::unique_ptr<Slice> buffers_;
};
