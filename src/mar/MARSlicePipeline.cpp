// The mathematics of the slice correction.
//
// Coordinates: pixel (column c, row r) lies at x = (c − (width − 1)/2)·spacing.x,
// y = (r − (height − 1)/2)·spacing.y millimetres from the slice centre. View k
// looks along the direction (−sin θ, cos θ) with θ = k·π/360; detector bin j
// measures the line x·cos θ + y·sin θ = t with t = (j − (bins − 1)/2)·d.
//
// Why it works: the scanner's rays through metal were inconsistent (hardened,
// starved of photons), and filtered back-projection spread that along them as
// streaks. Projecting the slice f again, R f, shows the inconsistency on the
// metal trace T (the rays meeting the implant or the two pixels around it);
// off T, R f agrees with what the scanner measured. So the correction bridges
// R f across T and reconstructs only the change of the views:
//     δ = FBP(Δ),  Δ = B(R f) − R f on T, 0 off T,
// which carries no error of projecting and reconstructing the whole slice.
// Every ray of T runs through the whole body, so δ reaches every pixel whose
// rays met metal, however far from it; no distance limits the correction.
//
// Per slice:
//  1. f₀: μ = μ_water·(1 + HU/1000), never negative, of the slice with its
//     metal replaced by the surrounding tissue.
//  2. Joseph projection: each ray is sampled once per row (or per column when
//     it runs closer to horizontal) with linear interpolation between the two
//     nearest pixels, times the path length of one step. Only the bins the
//     bridging reads are projected: T, and the bin on either side of each run.
//  3. First pass: B is linear interpolation across each run of T between the
//     bins on either side; δ₁ = FBP(B(R f₀) − R f₀).
//  4. Second pass, against a tissue prior p: f₀ + δ₁ classed as air (below
//     −400 HU: −1000), soft tissue (below 350 HU: 0) or bone (kept). The
//     difference to the prior's projections is bridged and they are added
//     back, B(R f₀) = R p + L(R f₀ − R p), so bridged rays keep the prior's
//     structure (bone, the body's outline); δ = FBP(B(R f₀) − R f₀).
//  5. FBP: the Shepp–Logan kernel h(n) = −2 / (π² d² (4n² − 1)), applied as
//     the spectrum of the sampled kernel (no bias at zero frequency), then
//     pixel-driven back-projection with linear interpolation between bins,
//     times π/360.
//  6. Frequency split: target = f + δ − k·(δ − G∗δ), G a Gaussian of 1 mm
//     (at least a pixel). The whole change applies everywhere, except near
//     the prior's tissue edges (k rises to 1 within about a width of G of a
//     class boundary), where the bridged rays lose fine detail and the slice
//     keeps its own high frequencies; right at the metal (a 4 mm
//     neighbourhood at least 1/8 metal) k is 0 again, for the streaks are
//     sharpest there.
//  7. Twenty projected-gradient steps on the dual of weighted total variation,
//     u = f + div q with |q| ≤ λ, λ falling with the distance from the centre
//     of the metal (iterated where λ is above 0.001 HU); metal pixels are held
//     and not linked to their neighbours.

#include "mar/MARSlicePipeline.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "mar/MARWorker.h"

#include <kiss_fft.h>

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <numbers>

namespace {

constexpr float waterAttenuation = 0.0192f; // per mm, about 70 keV
constexpr float airHU = -1000.0f;

// Tissue prior of the second pass.
constexpr float priorAirBelow = -400.0f;
constexpr float priorBoneFrom = 350.0f;

// Pixels this close to an implant pixel count as metal for the trace: the
// reconstruction spreads metal over its neighbours, and rays grazing that
// bloom would carry it into the bridged values.
constexpr std::int64_t traceMargin = 2;        // pixels
constexpr std::int64_t traceMarginSquared = 5; // a round disc of radius 2

// Frequency split. The change's high frequencies (what a 1 mm Gaussian
// removes) are left out where the Gaussian of the prior's tissue edges
// reaches 1/4, and kept whole again where the metal fraction of a 4 mm
// neighbourhood reaches 1/8.
constexpr float splitSigma = 1.0f;     // mm
constexpr float nearMetalSigma = 4.0f; // mm
constexpr float nearMetalGain = 8.0f;
constexpr float edgeGain = 4.0f;
constexpr float maximumSigmaPixels = 16.0f;

// Total variation: the weight λ (HU) at the centre of the metal, falling as a
// Gaussian of the distance from it.
constexpr float tvWeight = 10.0f;
constexpr float tvSigma = 10.0f; // mm
constexpr float tvStep = 0.2f;   // below 1/4, the bound for the dual step
constexpr float tvNegligible = 0.001f; // HU: where λ falls below this, the iterations stop

bool nearImplant(const std::vector<std::uint8_t> &mask, std::int64_t width, std::int64_t height, std::int64_t i)
{
    const std::int64_t column = i % width;
    const std::int64_t row = i / width;
    for (std::int64_t r = std::max<std::int64_t>(0, row - traceMargin); r <= std::min(row + traceMargin, height - 1); ++r)
        for (std::int64_t c = std::max<std::int64_t>(0, column - traceMargin);
             c <= std::min(column + traceMargin, width - 1); ++c)
            if ((r - row) * (r - row) + (c - column) * (c - column) <= traceMarginSquared &&
                mask[std::size_t(r * width + c)])
                return true;
    return false;
}

float sanitized(float hu)
{
    return std::isfinite(hu) ? hu : airHU;
}

struct GaussianKernel {
    std::vector<float> weights; // offsets −radius … radius
    std::int64_t radius = 0;
};

// A Gaussian of at least one pixel: a narrower one would separate no
// frequencies the slice holds.
GaussianKernel gaussianKernel(float sigmaMillimetres, float spacing)
{
    const float sigma = std::min(std::max(sigmaMillimetres / spacing, 1.0f), maximumSigmaPixels);
    GaussianKernel kernel;
    kernel.radius = std::int64_t(std::ceil(3.0f * sigma));
    float sum = 0;
    for (std::int64_t o = -kernel.radius; o <= kernel.radius; ++o) {
        const float w = std::exp(-float(o * o) / (2.0f * sigma * sigma));
        kernel.weights.push_back(w);
        sum += w;
    }
    for (float &w : kernel.weights)
        w /= sum;
    return kernel;
}

} // namespace

// The two KissFFT plans of a run, shared read-only by the threads.
struct MARSlicePipeline::FFTPlans {
    kiss_fft_cfg forward = nullptr;
    kiss_fft_cfg inverse = nullptr;
    ~FFTPlans()
    {
        kiss_fft_free(forward);
        kiss_fft_free(inverse);
    }
};

MARSlicePipeline::Slice::Slice() = default;
MARSlicePipeline::Slice::~Slice() = default;
MARSlicePipeline::Slice::Slice(Slice &&) noexcept = default;
MARSlicePipeline::Slice &MARSlicePipeline::Slice::operator=(Slice &&) noexcept = default;

MARSlicePipeline::Slice &MARSlicePipeline::buffersFor(const Layout &layout)
{
    if (!buffers_ || !(buffers_->layout == layout)) {
        buffers_.reset(); // the old buffers go before the new ones are made
        buffers_ = std::make_unique<Slice>(allocate(layout));
    }
    return *buffers_;
}

MARSlicePipeline::MARSlicePipeline(int threads)
    : threads_(threads > 0 ? threads : std::max(1, QThread::idealThreadCount())),
      pool_(std::make_unique<QThreadPool>())
{
    pool_->setMaxThreadCount(std::max(1, threads_ - 1));
}

MARSlicePipeline::~MARSlicePipeline() = default;

void MARSlicePipeline::parallel(std::int64_t count, const std::function<void(std::int64_t, std::int64_t)> &body)
{
    if (count <= 0)
        return;
    const std::int64_t chunks = std::min<std::int64_t>(count, std::int64_t(threads_) * 4);
    if (threads_ == 1 || chunks == 1) {
        body(0, count);
        return;
    }
    std::atomic<std::int64_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            for (std::int64_t chunk = next++; chunk < chunks; chunk = next++)
                body(count * chunk / chunks, count * (chunk + 1) / chunks);
        } catch (...) {
            const std::lock_guard<std::mutex> guard(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    QSemaphore finished;
    const int helpers = int(std::min<std::int64_t>(threads_ - 1, chunks - 1));
    for (int i = 0; i < helpers; ++i)
        pool_->start([&] {
            work();
            finished.release();
        });
    work();
    finished.acquire(helpers);
    if (failure)
        std::rethrow_exception(failure);
}

float MARSlicePipeline::attenuationOf(float hu)
{
    if (!std::isfinite(hu))
        return 0.0f;
    return std::max(waterAttenuation * (1.0f + hu / 1000.0f), 0.0f);
}

float MARSlicePipeline::scaledAttenuation(float attenuation)
{
    return 1000.0f * attenuation / waterAttenuation;
}

MARSlicePipeline::Layout MARSlicePipeline::layout(std::int64_t width, std::int64_t height, float spacingX,
                                                  float spacingY)
{
    if (width <= 0 || height <= 0 || !(spacingX > 0) || !(spacingY > 0))
        throw ImportError(QString::fromUtf8(MARSlicePipeline::geometryMessage));
    const double d = std::min(double(spacingX), double(spacingY));
    const double diagonal = std::hypot(double(width + 2) * double(spacingX), double(height + 2) * double(spacingY));
    if (!std::isfinite(diagonal) || !(d > 0) || !(diagonal / d < detectorLimit))
        throw ImportError(QString::fromUtf8(MARSlicePipeline::geometryMessage));
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.bins = std::int64_t(std::ceil(diagonal / d)) + extraBins;
    layout.fftSize = 1;
    while (layout.fftSize < 2 * layout.bins) {
        layout.fftSize *= 2;
        ++layout.bits;
    }
    layout.geometry.dimensions = {std::uint32_t(width), std::uint32_t(height), std::uint32_t(layout.bins),
                                  std::uint32_t(views)};
    layout.geometry.sampling = {spacingX, spacingY, float(d), float(d) / 2.0f};
    return layout;
}

namespace {

// The Shepp–Logan kernel sampled at the bin spacing, wrapped around the
// transform length, and its spectrum (real: the kernel is even).
std::vector<float> sheppLoganResponse(const MARSlicePipeline::Layout &layout, kiss_fft_cfg forward)
{
    const std::int64_t n = layout.fftSize;
    const double d = double(layout.geometry.sampling[2]);
    std::vector<kiss_fft_cpx> kernel(static_cast<std::size_t>(n));
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const double offset = double(i < n / 2 ? i : i - n);
        // d × h(n): the convolution sum approximates the integral over t.
        const double value = -2.0 / (std::numbers::pi * std::numbers::pi * d * (4.0 * offset * offset - 1.0));
        kernel[std::size_t(i)] = {float(value), 0.0f};
    }
    kiss_fft(forward, kernel.data(), spectrum.data());
    std::vector<float> response(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        response[std::size_t(i)] = spectrum[std::size_t(i)].r;
    return response;
}

} // namespace

MARSlicePipeline::Slice MARSlicePipeline::allocate(const Layout &layout)
{
    Slice slice;
    slice.layout = layout;
    try {
        const auto pixels = std::size_t(layout.width * layout.height);
        const auto samples = std::size_t(layout.bins * views);
        const auto spectra = std::size_t(layout.fftSize * views);
        slice.hu.resize(pixels);
        slice.projectionHU.resize(pixels);
        slice.mask.resize(pixels);
        slice.attenuation.resize(pixels);
        slice.rows.resize(std::size_t((layout.width + 2) * layout.height));
        slice.columns.resize(std::size_t((layout.height + 2) * layout.width));
        slice.sino.resize(samples);
        slice.forward.resize(spectra);
        slice.inverse.resize(spectra);
        slice.filtered.resize(samples);
        slice.delta.resize(pixels);
        slice.gaussian.resize(pixels);
        slice.target.resize(pixels);
        slice.solution.resize(pixels);
        slice.moments.resize(std::size_t(layout.height));
        slice.center.resize(1);
        slice.metric.resize(pixels);
        slice.multiplier.resize(pixels);
        slice.flux.resize(pixels);
        slice.angles.resize(views);
        slice.plans = std::make_unique<FFTPlans>();
        slice.plans->forward = kiss_fft_alloc(int(layout.fftSize), 0, nullptr, nullptr);
        slice.plans->inverse = kiss_fft_alloc(int(layout.fftSize), 1, nullptr, nullptr);
        if (!slice.plans->forward || !slice.plans->inverse)
            throw std::bad_alloc();
        slice.ramp = sheppLoganResponse(layout, slice.plans->forward);
    } catch (const std::bad_alloc &) {
        throw ImportError(QString::fromUtf8(MARSlicePipeline::memoryMessage));
    } catch (const std::length_error &) {
        throw ImportError(QString::fromUtf8(MARSlicePipeline::memoryMessage));
    }
    for (int k = 0; k < views; ++k) {
        const double theta = double(k) * std::numbers::pi / double(views);
        slice.angles[std::size_t(k)] = {float(std::cos(theta)), float(std::sin(theta))};
    }
    return slice;
}

// --- Stages ----------------------------------------------------------------

void MARSlicePipeline::seedProjection(Slice &slice)
{
    parallel(std::int64_t(slice.attenuation.size()), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            const float hu = slice.projectionHU[std::size_t(i)];
            const bool metal = nearImplant(slice.mask, slice.layout.width, slice.layout.height, i);
            slice.attenuation[std::size_t(i)] = {attenuationOf(hu), metal ? 1.0f : 0.0f, 0.0f, 0.0f};
        }
    });
}

void MARSlicePipeline::tissuePrior(Slice &slice)
{
    parallel(std::int64_t(slice.attenuation.size()), [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            const float first = slice.projectionHU[std::size_t(i)] + slice.delta[std::size_t(i)];
            const float tissue = first < priorAirBelow ? 0.0f : first < priorBoneFrom ? 1.0f : 2.0f;
            const float prior = tissue == 0.0f ? airHU : tissue == 1.0f ? 0.0f : first;
            const float hu = slice.projectionHU[std::size_t(i)];
            const bool metal = nearImplant(slice.mask, slice.layout.width, slice.layout.height, i);
            slice.attenuation[std::size_t(i)] = {attenuationOf(hu), metal ? 1.0f : 0.0f, attenuationOf(prior), tissue};
        }
    });
}

namespace {

using Float4 = std::array<float, 4>;

// The four channels as one SIMD value (GCC and Clang vector extension): the
// projector's inner loop is one multiply-add of four lanes per tap.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes load(const Float4 &value)
{
    Lanes lanes;
    std::memcpy(&lanes, value.data(), sizeof lanes);
    return lanes;
}

inline void store(Float4 &target, Lanes lanes)
{
    std::memcpy(target.data(), &lanes, sizeof lanes);
}

// One view of the Joseph projector over an image stored slow axis by slow
// axis, each line with a zero sample at both ends (so that the two taps of a
// position in −1 … fast − 1 are always inside). Bin j samples line i at
// position base + j × binStep + i × slope along the fast axis; each bin's sum
// runs over the lines in ascending order.
struct Extent {
    std::int64_t first = 0; // lines
    std::int64_t last = -1;
    std::int64_t low = 0;   // samples along a line
    std::int64_t high = -1;
};

void projectView(const std::vector<Float4> &padded, std::int64_t fast, const Extent &extent, float base,
                 float binStep, float slope, float stepLength, Float4 *out, std::int64_t bins)
{
    std::fill(out, out + bins, Float4{0, 0, 0, 0});
    const auto position = [&](std::int64_t i, std::int64_t j) { return base + float(j) * binStep + float(i) * slope; };
    // Positions whose taps can meet a non-zero sample; always within −1 … fast.
    const float lowest = float(extent.low) - 1.0f;
    const float highest = float(extent.high) + 1.0f;
    const auto inside = [&](float p) { return p > lowest && p < highest; };
    for (std::int64_t i = extent.first; i <= extent.last; ++i) {
        // The bins whose position lies inside: one run, found from the ends.
        const float at0 = position(i, 0);
        float low = 0, high = float(bins - 1);
        if (binStep != 0.0f) {
            float a = (lowest - at0) / binStep;
            float b = (highest - at0) / binStep;
            if (a > b)
                std::swap(a, b);
            low = std::max(low, std::floor(a) - 1.0f);
            high = std::min(high, std::ceil(b) + 1.0f);
        }
        if (!(low <= high))
            continue;
        auto first = std::int64_t(low);
        auto last = std::int64_t(high);
        while (first <= last && !inside(position(i, first)))
            ++first;
        while (last >= first && !inside(position(i, last)))
            --last;
        const Float4 *line = padded.data() + i * (fast + 2) + 1;
        for (std::int64_t j = first; j <= last; ++j) {
            const float p = position(i, j);
            // p ≥ −1, so truncating p + 1 floors it (std::floor is a library
            // call on the baseline instruction set).
            const std::int64_t k = std::int64_t(p + 1.0f) - 1;
            const float f = p - float(k);
            store(out[j], load(out[j]) + (1.0f - f) * load(line[k]) + f * load(line[k + 1]));
        }
    }
    for (std::int64_t j = 0; j < bins; ++j)
        for (float &v : out[j])
            v *= stepLength;
}

// The rows (first … last) and columns (low … high) holding non-zero samples;
// an empty extent when there are none.
Extent nonZeroBox(const std::vector<Float4> &image, std::int64_t width, std::int64_t height, int onlyLane = -1)
{
    Extent box{height, -1, width, -1};
    for (std::int64_t r = 0; r < height; ++r) {
        for (std::int64_t c = 0; c < width; ++c) {
            const Float4 &v = image[std::size_t(r * width + c)];
            const bool set = onlyLane >= 0 ? v[std::size_t(onlyLane)] != 0.0f
                                           : v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f || v[3] != 0.0f;
            if (set) {
                box.first = std::min(box.first, r);
                box.last = std::max(box.last, r);
                box.low = std::min(box.low, c);
                box.high = std::max(box.high, c);
            }
        }
    }
    return box;
}

// Replaces values[left + 1 … right − 1] by the straight line between
// values[left] and values[right]; an end outside the row takes the other
// end's value, and with neither the run becomes 0.
void bridge(std::vector<float> &values, std::int64_t left, std::int64_t right)
{
    const auto size = std::int64_t(values.size());
    for (std::int64_t m = left + 1; m < right; ++m) {
        float value = 0;
        if (left >= 0 && right < size) {
            const float a = values[std::size_t(left)];
            const float b = values[std::size_t(right)];
            value = a + (b - a) * float(m - left) / float(right - left);
        } else if (left >= 0) {
            value = values[std::size_t(left)];
        } else if (right < size) {
            value = values[std::size_t(right)];
        }
        values[std::size_t(m)] = value;
    }
}

// The pixel and bin spacings and the centres of the slice and the detector:
// the projection and the back-projection must place rays alike.
struct Centres {
    float sx = 0; // pixel spacing along x
    float sy = 0; // pixel spacing along y
    float d = 0;  // bin spacing
    float cx = 0; // centre column
    float cy = 0; // centre row
    float binCentre = 0;
};

Centres centresOf(const MARSlicePipeline::Layout &l)
{
    return {l.geometry.sampling[0], l.geometry.sampling[1], l.geometry.sampling[2], float(l.width - 1) / 2.0f,
            float(l.height - 1) / 2.0f, float(l.bins - 1) / 2.0f};
}

} // namespace

void MARSlicePipeline::radon(Slice &slice, Coverage coverage)
{
    const Layout &l = slice.layout;
    const Centres g = centresOf(l);
    // Rays closer to vertical step row by row through `rows`, the others
    // column by column through the transposed `columns`, so that the bins of
    // one step read neighbouring samples.
    parallel(l.height, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            Float4 *line = slice.rows.data() + r * (l.width + 2);
            line[0] = line[l.width + 1] = Float4{0, 0, 0, 0};
            std::copy_n(slice.attenuation.data() + r * l.width, l.width, line + 1);
        }
    });
    parallel(l.width, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t c = begin; c < end; ++c) {
            Float4 *line = slice.columns.data() + c * (l.height + 2);
            line[0] = line[l.height + 1] = Float4{0, 0, 0, 0};
            for (std::int64_t r = 0; r < l.height; ++r)
                line[r + 1] = slice.attenuation[std::size_t(r * l.width + c)];
        }
    });
    // Rays are only followed through the box of non-zero samples (air
    // projects to nothing).
    const Extent box = nonZeroBox(slice.attenuation, l.width, l.height);
    const Extent metal = coverage == Coverage::trace ? nonZeroBox(slice.attenuation, l.width, l.height, 1) : box;
    parallel(views, [&](std::int64_t begin, std::int64_t end) {
        std::vector<float> trace(std::size_t(l.bins));
        for (std::int64_t k = begin; k < end; ++k) {
            const float c = slice.angles[std::size_t(k)][0];
            const float s = slice.angles[std::size_t(k)][1];
            Float4 *out = slice.sino.data() + k * l.bins;
            const float t0 = -g.binCentre * g.d;
            // Bins first … last of the view, through the lines and samples of `extent`.
            const auto project = [&](const Extent &extent, std::int64_t first, std::int64_t last) {
                if (std::fabs(c) >= std::fabs(s)) {
                    // On row r the ray meets column (t − y·sin θ) / (cos θ · spacing.x) + cx.
                    const float step = g.d / (c * g.sx);
                    projectView(slice.rows, l.width, extent,
                                (t0 + g.cy * g.sy * s) / (c * g.sx) + g.cx + float(first) * step, step,
                                -(g.sy * s) / (c * g.sx), g.sy / std::fabs(c), out + first, last - first + 1);
                } else {
                    const Extent transposed{extent.low, extent.high, extent.first, extent.last};
                    const float step = g.d / (s * g.sy);
                    projectView(slice.columns, l.height, transposed,
                                (t0 + g.cx * g.sx * c) / (s * g.sy) + g.cy + float(first) * step, step,
                                -(g.sx * c) / (s * g.sy), g.sx / std::fabs(s), out + first, last - first + 1);
                }
            };
            if (coverage == Coverage::whole) {
                project(box, 0, l.bins - 1);
                continue;
            }
            // The trace from the lines holding metal alone, then every lane
            // at the bins the repair reads: the trace and the bin on either
            // side of each run of it. The other bins stay 0.
            project(metal, 0, l.bins - 1);
            for (std::int64_t j = 0; j < l.bins; ++j)
                trace[std::size_t(j)] = out[j][1];
            std::fill(out, out + l.bins, Float4{0, 0, 0, 0});
            for (std::int64_t j = 0; j < l.bins;) {
                if (!(trace[std::size_t(j)] > 0.0f)) {
                    ++j;
                    continue;
                }
                const std::int64_t first = j;
                while (j < l.bins && trace[std::size_t(j)] > 0.0f)
                    ++j;
                project(box, std::max<std::int64_t>(first - 1, 0), std::min(j, l.bins - 1));
            }
            for (std::int64_t j = 0; j < l.bins; ++j)
                out[j][1] = trace[std::size_t(j)];
        }
    });
}

void MARSlicePipeline::repairTrace(Slice &slice, bool firstPass, bool change)
{
    const Layout &l = slice.layout;
    parallel(views, [&](std::int64_t begin, std::int64_t end) {
        std::vector<float> residual(std::size_t(l.bins));
        for (std::int64_t k = begin; k < end; ++k) {
            const Float4 *sino = slice.sino.data() + k * l.bins;
            // The first pass bridges the projections themselves, the second
            // their difference to the projections of the tissue prior.
            for (std::int64_t j = 0; j < l.bins; ++j)
                residual[std::size_t(j)] = firstPass ? sino[j][0] : sino[j][0] - sino[j][2];
            const auto inTrace = [&](std::int64_t j) { return sino[j][1] > 0.0f; };
            for (std::int64_t j = 0; j < l.bins;) {
                if (!inTrace(j)) {
                    ++j;
                    continue;
                }
                const std::int64_t first = j;
                while (j < l.bins && inTrace(j))
                    ++j;
                bridge(residual, first - 1, j);
            }
            std::complex<float> *out = slice.forward.data() + k * l.fftSize;
            for (std::int64_t j = 0; j < l.bins; ++j) {
                float value = change ? 0.0f : sino[j][0];
                if (inTrace(j)) {
                    const float bridged = firstPass ? residual[std::size_t(j)] : residual[std::size_t(j)] + sino[j][2];
                    value = change ? bridged - sino[j][0] : bridged;
                }
                out[j] = {value, 0.0f};
            }
            std::fill(out + l.bins, out + l.fftSize, std::complex<float>{});
        }
    });
}

void MARSlicePipeline::fftStage(Slice &slice, std::vector<std::complex<float>> &buffer, bool inverse)
{
    const std::int64_t n = slice.layout.fftSize;
    const kiss_fft_cfg plan = inverse ? slice.plans->inverse : slice.plans->forward;
    parallel(views, [&](std::int64_t begin, std::int64_t end) {
        // Out of place: KissFFT allocates a buffer for every in-place call.
        std::vector<kiss_fft_cpx> in(static_cast<std::size_t>(n));
        std::vector<kiss_fft_cpx> out(static_cast<std::size_t>(n));
        for (std::int64_t k = begin; k < end; ++k) {
            std::complex<float> *view = buffer.data() + k * n;
            for (std::int64_t i = 0; i < n; ++i)
                in[std::size_t(i)] = {view[i].real(), view[i].imag()};
            kiss_fft(plan, in.data(), out.data());
            for (std::int64_t i = 0; i < n; ++i)
                view[i] = {out[std::size_t(i)].r, out[std::size_t(i)].i};
        }
    });
}

void MARSlicePipeline::sheppLogan(Slice &slice)
{
    const std::int64_t n = slice.layout.fftSize;
    parallel(views, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k)
            for (std::int64_t i = 0; i < n; ++i)
                slice.inverse[std::size_t(k * n + i)] = slice.forward[std::size_t(k * n + i)] * slice.ramp[std::size_t(i)];
    });
}

void MARSlicePipeline::backproject(Slice &slice)
{
    const Layout &l = slice.layout;
    const Centres g = centresOf(l);
    // Δθ, and the inverse transform's missing 1 / fftSize.
    const float scale = float(std::numbers::pi / double(views) / double(l.fftSize));
    // Only the box of the projected object, widened by the reach of the
    // frequency split, is ever read back: air outside it stays 0.
    const Extent object = nonZeroBox(slice.attenuation, l.width, l.height);
    const std::int64_t marginX = gaussianKernel(splitSigma, g.sx).radius + 1;
    const std::int64_t marginY = gaussianKernel(splitSigma, g.sy).radius + 1;
    const std::int64_t firstRow = std::max<std::int64_t>(object.first - marginY, 0);
    const std::int64_t lastRow = std::min(object.last + marginY, l.height - 1);
    const std::int64_t firstColumn = std::max<std::int64_t>(object.low - marginX, 0);
    const std::int64_t lastColumn = std::min(object.high + marginX, l.width - 1);
    std::fill(slice.delta.begin(), slice.delta.end(), 0.0f);
    if (object.first > object.last)
        return;
    // The real parts of the filtered views, bins only, so that the views
    // read for a run of pixels stay in the cache.
    parallel(views, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t k = begin; k < end; ++k)
            for (std::int64_t j = 0; j < l.bins; ++j)
                slice.filtered[std::size_t(k * l.bins + j)] = slice.inverse[std::size_t(k * l.fftSize + j)].real();
    });
    constexpr std::int64_t run = 64; // pixels of a row summed together, view by view
    parallel(lastRow - firstRow + 1, [&](std::int64_t begin, std::int64_t end) {
        // Per view, the detector position of column 0 of the row and its step
        // per column.
        std::vector<float> starts(views);
        std::vector<float> slopes(views);
        std::array<float, run> sums{};
        for (std::int64_t r = firstRow + begin; r < firstRow + end; ++r) {
            const float y = (float(r) - g.cy) * g.sy;
            for (int k = 0; k < views; ++k) {
                const float c = slice.angles[std::size_t(k)][0];
                const float s = slice.angles[std::size_t(k)][1];
                starts[std::size_t(k)] = (y * s - g.cx * g.sx * c) / g.d + g.binCentre;
                slopes[std::size_t(k)] = g.sx * c / g.d;
            }
            for (std::int64_t from = firstColumn; from <= lastColumn; from += run) {
                const std::int64_t count = std::min(run, lastColumn + 1 - from);
                sums.fill(0.0f);
                // Views in ascending order for every pixel: the same sum on
                // any number of threads.
                for (int k = 0; k < views; ++k) {
                    const float *filtered = slice.filtered.data() + std::int64_t(k) * l.bins;
                    const float start = starts[std::size_t(k)];
                    const float slope = slopes[std::size_t(k)];
                    for (std::int64_t n = 0; n < count; ++n) {
                        const float u = start + float(from + n) * slope;
                        // The detector is wider than the slice: u stays well inside.
                        if (!(u >= 0.0f))
                            continue;
                        const auto j = std::int64_t(u);
                        if (j + 1 >= l.bins)
                            continue;
                        const float f = u - float(j);
                        sums[std::size_t(n)] += (1.0f - f) * filtered[j] + f * filtered[j + 1];
                    }
                }
                for (std::int64_t n = 0; n < count; ++n)
                    slice.delta[std::size_t(r * l.width + from + n)] = scaledAttenuation(sums[std::size_t(n)] * scale);
            }
        }
    });
}

void MARSlicePipeline::filteredBackProjection(Slice &slice, bool firstPass, const std::stop_token &stop)
{
    radon(slice, Coverage::trace);
    throwIfStopped(stop);
    repairTrace(slice, firstPass, true);
    fftStage(slice, slice.forward, false);
    sheppLogan(slice);
    fftStage(slice, slice.inverse, true);
    throwIfStopped(stop);
    backproject(slice);
}

namespace {

// Σ weight × value(p) over the kernel's window around `at` on an axis of
// `count` samples, clipped at its ends, in ascending p; `inside` receives the
// sum of the weights used.
template <typename Value>
float windowSum(const GaussianKernel &kernel, std::int64_t at, std::int64_t count, Value value,
                float *inside = nullptr)
{
    const std::int64_t first = std::max<std::int64_t>(at - kernel.radius, 0);
    const std::int64_t last = std::min(at + kernel.radius, count - 1);
    float sum = 0;
    float weights = 0;
    for (std::int64_t p = first; p <= last; ++p) {
        const float w = kernel.weights[std::size_t(p - at + kernel.radius)];
        weights += w;
        sum += w * value(p);
    }
    if (inside)
        *inside = weights;
    return sum;
}

// For each row, the number of rows holding metal up to and including it.
std::vector<std::int64_t> metalRowsBefore(const MARSlicePipeline::Slice &slice)
{
    const auto &l = slice.layout;
    std::vector<std::int64_t> counts(std::size_t(l.height + 1), 0);
    for (std::int64_t r = 0; r < l.height; ++r) {
        const auto row = slice.mask.begin() + r * l.width;
        counts[std::size_t(r + 1)] = counts[std::size_t(r)] + (std::find(row, row + l.width, 1) != row + l.width ? 1 : 0);
    }
    return counts;
}

} // namespace

void MARSlicePipeline::gaussianX(Slice &slice)
{
    const Layout &l = slice.layout;
    const GaussianKernel split = gaussianKernel(splitSigma, l.geometry.sampling[0]);
    const GaussianKernel near = gaussianKernel(nearMetalSigma, l.geometry.sampling[0]);
    parallel(l.height, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            const float *change = slice.delta.data() + r * l.width;
            const std::uint8_t *metal = slice.mask.data() + r * l.width;
            const bool anyMetal = std::find(metal, metal + l.width, 1) != metal + l.width;
            const auto metalAt = [&](std::int64_t c) { return metal[c] ? 1.0f : 0.0f; };
            const Float4 *tissue = slice.attenuation.data() + r * l.width;
            const auto edgeAt = [&](std::int64_t c) {
                const float t = tissue[c][3];
                const bool edge = (c > 0 && tissue[c - 1][3] != t) || (c + 1 < l.width && tissue[c + 1][3] != t) ||
                                  (r > 0 && tissue[c - l.width][3] != t) ||
                                  (r + 1 < l.height && tissue[c + l.width][3] != t);
                return edge ? 1.0f : 0.0f;
            };
            for (std::int64_t c = 0; c < l.width; ++c) {
                // The change is renormalised at the edges; the metal fractions
                // are not (there is no metal outside the slice).
                float inside = 0;
                const float low = windowSum(split, c, l.width, [&](std::int64_t p) { return change[p]; }, &inside);
                const float nearFraction = anyMetal ? windowSum(near, c, l.width, metalAt) : 0.0f;
                const float edges = windowSum(split, c, l.width, edgeAt);
                slice.gaussian[std::size_t(r * l.width + c)] = {low, inside, nearFraction, edges};
            }
        }
    });
}

void MARSlicePipeline::frequencySplit(Slice &slice)
{
    const Layout &l = slice.layout;
    const GaussianKernel split = gaussianKernel(splitSigma, l.geometry.sampling[1]);
    const GaussianKernel near = gaussianKernel(nearMetalSigma, l.geometry.sampling[1]);
    const std::vector<std::int64_t> metalRows = metalRowsBefore(slice);
    const auto metalWithin = [&](std::int64_t r, std::int64_t radius) {
        return metalRows[std::size_t(std::min(r + radius + 1, l.height))] >
               metalRows[std::size_t(std::max<std::int64_t>(r - radius, 0))];
    };
    parallel(l.height, [&](std::int64_t begin, std::int64_t end) {
        // The vertical passes of one row, summed row after row in ascending
        // order: the low change, its weights, the metal near it, tissue edges.
        std::vector<Float4> sums(std::size_t(l.width));
        const auto accumulate = [&](const GaussianKernel &kernel, std::int64_t r, auto add) {
            const std::int64_t first = std::max<std::int64_t>(r - kernel.radius, 0);
            const std::int64_t last = std::min(r + kernel.radius, l.height - 1);
            for (std::int64_t p = first; p <= last; ++p)
                add(kernel.weights[std::size_t(p - r + kernel.radius)], slice.gaussian.data() + p * l.width);
        };
        for (std::int64_t r = begin; r < end; ++r) {
            std::fill(sums.begin(), sums.end(), Float4{0, 0, 0, 0});
            accumulate(split, r, [&](float w, const Float4 *row) {
                for (std::int64_t c = 0; c < l.width; ++c) {
                    sums[std::size_t(c)][0] += w * row[c][0];
                    sums[std::size_t(c)][1] += w * row[c][1];
                    sums[std::size_t(c)][3] += w * row[c][3];
                }
            });
            if (metalWithin(r, near.radius))
                accumulate(near, r, [&](float w, const Float4 *row) {
                    for (std::int64_t c = 0; c < l.width; ++c)
                        sums[std::size_t(c)][2] += w * row[c][2];
                });
            for (std::int64_t c = 0; c < l.width; ++c) {
                const auto [change, weights, nearFraction, edges] = sums[std::size_t(c)];
                const auto i = std::size_t(r * l.width + c);
                // At the metal: the tissue that replaced it, corrected.
                float value = scaledAttenuation(slice.attenuation[i][0]) - 1000.0f + slice.delta[i];
                if (!slice.mask[i]) {
                    // The whole change, except its high frequencies at tissue
                    // edges away from the metal, where the slice keeps its own.
                    const float low = change / weights;
                    const float whole = std::min(nearFraction * nearMetalGain, 1.0f);
                    const float keep = std::min(edges * edgeGain, 1.0f) * (1.0f - whole);
                    value = slice.hu[i] + slice.delta[i] - keep * (slice.delta[i] - low);
                }
                slice.target[i] = value;
                slice.solution[i] = value;
            }
        }
    });
}

void MARSlicePipeline::maskMoments(Slice &slice)
{
    const Layout &l = slice.layout;
    parallel(l.height, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            float count = 0, columns = 0;
            for (std::int64_t c = 0; c < l.width; ++c) {
                if (slice.mask[std::size_t(r * l.width + c)]) {
                    count += 1.0f;
                    columns += float(c);
                }
            }
            slice.moments[std::size_t(r)] = {count, columns};
        }
    });
}

void MARSlicePipeline::maskCenter(Slice &slice)
{
    const Layout &l = slice.layout;
    double count = 0, columns = 0, rows = 0;
    for (std::int64_t r = 0; r < l.height; ++r) {
        count += double(slice.moments[std::size_t(r)][0]);
        columns += double(slice.moments[std::size_t(r)][1]);
        rows += double(r) * double(slice.moments[std::size_t(r)][0]);
    }
    if (count > 0)
        slice.center[0] = {float(columns / count), float(rows / count)};
    else
        slice.center[0] = {float(l.width - 1) / 2.0f, float(l.height - 1) / 2.0f};
}

namespace {

// The pixels the total-variation iterations work on: the box around the
// centre of the metal beyond which the weight λ is below tvNegligible. Its
// pixels are linked to nothing outside, and outside it the solution is the
// target.
struct Box {
    std::int64_t firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
};

Box tvBox(const MARSlicePipeline::Slice &slice)
{
    const auto &l = slice.layout;
    const auto centre = slice.center[0];
    const float reach = tvSigma * std::sqrt(2.0f * std::log(tvWeight / tvNegligible)); // mm
    const auto clampTo = [](float value, std::int64_t last) {
        return std::int64_t(std::clamp(value, 0.0f, float(last)));
    };
    const float rx = reach / l.geometry.sampling[0];
    const float ry = reach / l.geometry.sampling[1];
    return {clampTo(std::floor(centre[1] - ry), l.height - 1), clampTo(std::ceil(centre[1] + ry), l.height - 1),
            clampTo(std::floor(centre[0] - rx), l.width - 1), clampTo(std::ceil(centre[0] + rx), l.width - 1)};
}

} // namespace

void MARSlicePipeline::tvMetric(Slice &slice)
{
    const Layout &l = slice.layout;
    const float sx = l.geometry.sampling[0];
    const float sy = l.geometry.sampling[1];
    const auto centre = slice.center[0];
    const Box box = tvBox(slice);
    parallel(box.lastRow - box.firstRow + 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = box.firstRow + begin; r < box.firstRow + end; ++r) {
            for (std::int64_t c = box.firstColumn; c <= box.lastColumn; ++c) {
                const auto i = std::size_t(r * l.width + c);
                const float dx = (float(c) - centre[0]) * sx / tvSigma;
                const float dy = (float(r) - centre[1]) * sy / tvSigma;
                const bool free = !slice.mask[i];
                const bool right = free && c < box.lastColumn && !slice.mask[i + 1];
                const bool down = free && r < box.lastRow && !slice.mask[i + std::size_t(l.width)];
                slice.metric[i] = {tvWeight * std::exp(-0.5f * (dx * dx + dy * dy)), 0.0f, 0.0f, 0.0f};
                slice.multiplier[i] = {right ? 1.0f : 0.0f, down ? 1.0f : 0.0f};
                slice.flux[i] = {0.0f, 0.0f};
            }
        }
    });
}

void MARSlicePipeline::tvSolve(Slice &slice, int phase)
{
    // u = f + div q, in two half-steps: the horizontal part, then the vertical.
    const Layout &l = slice.layout;
    const Box box = tvBox(slice);
    parallel(box.lastRow - box.firstRow + 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = box.firstRow + begin; r < box.firstRow + end; ++r) {
            for (std::int64_t c = box.firstColumn; c <= box.lastColumn; ++c) {
                const auto i = std::size_t(r * l.width + c);
                if (slice.mask[i]) {
                    slice.solution[i] = slice.target[i];
                    continue;
                }
                if (phase == 0) {
                    const float before = c > box.firstColumn ? slice.flux[i - 1][0] : 0.0f;
                    slice.solution[i] = slice.target[i] + (slice.flux[i][0] - before);
                } else {
                    const float before = r > box.firstRow ? slice.flux[i - std::size_t(l.width)][1] : 0.0f;
                    slice.solution[i] += slice.flux[i][1] - before;
                }
            }
        }
    });
}

void MARSlicePipeline::tvShrink(Slice &slice)
{
    const Layout &l = slice.layout;
    const Box box = tvBox(slice);
    parallel(box.lastRow - box.firstRow + 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = box.firstRow + begin; r < box.firstRow + end; ++r) {
            for (std::int64_t c = box.firstColumn; c <= box.lastColumn; ++c) {
                const auto i = std::size_t(r * l.width + c);
                const auto links = slice.multiplier[i];
                const float u = slice.solution[i];
                float qx = slice.flux[i][0];
                float qy = slice.flux[i][1];
                if (links[0] > 0.0f)
                    qx += tvStep * (slice.solution[i + 1] - u);
                if (links[1] > 0.0f)
                    qy += tvStep * (slice.solution[i + std::size_t(l.width)] - u);
                const float limit = slice.metric[i][0];
                const float norm = std::sqrt(qx * qx + qy * qy);
                if (norm > limit) {
                    const float shrink = limit > 0.0f ? limit / norm : 0.0f;
                    qx *= shrink;
                    qy *= shrink;
                }
                slice.flux[i] = {qx, qy};
            }
        }
    });
}

void MARSlicePipeline::run(Slice &slice, const MARBodyMask &mask, const float *values, const std::stop_token &stop)
{
    const Layout &l = slice.layout;
    std::vector<float> masked = mask.maskedHU(values, l.width * l.height);
    std::vector<float> projection = mask.projectionImage(values, l.width, l.height);
    std::transform(masked.begin(), masked.end(), slice.hu.begin(), sanitized);
    std::transform(projection.begin(), projection.end(), slice.projectionHU.begin(), sanitized);
    std::copy(mask.implant.begin(), mask.implant.end(), slice.mask.begin());
    throwIfStopped(stop);

    seedProjection(slice);
    filteredBackProjection(slice, true, stop);
    throwIfStopped(stop);
    tissuePrior(slice);
    filteredBackProjection(slice, false, stop);
    throwIfStopped(stop);
    gaussianX(slice);
    frequencySplit(slice);
    maskMoments(slice);
    maskCenter(slice);
    tvMetric(slice);
    for (int iteration = 0; iteration < tvIterations; ++iteration) {
        tvSolve(slice, 0);
        tvSolve(slice, 1);
        tvShrink(slice);
    }
    throwIfStopped(stop);
}

// --- Running the listed slices ---------------------------------------------

namespace {

std::vector<std::int64_t> listedSlices(const MARSlicePipeline::Input &input, std::int64_t pixels,
                                       const std::stop_token &stop)
{
    std::vector<std::int64_t> listed;
    if (input.metalSliceIndices) {
        listed = *input.metalSliceIndices;
        std::sort(listed.begin(), listed.end());
        listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
        return listed;
    }
    std::vector<float> values(static_cast<std::size_t>(pixels));
    for (std::int64_t z = 0; z < input.depth; ++z) {
        throwIfStopped(stop);
        input.readSlice(z, values.data());
        if (MARWorker::hasMetal(values.data(), pixels))
            listed.push_back(z);
    }
    return listed;
}

// A listed slice: its uncorrected values and its mask, if it has one.
struct ListedSlice {
    std::int64_t index = -1;
    std::vector<float> values;
    std::optional<MARBodyMask> mask;
};

// The corrected values where the slice is body and not metal; everything
// else keeps its uncorrected value.
std::vector<float> merged(const float *uncorrected, const std::vector<float> &solution, const MARBodyMask &mask)
{
    std::vector<float> corrected(uncorrected, uncorrected + solution.size());
    for (std::size_t i = 0; i < corrected.size(); ++i) {
        if (mask.body[i] == 0 || !(uncorrected[i] <= mask.metalHU))
            continue;
        if (!std::isfinite(solution[i]))
            throw ImportError(QString::fromUtf8(MARSlicePipeline::invalidValueMessage));
        corrected[i] = solution[i];
    }
    return corrected;
}

// Listed slice n of a run with its uncorrected values and its mask; past the
// end of the list, a slice with no index.
ListedSlice loadListedSlice(const MARSlicePipeline::Input &input, const std::vector<std::int64_t> &listed,
                            std::size_t n)
{
    const std::int64_t pixels = input.width * input.height;
    ListedSlice slice;
    if (n >= listed.size())
        return slice;
    slice.index = listed[n];
    slice.values.resize(static_cast<std::size_t>(pixels));
    input.readSlice(slice.index, slice.values.data());
    slice.mask = MARBodyMask::make(slice.values.data(), pixels, input.width, input.height, input.spacing);
    return slice;
}

// The corrected values of a listed slice that has a mask: the mask first
// adopts the shafts of the adjacent listed slices; the pipeline and its
// buffers are made on the first slice of the run.
std::vector<float> correctedListedSlice(ListedSlice &current, const std::vector<MARBodyMask::ShaftSection> &neighbours,
                                        const MARSlicePipeline::Input &input, MARSlicePipeline::PipelineSlot &slot,
                                        int threads, MARSlicePipeline::Slice *&buffers, const std::stop_token &stop)
{
    const std::int64_t pixels = input.width * input.height;
    MARBodyMask &mask = *current.mask;
    mask.adoptNeighborShafts(neighbours, input.width, input.height, input.spacing);

    if (!buffers) {
        const MARSlicePipeline::Layout sizes =
            MARSlicePipeline::layout(input.width, input.height, input.spacing.x, input.spacing.y);
        if (!slot)
            slot = std::make_unique<MARSlicePipeline>(threads);
        buffers = &slot->buffersFor(sizes);
    }
    throwIfStopped(stop);
    slot->run(*buffers, mask, current.values.data(), stop);
    std::vector<float> corrected = merged(current.values.data(), buffers->solution, mask);
    mask.finish(current.values.data(), pixels, corrected.data(), input.width, input.height);
    return corrected;
}

} // namespace

MARSlicePipeline::Input MARSlicePipeline::Input::over(const float *voxels, std::int64_t count, std::int64_t width,
                                                      std::int64_t height, std::int64_t depth, Vec2 spacing,
                                                      std::optional<std::vector<std::int64_t>> metalSliceIndices)
{
    Input input{width, height, depth, spacing, std::move(metalSliceIndices), count, {}};
    // Sizes that do not multiply are refused by checkDimensions before any read.
    std::int64_t pixels = 0;
    if (voxels && !__builtin_mul_overflow(width, height, &pixels))
        input.readSlice = [voxels, pixels](std::int64_t z, float *out) { std::copy_n(voxels + z * pixels, pixels, out); };
    return input;
}

void MARSlicePipeline::checkDimensions(const Input &input)
{
    std::int64_t pixels = 0;
    std::int64_t voxels = 0;
    if (input.width <= 0 || input.height <= 0 || input.depth <= 0 ||
        __builtin_mul_overflow(input.width, input.height, &pixels) ||
        __builtin_mul_overflow(pixels, input.depth, &voxels) || voxels != input.count || !input.readSlice)
        throw ImportError(QString::fromUtf8(MARSlicePipeline::dimensionsMessage));
}

MARSlices MARSlicePipeline::correct(const Input &input, PipelineSlot &slot, int threads, const Progress &progress,
                                    std::stop_token stop)
{
    checkDimensions(input);
    const std::int64_t pixels = input.width * input.height;
    MARSlices result;
    try {
        const std::vector<std::int64_t> listed = listedSlices(input, pixels, stop);
        if (listed.empty())
            return result;
        // Every index is checked before any work: a bad list fails at once.
        if (listed.front() < 0 || listed.back() >= input.depth)
            throw ImportError(QString::fromUtf8(MARSlicePipeline::invalidIndexMessage));

        const auto load = [&](std::size_t n) { return loadListedSlice(input, listed, n); };
        const auto report = [&](std::size_t handled) {
            if (progress)
                progress(double(handled) * progressLimit / double(listed.size()));
        };

        Slice *buffers = nullptr;
        // The last corrected slice, until the slice after it is known.
        std::optional<PendingSlice> pending;
        std::vector<float> pendingValues;
        const auto finishPending = [&](const std::vector<float> &next) {
            if (pending)
                propagateProtection(*pending, next, pendingValues.data(), result);
            pending.reset();
        };
        // The shafts of the listed slice before, when it had a mask.
        std::vector<MARBodyMask::ShaftSection> previousShafts;
        std::int64_t previousIndex = -2;

        // Masks are made one listed slice ahead: a slice's refinement needs
        // the shafts of the slice after it.
        ListedSlice current = load(0);
        for (std::size_t n = 0; n < listed.size(); ++n) {
            throwIfStopped(stop);
            const std::int64_t z = current.index;
            ListedSlice next = load(n + 1);
            const bool nextAdjacent = next.index == z + 1 && next.mask.has_value();

            if (!current.mask) {
                finishPending({});
                previousShafts.clear();
                previousIndex = -2;
                report(n + 1);
                current = std::move(next);
                continue;
            }
            MARBodyMask &mask = *current.mask;
            std::vector<MARBodyMask::ShaftSection> neighbours;
            if (previousIndex == z - 1)
                neighbours = previousShafts;
            if (nextAdjacent)
                neighbours.insert(neighbours.end(), next.mask->nativeShafts.begin(), next.mask->nativeShafts.end());
            result.corrected[z] = correctedListedSlice(current, neighbours, input, slot, threads, buffers, stop);

            const bool pendingAdjacent = pending && pending->index == z - 1;
            std::vector<float> previousProtection = pendingAdjacent ? pending->protection : std::vector<float>{};
            finishPending(pendingAdjacent ? mask.screwDisplayProtection : std::vector<float>{});
            pending = PendingSlice{z, mask.screwDisplayProtection, mask.rodNeighborhood, std::move(previousProtection)};
            pendingValues = std::move(current.values);
            report(n + 1);
            previousShafts = mask.nativeShafts;
            previousIndex = z;
            current = std::move(next);
        }
        finishPending({});
    } catch (const std::bad_alloc &) {
        throw ImportError(QString::fromUtf8(MARSlicePipeline::memoryMessage));
    }
    return result;
}

void MARSlicePipeline::propagateProtection(const PendingSlice &pending, const std::vector<float> &next,
                                           const float *uncorrected, MARSlices &slices)
{
    const auto found = slices.corrected.find(pending.index);
    if (pending.protection.empty() || (pending.previous.empty() && next.empty()) || found == slices.corrected.end())
        return;
    std::vector<float> &corrected = found->second;
    const std::size_t count = corrected.size();
    if (pending.protection.size() != count || pending.rodNeighborhood.size() != count ||
        (!pending.previous.empty() && pending.previous.size() != count) || (!next.empty() && next.size() != count))
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const float own = pending.protection[i];
        const float v = uncorrected[i];
        const float g = corrected[i];
        if (pending.rodNeighborhood[i] != 0 || !(own < 1.0f) || !(g < v))
            continue;
        const float l = std::max(pending.previous.empty() ? 0.0f : pending.previous[i], next.empty() ? 0.0f : next[i]);
        if (!(l > own))
            continue;
        corrected[i] = l == 1.0f ? v : v + (1.0f - l) * (g - v) / (1.0f - own);
    }
}
