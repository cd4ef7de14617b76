/*
 * Builds synthetic CT slices with two metal rods, writes slices as a DICOM series and scores a
 * corrected slice against its truth. Phantom rasterises its object in truth() and sends it through
 * the pipeline's stages in scanned(), weakening the rays that cross both rods. RodScan does
 * without the pipeline: scan() turns a list of ellipses into line integrals, adds hardening and
 * noise, and passes the measured and the ideal sinogram through the same reconstruction. Images
 * are stored row by row. rodQuality() locates the rods in the uncorrected slice itself, so it
 * needs no phantom parameters.
 */
#include "support/MARPhantom.h"

#include "support/DicomTools.h"
#include "support/SliceFixture.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <thread>

namespace martest {

float Phantom::rodDistance(std::int64_t column, std::int64_t row, int side) const
{
    // With the defaults, pixel (44, 64) lies at (−19.5, 0.5) mm, about 0.71 mm from the centre of
    // the left rod.
    return std::hypot((float(column) - centre()) * spacing - float(side) * rodOffset, (float(row) - centre()) * spacing);
}

bool Phantom::inBody(std::int64_t column, std::int64_t row) const
{
    // Only the pixel's centre is tested, and the rim counts as inside. With the defaults, column
    // 113 of row 63 is in (x = 0.99) and column 114 is out (x = 1.01).
    const float x = (float(column) - centre()) * spacing / bodyX;
    const float y = (float(row) - centre()) * spacing / bodyY;
    return x * x + y * y <= 1.0f;
}

std::vector<float> Phantom::truth() const
{
    std::vector<float> values(std::size_t(size * size), 0.0f);
    for (std::int64_t r = 0; r < size; ++r) {
        for (std::int64_t c = 0; c < size; ++c) {
            float sum = 0;
            for (int v = 0; v < 4; ++v) {
                for (int u = 0; u < 4; ++u) {
                    // The sub-samples sit at ±0.125 and ±0.375 pixel, symmetric about the pixel's
                    // centre, so averaging them does not shift the object.
                    const float x = (float(c) + (float(u) - 1.5f) / 4.0f - centre()) * spacing;
                    const float y = (float(r) + (float(v) - 1.5f) / 4.0f - centre()) * spacing;
                    const bool rod = std::hypot(x + rodOffset, y) <= rodRadius || std::hypot(x - rodOffset, y) <= rodRadius;
                    const bool body = (x / bodyX) * (x / bodyX) + (y / bodyY) * (y / bodyY) <= 1.0f;
                    // The rod test comes first because the rods lie inside the water. A pixel half
                    // rod, half water becomes 8·3000/16 = 1500 HU; one with a quarter of its
                    // samples in air becomes −250 HU.
                    sum += rod ? rodHU : body ? 0.0f : -1000.0f;
                }
            }
            values[std::size_t(r * size + c)] = sum / 16.0f;
        }
    }
    return values;
}

// The loss belongs to rays, not pixels, so it is applied to the sinogram, after radon() and before
// the filter and back-projection.
std::vector<float> Phantom::scanned(MARSlicePipeline &pipeline, float loss) const
{
    const std::vector<float> object = truth();
    MARSlicePipeline::Slice slice =
        MARSlicePipeline::allocate(MARSlicePipeline::layout(size, size, spacing, spacing));
    // The rod masks reach one pixel beyond the radius, so that rays grazing a rod's partly filled
    // edge pixels are marked too.
    for (std::int64_t r = 0; r < size; ++r) {
        for (std::int64_t c = 0; c < size; ++c) {
            const auto i = std::size_t(r * size + c);
            // Channels 2 and 3 mark the two rods, so that their projections
            // tell which rays cross both.
            slice.attenuation[i] = {MARSlicePipeline::attenuationOf(object[i]), 0.0f,
                                    rodDistance(c, r, -1) <= rodRadius + spacing ? 1.0f : 0.0f,
                                    rodDistance(c, r, 1) <= rodRadius + spacing ? 1.0f : 0.0f};
        }
    }
    pipeline.radon(slice);
    // Rays through a single rod keep their full value. With a loss of 0.3, a bin of 2.0 that
    // crosses both rods drops to 1.4.
    for (auto &bin : slice.sino)
        if (bin[2] > 0 && bin[3] > 0)
            bin[0] *= 1.0f - loss;
    // Nothing in the metal channel: no ray is bridged, the views pass whole.
    pipeline.repairTrace(slice, true, false);
    pipeline.fftStage(slice, slice.forward, false);
    pipeline.sheppLogan(slice);
    pipeline.fftStage(slice, slice.inverse, true);
    pipeline.backproject(slice);
    std::vector<float> values = slice.delta;
    for (float &v : values)
        v -= 1000.0f; // whole views come back as HU + 1000
    return values;
}

} // namespace martest

// --- A scanner's slice -------------------------------------------------------

namespace martest {

namespace {

// Used both to build the body and to convert back to HU, so noise-free water reads about 0 HU
// whatever the value; changing it does alter the noise and the hardening.
constexpr double waterAttenuation = 0.0192; // per mm
// 128 × 2.8 and 512 × 0.7 both give this width. scan() derives its detector from it, so size ×
// spacing of a RodScan has to match.
constexpr double fieldOfView = 358.4;       // mm

// An axis-aligned ellipse adding `attenuation` (per mm) to what lies under it.
struct Ellipse {
    double x, y; // centre, mm from the slice centre (y down)
    double a, b; // semi-axes along x and y
    double attenuation;
    // Rays that meet such an ellipse are hardened in scan().
    bool metal;
};

// The attenuation an object of `hu` adds over tissue of `around` HU.
double added(double hu, double around)
{
    // For example added(200, 700) = 0.0192 · (−0.5) = −0.0096 per mm: a negative value hollows out
    // the denser object around it.
    return waterAttenuation * (hu - around) / 1000.0;
}

// Overlapping ellipses add up, so each one holds only its difference from what already lies there.
// In the spine's marrow, 0.0192 + 0.01344 − 0.0096 = 0.02304 per mm, which is 200 HU.
std::vector<Ellipse> bodyOf(const RodScan &scan, bool withRods)
{
    std::vector<Ellipse> body{
        {0, 0, 160, 115, waterAttenuation, false},   // water body
        {0, 75, 15, 13, added(700, 0), false},       // spine
        {0, 75, 8, 7, added(200, 700), false},       // its marrow
        {-70, -60, 35, 22, added(60, 0), false},     // liver
        {75, -60, 20, 14, added(-100, 0), false},    // fat
        {0, -45, 9, 9, added(200, 0), false},        // a vessel with contrast
    };
    // The marrow disc brings the inside of the ring back to 0 HU, which is why the rods, whose 6
    // mm fit within its 11 mm, are stated against 0 as well.
    for (const double side : {-1.0, 1.0}) {
        body.push_back({side * RodScan::rodOffset, 0, 16, 16, added(1000, 0), false}); // bone ring
        body.push_back({side * RodScan::rodOffset, 0, 11, 11, added(0, 1000), false}); // its marrow
    }
    // Part of the body with and without rods, so it shows in the truth too. Its value is stated
    // against 0 HU: a radius under 19 mm keeps it clear of the bone ring, which ends 16 mm below
    // the rod's centre.
    if (scan.calcificationRadius > 0)
        body.push_back({-RodScan::rodOffset, 35, scan.calcificationRadius, scan.calcificationRadius,
                        added(scan.calcificationHU, 0), false});
    if (withRods)
        for (const double side : {-1.0, 1.0})
            body.push_back({side * RodScan::rodOffset, 0, RodScan::rodRadius, RodScan::rodRadius,
                            added(scan.rodHU, 0), true});
    return body;
}

// The line integral of the objects along x·cos θ + y·sin θ = t; `metal` tells
// whether the ray met a metal object.
double lineIntegral(const std::vector<Ellipse> &objects, double cosine, double sine, double t, bool &metal)
{
    double sum = 0;
    metal = false;
    for (const Ellipse &e : objects) {
        // The square of the half-width of the ellipse's shadow at this angle; for a circle it is
        // the squared radius.
        const double s2 = e.a * e.a * cosine * cosine + e.b * e.b * sine * sine;
        const double offset = t - (e.x * cosine + e.y * sine);
        // Rays that miss or just touch the ellipse add nothing, and the square root below never
        // gets a negative argument.
        if (offset * offset >= s2)
            continue;
        // Attenuation times chord length. Through the centre of a 6 mm rod the chord is 2·6·6·6/36
        // = 12 mm.
        sum += e.attenuation * 2.0 * e.a * e.b * std::sqrt(s2 - offset * offset) / s2;
        metal = metal || e.metal;
    }
    return sum;
}

// body(first, last) over rows split among the processors; every row is
// computed by one thread alone, so the result does not depend on how many.
void forRows(std::int64_t rows, const std::function<void(std::int64_t, std::int64_t)> &body)
{
    // hardware_concurrency() may return 0 when the count is unknown, hence the lower bound of 1.
    const std::int64_t threads = std::clamp<std::int64_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> workers;
    // Neighbouring ranges share their bound, so no row is skipped or done twice: 180 rows on 8
    // threads start with 0–22 and 22–45. With fewer rows than threads some ranges are empty.
    for (std::int64_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { body(rows * t / threads, rows * (t + 1) / threads); });
    for (auto &worker : workers)
        worker.join();
}

// Ramp-filtered back-projection of views × bins line integrals (bin spacing
// d, centred on the slice) to size × size pixels of `spacing`, in HU. The
// filter is the band-limited ramp sampled at the bin spacing:
// h(0) = 1/(4d²), h(n) = −1/(π²n²d²) for odd n, 0 for even n.
std::vector<float> reconstruct(const std::vector<double> &sinogram, int views, std::int64_t bins, double d,
                               std::int64_t size, double spacing)
{
    std::vector<double> filtered(sinogram.size());
    forRows(views, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t k = first; k < last; ++k) {
            const double *p = sinogram.data() + k * bins;
            double *q = filtered.data() + k * bins;
            for (std::int64_t j = 0; j < bins; ++j) {
                double sum = 0;
                for (std::int64_t i = 0; i < bins; ++i) {
                    const double n = double(j - i);
                    // The weight is 2/(π²d²) at n = 0 and negative at every other n, for example
                    // −2/(3π²d²) at n = ±1.
                    sum += -2.0 / (std::numbers::pi * std::numbers::pi * d * d * (4.0 * n * n - 1.0)) * p[i];
                }
                // The sum stands for an integral over t, so it is scaled by the bin width.
                q[j] = sum * d;
            }
        }
    });
    // These angles must match the ones scan() projects at: πk/views, a half turn without its end
    // point.
    std::vector<double> cosines(static_cast<std::size_t>(views));
    std::vector<double> sines(static_cast<std::size_t>(views));
    for (int k = 0; k < views; ++k) {
        cosines[std::size_t(k)] = std::cos(std::numbers::pi * k / views);
        sines[std::size_t(k)] = std::sin(std::numbers::pi * k / views);
    }
    std::vector<float> image(std::size_t(size * size));
    const double centre = double(size - 1) / 2.0;
    const double binCentre = double(bins - 1) / 2.0;
    forRows(size, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t r = first; r < last; ++r) {
            const double y = (double(r) - centre) * spacing;
            for (std::int64_t c = 0; c < size; ++c) {
                const double x = (double(c) - centre) * spacing;
                double sum = 0;
                for (int k = 0; k < views; ++k) {
                    // The pixel's position on the detector, in bins. At u = 93.25 the value is
                    // 0.75 of bin 93 plus 0.25 of bin 94.
                    const double u = (x * cosines[std::size_t(k)] + y * sines[std::size_t(k)]) / d + binCentre;
                    const auto j = std::int64_t(std::floor(u));
                    // Both neighbours are needed to interpolate. At 128 pixels a corner lies at
                    // most 89.8 bins from the detector's centre at bin 93, so no view is dropped
                    // there.
                    if (j < 0 || j + 1 >= bins)
                        continue;
                    const double f = u - double(j);
                    const double *q = filtered.data() + k * bins + j;
                    sum += (1.0 - f) * q[0] + f * q[1];
                }
                // π/views is the angle step of the sum over the half turn.
                const double attenuation = sum * std::numbers::pi / views;
                image[std::size_t(r * size + c)] = float(1000.0 * (attenuation / waterAttenuation - 1.0));
            }
        }
    });
    return image;
}

} // namespace

RodScan RodScan::testSize()
{
    return RodScan{};
}

RodScan RodScan::fullSize()
{
    // Fields not set here, such as the photons and the hardening, keep their defaults, so both
    // sizes share the same physics.
    RodScan scan;
    scan.size = 512;
    scan.spacing = float(fieldOfView / 512.0);
    scan.views = 720;
    return scan;
}

RodScan::Slice RodScan::scan(std::uint64_t seedOffset) const
{
    const std::vector<Ellipse> withRods = bodyOf(*this, rods);
    const std::vector<Ellipse> without = bodyOf(*this, false);
    const double d = spacing;
    // The slice's diagonal plus a margin, so that corner pixels stay on the detector at every
    // angle: 506.9/2.8 rounds up to 182, giving 187 bins.
    const std::int64_t bins = std::int64_t(std::ceil(fieldOfView * std::numbers::sqrt2 / d)) + 5;
    const double binCentre = double(bins - 1) / 2.0;
    // Mean transmission of each bin (the rays of one bin are averaged as
    // intensities, as a detector element does), with and without metal.
    std::vector<double> transmission(std::size_t(views * bins)), clear(std::size_t(views * bins));
    forRows(views, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t k = first; k < last; ++k) {
            const double theta = std::numbers::pi * double(k) / views;
            const double cosine = std::cos(theta), sine = std::sin(theta);
            for (std::int64_t j = 0; j < bins; ++j) {
                double scanned = 0, truth = 0;
                for (int ray = 0; ray < raysPerBin; ++ray) {
                    // Spreads the rays evenly over the bin; five of them fall at −0.4, −0.2, 0,
                    // 0.2 and 0.4 bin from its centre.
                    const double t = (double(j) - binCentre + (ray + 0.5) / raysPerBin - 0.5) * d;
                    bool metal = false;
                    double p = lineIntegral(withRods, cosine, sine, t, metal);
                    // The whole integral is hardened, tissue included. The level ray through both
                    // rod centres has p ≈ 15.74 and drops to about 9.55. p·(1 − βp) rises only up
                    // to p = 1/(2β), here 20; a denser rod could pass that point.
                    if (metal)
                        p *= 1.0 - beamHardening * p;
                    scanned += std::exp(-p);
                    truth += std::exp(-lineIntegral(without, cosine, sine, t, metal));
                }
                transmission[std::size_t(k * bins + j)] = scanned / raysPerBin;
                clear[std::size_t(k * bins + j)] = truth / raysPerBin;
            }
        }
    });
    // Counts are drawn in one thread, in bin order, so a seed gives the same noise whatever the
    // number of processors. Only the sum matters: seed 46 with offset 1 equals seed 47 with offset
    // 0.
    std::mt19937_64 random(seed + seedOffset);
    std::vector<double> measured(transmission.size()), ideal(transmission.size());
    for (std::size_t i = 0; i < transmission.size(); ++i) {
        // (A Poisson law needs a mean above 0; a ray that dark counts nothing.)
        std::poisson_distribution<std::int64_t> counts(std::max(photons * transmission[i], 1e-9));
        // The floor of one count keeps the logarithm finite and caps the measured value at
        // ln(5·10⁶) ≈ 15.4.
        measured[i] = -std::log(double(std::max<std::int64_t>(counts(random), 1)) / photons);
        ideal[i] = -std::log(clear[i]);
    }
    // Both sinograms share geometry and filter, so blur and sampling are common to the two images
    // and their difference comes from metal and noise.
    return {reconstruct(measured, views, bins, d, size, spacing), reconstruct(ideal, views, bins, d, size, spacing)};
}

// Each slice must hold size × size values. The identifiers are fixed, so two calls write the same
// study and series. The first failure ends the loop and leaves the earlier files in place.
bool writeCTSeries(const QString &folder, const std::vector<std::vector<float>> &slices, std::int64_t size,
                   float spacing, float thickness)
{
    const std::string study = "1.2.826.0.1.3680043.9.7777.46";
    // Centre of the first pixel, which puts the slice's centre at 0: −63.5 · 2.8 = −177.8 mm for
    // the test size.
    const float corner = -float(size - 1) / 2.0f * spacing;
    for (std::size_t z = 0; z < slices.size(); ++z) {
        dicomtest::Slice slice;
        slice.study = study;
        slice.series = study + ".1";
        slice.frameOfReference = study + ".9";
        slice.sop = slice.series + "." + std::to_string(z + 1);
        slice.description = "CT two rods";
        slice.patientName = "Phantom^Rods";
        slice.patientID = "MAR-46";
        slice.columns = int(size);
        slice.rows = int(size);
        slice.pixelSpacing = dicomtest::decimal(spacing) + "\\" + dicomtest::decimal(spacing);
        slice.intercept = "-1024";
        slice.slope = "1";
        slice.position = {corner, corner, thickness * float(z)};
        slice.samples.resize(std::size_t(size * size));
        for (std::size_t i = 0; i < slice.samples.size(); ++i) {
            // Undoes the intercept: 40 HU is stored as 1064. Values that are not finite become 0,
            // that is −1024 HU, and the clamp below limits the rest to 16 bits.
            const float stored = std::isfinite(slices[z][i]) ? std::round(slices[z][i]) + 1024.0f : 0.0f;
            slice.samples[i] = std::uint32_t(std::clamp(stored, 0.0f, 65535.0f));
        }
        slice.extra = [&](dicomtest::DatasetBuilder &b) {
            b.text(0x00080020, "DA", "20240105");
            b.text(0x00080030, "TM", "090000");
            b.text(0x00180050, "DS", dicomtest::decimal(thickness));
            b.text(0x00200011, "IS", "1");
            b.text(0x00200013, "IS", std::to_string(z + 1));
        };
        const QString name = QStringLiteral("ct-%1.dcm").arg(qulonglong(z), 3, 10, QLatin1Char('0'));
        if (!dicomtest::writeFileAt(QDir(folder).filePath(name), dicomtest::sliceFile(slice)))
            return false;
    }
    return true;
}

std::optional<RodQuality> rodQuality(const float *truth, const float *before, const float *after, std::int64_t width,
                                     std::int64_t height, float spacingX, float spacingY)
{
    // The groups of metal pixels (eight neighbours), largest first.
    const std::int64_t count = width * height;
    std::vector<std::int64_t> label(std::size_t(count), -1);
    std::vector<std::vector<std::int64_t>> groups;
    for (std::int64_t start = 0; start < count; ++start) {
        // Written as a negated comparison so that NaN pixels are skipped as well.
        if (label[std::size_t(start)] >= 0 || !(before[start] > 2100.0f))
            continue;
        std::vector<std::int64_t> group{start};
        label[std::size_t(start)] = std::int64_t(groups.size());
        // The group doubles as the queue of the flood fill and grows inside the loop, hence an
        // index and a fresh size() each time. Pixels are labelled when queued, so none enters
        // twice.
        for (std::size_t n = 0; n < group.size(); ++n) {
            const std::int64_t c = group[n] % width, r = group[n] / width;
            for (std::int64_t y = std::max<std::int64_t>(r - 1, 0); y <= std::min(r + 1, height - 1); ++y)
                for (std::int64_t x = std::max<std::int64_t>(c - 1, 0); x <= std::min(c + 1, width - 1); ++x) {
                    const std::int64_t i = y * width + x;
                    if (label[std::size_t(i)] < 0 && before[i] > 2100.0f) {
                        label[std::size_t(i)] = std::int64_t(groups.size());
                        group.push_back(i);
                    }
                }
        }
        groups.push_back(std::move(group));
    }
    if (groups.size() < 2)
        return std::nullopt;
    // Ties keep their scan order. rods[0] is therefore the larger group, not necessarily the left
    // one.
    std::stable_sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) { return a.size() > b.size(); });

    // Each rod as a disc: its centre and the radius of its area (mm).
    struct Rod {
        double x = 0, y = 0, radius = 0;
    };
    Rod rods[2];
    for (int k = 0; k < 2; ++k) {
        for (const std::int64_t i : groups[std::size_t(k)]) {
            rods[k].x += double(i % width) * spacingX;
            rods[k].y += double(i / width) * spacingY;
        }
        const auto n = double(groups[std::size_t(k)].size());
        rods[k].x /= n;
        rods[k].y /= n;
        // Radius of the disc with the group's area: 14 pixels of 2.8 mm cover 109.8 mm², giving
        // 5.9 mm.
        rods[k].radius = std::sqrt(n * spacingX * spacingY / std::numbers::pi);
    }
    const double ax = rods[1].x - rods[0].x, ay = rods[1].y - rods[0].y;
    const double length = std::hypot(ax, ay);
    const double bandHalfWidth = (rods[0].radius + rods[1].radius) / 2.0;
    // 8.4 mm at a spacing of 2.8 mm, but 5 mm at 0.7 mm, where three pixels are only 2.1 mm.
    const double leftOut = std::max(5.0, 3.0 * std::max(double(spacingX), double(spacingY)));

    RodQuality q;
    double bandBefore = 0, bandAfter = 0, streakBefore = 0, streakAfter = 0, awayBefore = 0, awayAfter = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        if (!(truth[i] > -500.0f))
            continue;
        const double x = double(i % width) * spacingX, y = double(i / width) * spacingY;
        // Distance to the closer rod's rim, negative inside the rod, so the check below drops the
        // metal too.
        double nearest = 1e300;
        for (const Rod &rod : rods)
            nearest = std::min(nearest, std::hypot(x - rod.x, y - rod.y) - rod.radius);
        if (nearest <= leftOut)
            continue;
        // Position along the line between the rod centres, 0 at the first and 1 at the second; the
        // cross product next gives the distance from that line.
        const double along = ((x - rods[0].x) * ax + (y - rods[0].y) * ay) / (length * length);
        const double across = std::fabs((x - rods[0].x) * ay - (y - rods[0].y) * ax) / length;
        const bool band = along > 0 && along < 1 && across <= bandHalfWidth;
        const double errorBefore = double(before[i]) - double(truth[i]);
        const double errorAfter = double(after[i]) - double(truth[i]);
        // Signed errors are summed here, so the band shows a shift up or down, while the other
        // regions square them.
        if (band) {
            bandBefore += errorBefore;
            bandAfter += errorAfter;
            ++q.bandPixels;
        }
        // The band has to be named: with rods 150 mm apart its middle is about 69 mm from either
        // rim and would otherwise count as away.
        if (band || nearest <= 50.0) {
            streakBefore += errorBefore * errorBefore;
            streakAfter += errorAfter * errorAfter;
            ++q.streakPixels;
        } else {
            awayBefore += errorBefore * errorBefore;
            awayAfter += errorAfter * errorAfter;
            ++q.awayPixels;
        }
    }
    // Avoids dividing by zero, for instance when the rods are so close that the left-out margins
    // cover the whole band.
    if (q.bandPixels == 0 || q.streakPixels == 0 || q.awayPixels == 0)
        return std::nullopt;
    q.bandBefore = bandBefore / double(q.bandPixels);
    q.bandAfter = bandAfter / double(q.bandPixels);
    q.streakBefore = std::sqrt(streakBefore / double(q.streakPixels));
    q.streakAfter = std::sqrt(streakAfter / double(q.streakPixels));
    q.awayBefore = std::sqrt(awayBefore / double(q.awayPixels));
    q.awayAfter = std::sqrt(awayAfter / double(q.awayPixels));
    return q;
}

} // namespace martest
