#include "volume/Volume.h"

#include "base/ImportError.h"
#include "volume/TracerCalibration.h"
#include "platform/ParallelWork.h"

#include <QThreadPool>


#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace {

const QString inconsistentGeometry = QStringLiteral("Inconsistent stack geometry or calibration");

// No volume of this program has more voxels along one axis than a 3D texture
// can hold; the bound keeps every product of sizes far from overflowing.
constexpr std::int64_t maximumAxisSize = 1 << 16;

bool isPositiveFinite(float value)
{
    return std::isfinite(value) && value > 0;
}

bool isFinite(const Mat3 &m)
{
    return m.columns[0].isFinite() && m.columns[1].isFinite() && m.columns[2].isFinite();
}

// Refuses everything that would make indexing, inversion or the slice
// remapping undefined; building checks the finer rules before it gets here.
void checkGeometry(const Volume::Parameters &p, const VoxelArray &voxels)
{
    for (const auto extent : p.size)
        if (extent < 0 || extent > maximumAxisSize)
            throw ImportError(inconsistentGeometry);
    const auto count = std::uint64_t(p.size[0]) * std::uint64_t(p.size[1]) * std::uint64_t(p.size[2]);
    if (count != voxels.size())
        throw ImportError(inconsistentGeometry);
    if (!isPositiveFinite(p.spacing.x) || !isPositiveFinite(p.spacing.y) || !isPositiveFinite(p.spacing.z)
        || !p.origin.isFinite() || !isFinite(p.axes) || !p.axes.inverted())
        throw ImportError(inconsistentGeometry);
    if (!p.depths.empty()) {
        if (p.depths.size() != std::size_t(p.size[2]))
            throw ImportError(inconsistentGeometry);
        for (std::size_t i = 0; i < p.depths.size(); ++i)
            if (!std::isfinite(p.depths[i]) || (i > 0 && !(p.depths[i] > p.depths[i - 1])))
                throw ImportError(inconsistentGeometry);
    }
}

// What one pass over all voxels learns: whether every value is finite, and
// the range as std::minmax_element reports it (the first smallest, the last
// largest), so the result does not depend on how the pass was split.
struct VoxelSummary {
    bool finite = true;
    float lowest = 0;
    float highest = 0;
};

// Independent lanes, so the loop vectorises without reordering any
// comparison. Lanes may disagree only on the sign of a zero extreme, which
// zeroSigned() settles afterwards.
VoxelSummary summarize(const float *values, std::size_t count)
{
    constexpr std::size_t lanes = 16;
    if (count == 0)
        return {};
    float lowest[lanes];
    float highest[lanes];
    std::uint32_t nonFinite[lanes];
    for (std::size_t j = 0; j < lanes; ++j) {
        lowest[j] = highest[j] = values[0];
        nonFinite[j] = 0;
    }
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (std::size_t j = 0; j < lanes; ++j) {
            const float v = values[i + j];
            lowest[j] = v < lowest[j] ? v : lowest[j];
            highest[j] = v > highest[j] ? v : highest[j];
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            nonFinite[j] |= std::uint32_t((bits & 0x7F800000u) == 0x7F800000u);
        }
    }
    for (; i < count; ++i) {
        const float v = values[i];
        lowest[0] = v < lowest[0] ? v : lowest[0];
        highest[0] = v > highest[0] ? v : highest[0];
        nonFinite[0] |= std::uint32_t(!std::isfinite(v));
    }
    VoxelSummary summary{true, lowest[0], highest[0]};
    for (std::size_t j = 0; j < lanes; ++j) {
        summary.finite = summary.finite && nonFinite[j] == 0;
        summary.lowest = lowest[j] < summary.lowest ? lowest[j] : summary.lowest;
        summary.highest = highest[j] > summary.highest ? highest[j] : summary.highest;
    }
    return summary;
}

// Finite values that compare equal are the same value except for the sign
// of zero: a zero extreme takes the sign of the first (lowest) or last
// (highest) zero, as std::minmax_element would report it.
void zeroSigned(const VoxelArray &voxels, VoxelSummary &summary)
{
    if (!summary.finite || voxels.empty())
        return;
    if (summary.lowest == 0)
        summary.lowest = *std::find(voxels.begin(), voxels.end(), 0.f);
    if (summary.highest == 0)
        summary.highest = *std::find(std::make_reverse_iterator(voxels.end()),
                                     std::make_reverse_iterator(voxels.begin()), 0.f);
}

// Whole-volume passes run on the pool in runs of this many voxels; smaller
// volumes stay on the calling thread.
constexpr std::size_t voxelsPerRun = std::size_t(1) << 20;

VoxelSummary summarize(const VoxelArray &voxels)
{
    VoxelSummary total;
    if (voxels.size() <= voxelsPerRun) {
        total = summarize(voxels.data(), voxels.size());
    } else {
        struct Run {
            std::size_t begin = 0;
            std::size_t count = 0;
            VoxelSummary summary;
        };
        std::vector<Run> runs;
        for (std::size_t begin = 0; begin < voxels.size(); begin += voxelsPerRun)
            runs.push_back({begin, std::min(voxelsPerRun, voxels.size() - begin), {}});
        parallelForEach(QThreadPool::globalInstance(), runs, [&voxels](Run &run) {
            run.summary = summarize(voxels.data() + run.begin, run.count);
        });
        total = runs.front().summary;
        for (const Run &run : runs) {
            total.finite = total.finite && run.summary.finite;
            total.lowest = run.summary.lowest < total.lowest ? run.summary.lowest : total.lowest;
            total.highest = run.summary.highest > total.highest ? run.summary.highest : total.highest;
        }
    }
    zeroSigned(voxels, total);
    return total;
}

// Rounds halves away from zero, as the percentile rule asks.
std::size_t roundedIndex(double position)
{
    return std::size_t(std::round(position));
}

std::optional<Volume::Window> percentileWindowOf(const VoxelArray &voxels)
{
    if (voxels.empty())
        return std::nullopt;
    std::vector<float> sorted = voxels.toVector();
    const std::size_t last = sorted.size() - 1;
    const std::size_t low = roundedIndex(0.02 * double(last));
    const std::size_t high = roundedIndex(0.98 * double(last));
    // Two selections give the same elements a full sort would, in linear time.
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(high), sorted.end());
    const float hi = sorted[high];
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(low), sorted.begin() + std::ptrdiff_t(high));
    const float lo = sorted[low];
    if (!(hi > lo))
        return std::nullopt;
    return Volume::Window{hi - lo, (lo + hi) / 2};
}

Volume::Window rangeWindow(const VoxelArray &voxels, const VoxelSummary &summary)
{
    if (voxels.empty())
        return {1, 0.5f};
    return {std::max(summary.highest - summary.lowest, 1.f), (summary.lowest + summary.highest) / 2};
}

Mat4 worldToTextureMatrix(const Volume &v)
{
    // An axis without voxels would make the matrix singular; its texture
    // coordinate is meaningless anyway, so it is scaled as if it had one.
    const auto extent = [&](int axis) {
        return float(std::max<std::int64_t>(v.size[std::size_t(axis)], 1)) * v.spacing[axis];
    };
    const Vec3 c0 = v.axes.column(0);
    const Vec3 c1 = v.axes.column(1);
    const Vec3 c2 = v.axes.column(2);
    const Vec3 corner = v.origin - (c0 * v.spacing.x + c1 * v.spacing.y + c2 * v.spacing.z) * 0.5f;
    const Mat4 textureToWorld = Mat4::fromColumns(Vec4::direction(c0 * extent(0)), Vec4::direction(c1 * extent(1)),
                                                  Vec4::direction(c2 * extent(2)), Vec4::point(corner));
    return textureToWorld.invertedAffine().value_or(Mat4::identity());
}

} // namespace

Volume::~Volume()
{
    // No other reference exists any more, so nothing can add an action now.
    for (const std::function<void()> &action : releaseActions_)
        action();
}

void Volume::whenReleased(std::function<void()> action) const
{
    const std::lock_guard lock(releaseLock_);
    releaseActions_.push_back(std::move(action));
}

std::shared_ptr<Volume> Volume::create(Parameters p)
{
    VoxelArray voxels(std::exchange(p.voxels, {}));
    return create(std::move(p), std::move(voxels));
}

std::shared_ptr<Volume> Volume::create(Parameters p, VoxelArray voxels)
{
    if (!p.voxels.empty())
        throw ImportError(inconsistentGeometry);
    checkGeometry(p, voxels);
    // Sorting and min/max scans are undefined or meaningless with NaN.
    const VoxelSummary summary = summarize(voxels);
    if (!summary.finite)
        throw ImportError(QStringLiteral("Invalid rescale"));
    std::shared_ptr<Volume> volume(new Volume(std::move(p)));
    Volume &v = *volume;
    v.id = QUuid::createUuid();
    v.annotationStudy = v.study;
    v.voxels = std::move(voxels);
    const std::optional<float> givenThickness = v.Parameters::nominalThickness;
    v.nominalThickness = givenThickness && *givenThickness > 0 ? *givenThickness : v.spacing.z;
    v.inverseAxes = *v.axes.inverted();

    const bool isMR = v.modality == u"MR";
    if (isMR)
        v.mrSeriesKind = seriesKindOfMR(v.name + u' ' + v.description);
    if (isMR)
        v.percentileWindow = percentileWindowOf(v.voxels);
    if (v.window)
        v.defaultWindow = *v.window;
    else if (v.modality == u"CT")
        v.defaultWindow = {400, 40};
    else
        v.defaultWindow = rangeWindow(v.voxels, summary);
    v.worldToTexture = worldToTextureMatrix(v);
    return volume;
}

std::shared_ptr<Volume> Volume::withVoxels(VoxelArray values) const
{
    if (values.size() != voxels.size())
        throw ImportError(inconsistentGeometry);
    // The parameters hold no voxels once created, so this copies metadata only.
    Parameters p = static_cast<const Parameters &>(*this);
    p.window = defaultWindow;
    p.nominalThickness = nominalThickness;
    // The series kind of the copy is read from its name alone.
    p.description.clear();
    p.metalSliceIndices.reset();
    return create(std::move(p), std::move(values));
}

Volume::DisplayUnit Volume::displayUnit(const QString &normalization) const
{
    DisplayUnit result{unit, 1, 1};
    if (normalizations) {
        const Calibration chosen = normalizations->factor(normalization, unit);
        result.unit = chosen.unit;
        result.scale = chosen.factor;
    }
    if (isKnownSUVNormalization(result.unit) && tracerCalibration)
        result.calibration = tracerCalibration->multiplier();
    result.scale *= result.calibration;
    return result;
}

bool Volume::isEmission() const
{
    return modality == u"PT" || modality == u"NM";
}

QString Volume::annotationKey() const
{
    if (detectorView && detectorView->dynamic)
        return frame;
    return sourceStack;
}

std::optional<QString> Volume::seriesKindOfMR(const QString &text)
{
    // Plain substring tests in a fixed order: "FLAIR T2" is FLAIR, "T1 T2" is T1.
    static const struct {
        const char *kind;
        std::initializer_list<const char *> words;
    } rules[] = {
        {"ADC", {"ADC", "APPARENT DIFFUSION"}},
        {"FLAIR", {"FLAIR"}},
        {"DWI", {"DWI", "DIFFUSION", "TRACEW"}},
        {"T1", {"T1"}},
        {"T2", {"T2"}},
    };
    const QString upper = text.toUpper();
    for (const auto &rule : rules)
        for (const char *word : rule.words)
            if (upper.contains(QLatin1String(word)))
                return QString::fromLatin1(rule.kind);
    return std::nullopt;
}
