#include "volume/VolumeBuilder.h"

#include "dicom/Tags.h"
#include "dicom/AcquisitionInfo.h"
#include "base/ImportError.h"
#include "volume/Volume.h"
#include "volume/Calibration.h"
#include "dicom/ClinicalMetadata.h"
#include "dicom/DicomDateTime.h"
#include "volume/SUVNormalizations.h"
#include "volume/TracerAdministration.h"
#include "volume/TracerCalibration.h"
#include "volume/TracerFooter.h"
#include "volume/MetalDetection.h"
#include "platform/ParallelWork.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <unistd.h>

namespace {

const QString depthLimit = QStringLiteral("Volume exceeds the 3D texture depth limit");
const QString memoryBudget = QStringLiteral("Volume exceeds this Mac\u2019s import memory budget");
const QString overlapping = QStringLiteral("Overlapping slice positions");
const QString repeatedPosition =
    QStringLiteral("Repeated slice position or inconsistent in-plane displacement");
const QString unevenEmission = QStringLiteral("Uneven emission slice spacing");
const QString inconsistentStack = QStringLiteral("Inconsistent stack geometry or calibration");
const QString invalidRescale = QStringLiteral("Invalid rescale");

// Words of Attenuation Correction Method that state that no correction was made.
constexpr std::array<const char *, 6> uncorrectedMethods{"NONE", "NO", "NO AC", "NOAC", "NAC", "UNCORRECTED"};

// Time spent in the two phases of every build of the process, for benchmarks.
std::atomic<std::int64_t> allocateNanoseconds{0};
std::atomic<std::int64_t> decodeNanoseconds{0};

// Slices closer than this along the normal are one position (mm).
constexpr float minimumSliceStep = 0.001f;

const Dataset &datasetOf(const ImageFrame &frame)
{
    return *frame.ds;
}

// Frame Acquisition DateTime of the frame's Frame Content item in the
// per-frame functional groups; empty when any link of that chain is missing.
QString frameAcquisitionDateTime(const ImageFrame &frame)
{
    const Dataset &ds = datasetOf(frame);
    const auto perFrame = ds.items.find(tags::perFrameGroups);
    if (perFrame == ds.items.end() || frame.index < 0 ||
        std::uint64_t(frame.index) >= perFrame->second.size())
        return {};
    const Dataset &item = perFrame->second[std::size_t(frame.index)];
    const auto content = item.items.find(tags::frameContent);
    if (content == item.items.end() || content->second.empty())
        return {};
    return content->second.front().string(tags::frameAcquisitionDateTime);
}

QString acquisitionText(const Dataset &ds)
{
    const QString dateTime = ds.string(tags::acquisitionDateTime);
    if (!dateTime.isEmpty())
        return dateTime;
    return ds.string(tags::acquisitionDate) + ds.string(tags::acquisitionTime);
}

// When the stack was acquired, and (for emission stacks) when emission began.
struct StackTimes {
    std::optional<Instant> acquisition;
    std::optional<Instant> emission;
    QString emissionText;
    AcquisitionInfo info;
};

StackTimes stackTimes(const std::vector<ImageFrame> &frames, bool isEmission)
{
    StackTimes times;
    for (const ImageFrame &frame : frames) {
        const Dataset &ds = datasetOf(frame);
        const QString zone = ds.string(tags::timezoneOffset);
        const QString frameDateTime = frameAcquisitionDateTime(frame);
        const QString acquired = acquisitionText(ds);
        if (const auto instant = dicomDateTime(acquired, zone))
            if (!times.acquisition || *instant < *times.acquisition)
                times.acquisition = instant;
        if (isEmission) {
            const QString text = !frameDateTime.isEmpty() ? frameDateTime : acquired;
            if (const auto instant = dicomDateTime(text, zone)) {
                if (!times.emission || *instant < *times.emission) {
                    times.emission = instant;
                    times.emissionText = text;
                }
            }
        }
        times.info.merge(AcquisitionInfo(ds, frameDateTime));
    }
    return times;
}

// The geometry of the sorted slices: the slice axis, the step between slice
// centres and, for unevenly spaced CT and MR stacks, each slice's position in
// units of the step.
struct SliceGeometry {
    Vec3 axis;
    float spacing = 1;
    std::vector<float> depths;
};

SliceGeometry sliceGeometry(const std::vector<ImageFrame> &sorted, Vec3 normal, const QString &modality)
{
    const std::size_t n = sorted.size();
    if (n == 1)
        return {normal, sorted.front().thickness, {}};

    const Vec3 p0 = sorted.front().origin;
    const Vec3 step = (sorted.back().origin - p0) / float(n - 1);
    const float mean = step.dot(normal);
    // Written so that NaN fails too.
    if (!(mean > minimumSliceStep))
        throw ImportError(overlapping);

    std::vector<float> d(n);
    for (std::size_t k = 0; k < n; ++k)
        d[k] = (sorted[k].origin - p0).dot(normal) / mean;
    // The ends are the ends by construction; rounding must not move them.
    d.front() = 0;
    d.back() = float(n - 1);

    const float tolerance = std::min(0.1f * mean, 0.3f);
    bool uneven = false;
    float largestDeviation = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const Vec3 expected = p0 + step * d[k];
        if (!((d[k] - d[k - 1]) * mean > minimumSliceStep) ||
            !((sorted[k].origin - expected).length() <= tolerance))
            throw ImportError(repeatedPosition);
    }
    for (std::size_t k = 0; k < n; ++k) {
        const float deviation = std::fabs(d[k] - float(k)) * mean;
        largestDeviation = std::max(largestDeviation, deviation);
        if (deviation > minimumSliceStep)
            uneven = true;
    }

    SliceGeometry geometry;
    geometry.spacing = step.length();
    geometry.axis = step / geometry.spacing;
    if (uneven) {
        if (modality == u"CT" || modality == u"MR")
            geometry.depths = std::move(d);
        else if (largestDeviation > tolerance)
            throw ImportError(unevenEmission);
    }
    return geometry;
}

bool hasFiniteGeometry(const ImageFrame &frame)
{
    return frame.origin.isFinite() && frame.x.isFinite() && frame.y.isFinite() &&
           std::isfinite(frame.spacing[0]) && std::isfinite(frame.spacing[1]) &&
           std::isfinite(frame.thickness);
}

// What converting one frame needs, fixed before any decoding starts.
struct SliceConversion {
    int shift = 0;
    std::uint32_t mask = 0;
    bool isSigned = false;
    std::int64_t signLimit = 0; // 2^(stored − 1)
    std::int64_t wrap = 0;      // 2^stored
    float scale = 1;            // slope × factor
    float offset = 0;           // factor × intercept
};

SliceConversion sliceConversion(const ImageFrame &frame, float factor)
{
    SliceConversion c;
    const TransferSyntax syntax = datasetOf(frame).syntax;
    // Compressed codecs hand back samples already aligned at bit 0; native and
    // RLE data keep the stored bits where High Bit puts them.
    const bool aligned = isEncapsulated(syntax) && syntax != TransferSyntax::rle;
    c.shift = aligned ? 0 : int(frame.high - frame.stored + 1);
    c.mask = frame.stored >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << frame.stored) - 1;
    c.isSigned = frame.isSigned;
    c.signLimit = std::int64_t(1) << (frame.stored - 1);
    c.wrap = std::int64_t(1) << frame.stored;
    c.scale = frame.slope * factor;
    c.offset = factor * frame.intercept;
    return c;
}

// Converts stored samples to calibrated values; false when any value is not
// finite. Kept free of branches on the sample so the loop vectorises. `read`
// gives sample i as an unsigned number.
template <typename Read>
bool convertStored(std::size_t count, Read read, const SliceConversion &c, float *out)
{
    bool finite = true;
    if (c.isSigned) {
        for (std::size_t i = 0; i < count; ++i) {
            std::int64_t v = std::int64_t((read(i) >> c.shift) & c.mask);
            v -= v >= c.signLimit ? c.wrap : 0;
            const float value = float(v) * c.scale + c.offset;
            finite &= std::isfinite(value);
            out[i] = value;
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t v = (read(i) >> c.shift) & c.mask;
            const float value = float(v) * c.scale + c.offset;
            finite &= std::isfinite(value);
            out[i] = value;
        }
    }
    return finite;
}

bool convertSamples(const std::vector<std::uint32_t> &samples, const SliceConversion &c, float *out)
{
    const std::uint32_t *in = samples.data();
    return convertStored(samples.size(), [in](std::size_t i) { return in[i]; }, c, out);
}

// The same straight from a frame's little-endian 16-bit words.
bool convertWords(const std::uint8_t *words, std::size_t count, const SliceConversion &c, float *out)
{
    if constexpr (std::endian::native == std::endian::little) {
        const auto read = [words](std::size_t i) {
            std::uint16_t word;
            std::memcpy(&word, words + 2 * i, sizeof word);
            return std::uint32_t(word);
        };
        return convertStored(count, read, c, out);
    } else {
        const auto read = [words](std::size_t i) {
            return std::uint32_t(words[2 * i]) | std::uint32_t(words[2 * i + 1]) << 8;
        };
        return convertStored(count, read, c, out);
    }
}

// The first failure in slice order, whichever thread met it: the build then
// reports what a slice-by-slice build would have reported.
class FirstFailure
{
public:
    bool skips(std::int64_t slice) const { return slice > first_.load(std::memory_order_relaxed); }

    void record(std::int64_t slice, QString message)
    {
        std::lock_guard guard(lock_);
        if (slice >= first_.load(std::memory_order_relaxed))
            return;
        first_.store(slice, std::memory_order_relaxed);
        message_ = std::move(message);
    }

    void rethrow() const
    {
        if (first_.load() != std::numeric_limits<std::int64_t>::max())
            throw ImportError(message_);
    }

private:
    std::atomic<std::int64_t> first_{std::numeric_limits<std::int64_t>::max()};
    std::mutex lock_;
    QString message_;
};

void checkConsistency(const ImageFrame &frame, const ImageFrame &reference, const Calibration &calibration,
                      const Calibration &referenceCalibration)
{
    const Dataset &ds = datasetOf(frame);
    const Dataset &ref = datasetOf(reference);
    const float spacingDifference = std::hypot(frame.spacing[0] - reference.spacing[0],
                                               frame.spacing[1] - reference.spacing[1]);
    const bool consistent = frame.width == reference.width && frame.height == reference.height &&
                            spacingDifference < 0.001f && (frame.x - reference.x).length() < 0.001f &&
                            (frame.y - reference.y).length() < 0.001f &&
                            ds.string(tags::frameOfReferenceUID) == ref.string(tags::frameOfReferenceUID) &&
                            ds.string(tags::studyInstanceUID) == ref.string(tags::studyInstanceUID) &&
                            calibration.unit == referenceCalibration.unit &&
                            ds.string(tags::photometric) == ref.string(tags::photometric);
    if (!consistent)
        throw ImportError(inconsistentStack);
}

// Keeps each normalisation factor only while every frame agrees on it.
void intersectNormalizations(SUVNormalizations &kept, const SUVNormalizations &frame)
{
    if (kept.sul != frame.sul)
        kept.sul.reset();
    if (kept.bsa != frame.bsa)
        kept.bsa.reset();
}

std::set<QString> correctionWords(const Dataset &ds)
{
    std::set<QString> words;
    const QString joined = ds.string(tags::correctedImage) + u'\\' + ds.string(tags::imageType);
    for (const QString &part : joined.split(u'\\', Qt::SkipEmptyParts))
        words.insert(part);
    const QString method = ds.string(tags::attenuationCorrectionMethod).trimmed().toUpper();
    if (!method.isEmpty()) {
        const bool uncorrected = std::any_of(uncorrectedMethods.begin(), uncorrectedMethods.end(),
                                             [&](const char *word) { return method == QLatin1String(word); });
        words.insert(uncorrected ? QStringLiteral("NOAC") : QStringLiteral("ATTN"));
    }
    return words;
}

const Dataset &tracerDataset(const std::vector<ImageFrame> &frames, const Dataset &reference)
{
    for (const ImageFrame &frame : frames) {
        const auto found = datasetOf(frame).items.find(tags::radiopharmaceuticalInformation);
        if (found != datasetOf(frame).items.end() && !found->second.empty())
            return datasetOf(frame);
    }
    return reference;
}

QStringList tracerNamesOf(const Dataset &ds)
{
    QStringList names;
    const auto found = ds.items.find(tags::radiopharmaceuticalInformation);
    if (found == ds.items.end())
        return names;
    const auto append = [&](const QString &text) {
        if (!text.isEmpty())
            names.append(text);
    };
    for (const Dataset &item : found->second) {
        append(item.string(tags::radiopharmaceutical));
        const auto codes = item.items.find(tags::radiopharmaceuticalCode);
        if (codes == item.items.end())
            continue;
        for (const Dataset &code : codes->second)
            append(code.string(tags::codeMeaning));
    }
    return names;
}

std::optional<Volume::Window> storedWindow(const Dataset &ds)
{
    const auto width = ds.floatValue(tags::windowWidth);
    const auto center = ds.floatValue(tags::windowCenter);
    if (!width || !(*width > 0) || !center)
        return std::nullopt;
    return Volume::Window{*width, *center};
}

QString sourceStackOf(const std::vector<ImageFrame> &sorted, const Dataset &reference)
{
    const ImageFrame &first = sorted.front();
    const ImageFrame &last = sorted.back();
    return QStringList{reference.string(tags::seriesInstanceUID),
                       datasetOf(first).string(tags::sopInstanceUID), QString::number(first.index),
                       datasetOf(last).string(tags::sopInstanceUID), QString::number(last.index),
                       QString::number(sorted.size())}
        .join(u'/');
}

// Decodes and converts every slice into its place in the voxel array, in
// parallel over slices. A few workers take the slices one after another, each
// with one buffer of decoded samples that it keeps from slice to slice.
// Returns the metal flag of each slice when asked for it.
std::vector<char> decodeSlices(const std::vector<ImageFrame> &sorted, const std::vector<SliceConversion> &conversions,
                               std::int64_t width, std::int64_t height, bool detectMetal, VoxelArray &voxels)
{
    const std::size_t n = sorted.size();
    const std::size_t sliceSize = std::size_t(width) * std::size_t(height);
    std::vector<char> metal(n, 0);
    FirstFailure failure;
    std::atomic<std::size_t> nextSlice{0};

    const auto decodeOne = [&](std::size_t slice, std::vector<std::uint32_t> &samples,
                               std::vector<std::uint8_t> &words) {
        const ImageFrame &frame = sorted[slice];
        float *out = voxels.data() + slice * sliceSize;
        try {
            // Plain 16-bit slices are converted from their bytes as read.
            const std::uint8_t *native =
                datasetOf(frame).nativeWords(int(frame.index), int(width), int(height), int(frame.bits), words);
            bool finite = false;
            if (native) {
                finite = convertWords(native, sliceSize, conversions[slice], out);
            } else {
                datasetOf(frame).decodeFrame(int(frame.index), int(width), int(height), int(frame.bits),
                                             int(frame.stored), samples);
                if (samples.size() != sliceSize) {
                    failure.record(std::int64_t(slice), inconsistentStack);
                    return;
                }
                finite = convertSamples(samples, conversions[slice], out);
            }
            if (!finite) {
                failure.record(std::int64_t(slice), invalidRescale);
                return;
            }
        } catch (const ImportError &error) {
            failure.record(std::int64_t(slice), error.message);
            return;
        } catch (const std::bad_alloc &) {
            failure.record(std::int64_t(slice), memoryBudget);
            return;
        }
        if (detectMetal)
            metal[slice] = MetalDetection::hasMetal(out, std::ptrdiff_t(sliceSize)) ? 1 : 0;
    };
    const auto work = [&](const int &) {
        std::vector<std::uint32_t> samples;
        std::vector<std::uint8_t> words;
        for (std::size_t slice = nextSlice++; slice < n; slice = nextSlice++)
            if (!failure.skips(std::int64_t(slice)))
                decodeOne(slice, samples, words);
    };

    // The calling thread is one of the workers, so a build started from a
    // pool thread cannot wait on itself: a worker that starts late finds the
    // slices taken.
    const int helpers = std::max(0, QThreadPool::globalInstance()->maxThreadCount());
    std::vector<int> workers(std::size_t(std::min<std::int64_t>(helpers + 1, std::int64_t(n))));
    parallelForEach(QThreadPool::globalInstance(), workers, work);
    failure.rethrow();
    return metal;
}

// Every frame is checked before the first one is decoded, so a stack that
// fails costs no decoding. Narrows the SUV normalisations to those every
// frame allows.
std::vector<SliceConversion> checkedSliceConversions(const std::vector<ImageFrame> &frames,
                                                     const ImageFrame &reference, const StackTimes &times,
                                                     const Calibration &referenceCalibration,
                                                     std::optional<SUVNormalizations> &normalizations)
{
    std::vector<SliceConversion> conversions;
    conversions.reserve(frames.size());
    for (const ImageFrame &frame : frames) {
        const Calibration calibration(datasetOf(frame), times.acquisition);
        checkConsistency(frame, reference, calibration, referenceCalibration);
        if (normalizations)
            intersectNormalizations(*normalizations, SUVNormalizations(datasetOf(frame)));
        const SliceConversion conversion = sliceConversion(frame, calibration.factor);
        // Each would turn every value of the slice into NaN or an infinity.
        if (!std::isfinite(conversion.scale) || !std::isfinite(conversion.offset))
            throw ImportError(invalidRescale);
        conversions.push_back(conversion);
    }
    return conversions;
}

// The voxels of the sorted stack, and for CT which slices hold metal.
VoxelArray decodedStackVoxels(const std::vector<ImageFrame> &frames, const std::vector<SliceConversion> &conversions,
                              std::int64_t width, std::int64_t height, bool isCT, std::vector<char> &metal)
{
    const auto n = std::int64_t(frames.size());
    // Not initialised: every slice is written whole by its decoder or the
    // build fails, and the pages are first touched by the thread decoding
    // into them rather than by one thread clearing them all beforehand.
    QElapsedTimer clock;
    clock.start();
    VoxelArray voxels;
    try {
        voxels = VoxelArray::uninitialized(std::size_t(n) * std::size_t(width) * std::size_t(height));
    } catch (const std::bad_alloc &) {
        throw ImportError(memoryBudget);
    }
    allocateNanoseconds.fetch_add(clock.nsecsElapsed(), std::memory_order_relaxed);
    clock.restart();
    metal = decodeSlices(frames, conversions, width, height, isCT, voxels);
    decodeNanoseconds.fetch_add(clock.nsecsElapsed(), std::memory_order_relaxed);
    return voxels;
}

// Everything of the volume but its voxels, read from the sorted stack.
Volume::Parameters builtVolumeParameters(const std::vector<ImageFrame> &frames, const ImageFrame &reference,
                                         SliceGeometry &geometry, const StackTimes &times, const Dataset &tracer,
                                         const Calibration &referenceCalibration,
                                         const std::optional<SUVNormalizations> &normalizations,
                                         const std::vector<char> &metal, const std::optional<QString> &date)
{
    const Dataset &ref = datasetOf(reference);
    const QString modality = ref.string(tags::modality);
    const bool isCT = modality == u"CT";
    Volume::Parameters p;
    p.name = ref.string(tags::seriesDescription);
    if (p.name.isEmpty())
        p.name = modality + QStringLiteral(" series");
    p.modality = modality;
    p.study = ref.string(tags::studyInstanceUID);
    p.frame = ref.string(tags::frameOfReferenceUID);
    p.unit = isCT ? QStringLiteral("HU") : modality == u"MR" ? QStringLiteral("a.u.") : referenceCalibration.unit;
    p.size = {std::int64_t(reference.width), std::int64_t(reference.height), std::int64_t(frames.size())};
    p.spacing = {reference.spacing[0], reference.spacing[1], geometry.spacing};
    p.origin = frames.front().origin;
    p.axes = Mat3::fromColumns(reference.x, reference.y, geometry.axis);
    p.inverted = ref.string(tags::photometric) == u"MONOCHROME1";
    p.window = storedWindow(ref);
    p.depths = std::move(geometry.depths);
    p.petCorrections = correctionWords(ref);
    p.sourceStack = sourceStackOf(frames, ref);
    p.acquisition = times.info;
    const QString patientID = ref.string(tags::patientID);
    if (!patientID.isEmpty())
        p.patientKey = ref.string(tags::issuerOfPatientID) + u'|' + patientID;
    p.clinicalFrames.reserve(frames.size());
    for (const ImageFrame &frame : frames) {
        ClinicalMetadata metadata(datasetOf(frame), int(frame.index));
        if (date)
            metadata.setDate(*date);
        p.clinicalFrames.push_back(std::move(metadata));
    }
    p.tracerRows = TracerFooter::lines(tracer, times.emissionText);
    p.tracerNames = tracerNamesOf(tracer);
    p.normalizations = normalizations;
    p.reconstructionKernel = ref.string(tags::convolutionKernel);
    p.nominalThickness = ref.floatValue(tags::sliceThickness);
    p.description = QStringList{ref.string(tags::sequenceName), ref.string(tags::protocolName),
                                ref.string(tags::imageType)}
                        .join(u' ');
    if (isCT) {
        std::vector<std::int64_t> metalSlices;
        for (std::size_t k = 0; k < metal.size(); ++k)
            if (metal[k])
                metalSlices.push_back(std::int64_t(k));
        p.metalSliceIndices = std::move(metalSlices);
    }
    return p;
}

} // namespace

namespace VolumeBuilder {

PhaseTimes phaseTimes()
{
    return {double(allocateNanoseconds.load(std::memory_order_relaxed)) / 1e9,
            double(decodeNanoseconds.load(std::memory_order_relaxed)) / 1e9};
}

std::uint64_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::uint64_t(4) << 30;
    const auto total = std::uint64_t(pages);
    const auto size = std::uint64_t(pageSize);
    if (total > std::numeric_limits<std::uint64_t>::max() / size)
        return std::numeric_limits<std::uint64_t>::max();
    return total * size;
}

void checkLimits(std::int64_t frames, std::int64_t width, std::int64_t height, std::uint64_t memory)
{
    if (frames > maximumFrames)
        throw ImportError(depthLimit);
    // Frames are at most 2048 and each side at most 2048, so the product fits;
    // anything outside those ranges cannot describe a volume.
    if (frames < 0 || width < 0 || height < 0 || width > 65536 || height > 65536)
        throw ImportError(inconsistentStack);
    const auto voxels = std::uint64_t(frames) * std::uint64_t(width) * std::uint64_t(height);
    if (voxels > 0 && memory / 16 < voxels)
        throw ImportError(memoryBudget);
}

void sortStack(std::vector<ImageFrame> &frames, const ImageFrame &reference, Vec3 normal)
{
    // Positions are measured from the reference frame so the values stay small.
    // A position that is not a number sorts last, so the order stays a strict
    // weak order whatever the input.
    std::vector<std::pair<float, std::size_t>> keys(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const float position = (frames[i].origin - reference.origin).dot(normal);
        keys[i] = {std::isnan(position) ? std::numeric_limits<float>::infinity() : position, i};
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<ImageFrame> sorted;
    sorted.reserve(frames.size());
    for (const auto &key : keys)
        sorted.push_back(std::move(frames[key.second]));
    frames = std::move(sorted);
}

std::shared_ptr<Volume> build(std::vector<ImageFrame> frames, const std::optional<QString> &date,
                              std::uint64_t memory)
{
    if (frames.empty())
        throw ImportError(inconsistentStack);
    for (const ImageFrame &frame : frames)
        if (!frame.ds || !hasFiniteGeometry(frame))
            throw ImportError(inconsistentStack);

    // The reference is a copy: sorting reorders the list it came from.
    const ImageFrame reference = frames.front();
    const Dataset &ref = datasetOf(reference);
    const QString modality = ref.string(tags::modality);
    const bool isEmission = modality == u"PT" || modality == u"NM";
    const auto n = std::int64_t(frames.size());
    const std::int64_t width = reference.width;
    const std::int64_t height = reference.height;

    checkLimits(n, width, height, memory);

    const StackTimes times = stackTimes(frames, isEmission);
    const Dataset &tracer = tracerDataset(frames, ref);

    const Vec3 normal = reference.x.cross(reference.y).normalized();
    sortStack(frames, reference, normal);
    SliceGeometry geometry = sliceGeometry(frames, normal, modality);

    const Calibration referenceCalibration(ref, times.acquisition);
    std::optional<SUVNormalizations> normalizations;
    if (referenceCalibration.unit == u"SUVbw")
        normalizations = SUVNormalizations(ref);
    const std::vector<SliceConversion> conversions =
        checkedSliceConversions(frames, reference, times, referenceCalibration, normalizations);

    std::vector<char> metal;
    VoxelArray voxels = decodedStackVoxels(frames, conversions, width, height, modality == u"CT", metal);

    std::shared_ptr<Volume> volume = Volume::create(
        builtVolumeParameters(frames, reference, geometry, times, tracer, referenceCalibration, normalizations,
                              metal, date),
        std::move(voxels));

    const std::optional<Instant> tracerTime = times.acquisition ? times.acquisition : times.emission;
    if (const auto administration = TracerAdministration::fromDataset(tracer, tracerTime))
        volume->tracerCalibration = std::make_shared<TracerCalibration>(*administration);
    return volume;
}

} // namespace VolumeBuilder
