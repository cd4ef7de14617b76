/*
 * Turns the frames of a data set into RGBA captures for display. ReferenceCapture::decode() checks
 * size and layout first and then takes one of three routes per frame: colour samples are copied,
 * greyscale projections are rescaled and windowed, and other images are built into a volume and
 * shown with its default window. Failed checks throw ImportError through fail(). Counts are kept
 * only for timed projection frames, since buildPlanarVolume() needs them; ReferenceSeries later
 * judges the whole series by the planar volume of its first frame.
 */
#include "volume/ReferenceSeries.h"

#include "dicom/Tags.h"
#include "dicom/ImageFrame.h"
#include "base/ImportError.h"
#include "volume/Volume.h"
#include "volume/VolumeBuilder.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <new>

namespace {

const QString oversized = QStringLiteral("Invalid or oversized reference capture");
const QString unsupportedColor = QStringLiteral("Unsupported color reference encoding");
const QString unsupportedProjection = QStringLiteral("Unsupported projection image encoding");
const QString cannotDisplay = QStringLiteral("Cannot display reference capture");

// Because this does not return, callers can dereference an optional right after the check that
// calls it.
[[noreturn]] void fail(const QString &message)
{
    throw ImportError(message);
}

// isPlanarNM() asks for upper case and so ignores case; isSurview() compares the text as stored.
QStringList imageTypeComponents(const Dataset &dataset, bool upperCased)
{
    const QString text = dataset.string(tags::imageType);
    return (upperCased ? text.toUpper() : text).split(u'\\');
}

// The linear VOI function: centre and width in stored-value units, output 0 … 1.
struct Window {
    float width = 1;
    float centre = 0;

    // Maps a value to 0 … 255. With width 100 and centre 50, 0 gives 0, 49.5 gives 128 and 99
    // gives 255.
    std::uint8_t byte(float x, bool invert) const
    {
        float v = 0;
        if (std::isnan(x)) {
            v = 0;
        } else if (width == 1) {
            // The linear formula would divide by width - 1 = 0, so a width of 1 becomes a
            // threshold.
            v = x > centre - 0.5f ? 1.0f : 0.0f;
        } else {
            v = std::clamp((x - (centre - 0.5f)) / (width - 1) + 0.5f, 0.0f, 1.0f);
            if (std::isnan(v)) // (an infinite x over an infinite width)
                v = 0;
        }
        // Inversion comes last, so a NaN, drawn as 0, turns white in an inverted image.
        if (invert)
            v = 1 - v;
        return std::uint8_t(std::lround(v * 255.0f));
    }
};

bool isFinite(float value)
{
    return std::isfinite(value);
}

// Width from the range of the frame's values; values the rescale pushed beyond
// float range are left out so that one of them cannot blank the frame.
Window rangeWindow(const std::vector<float> &values)
{
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    for (float value : values) {
        if (!isFinite(value))
            continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // Without a finite value the limits never cross; this window then puts the threshold at 0.
    if (low > high)
        return {1, 0.5f};
    // Values from 0 to 99 give width 100 and centre 50, which maps the lowest to black and the
    // highest to white.
    return {high - low + 1, (low + high + 1) / 2};
}

// A preview window that ignores the empty background and the hottest few
// pixels of an emission frame, from at most about 16384 sampled values.
std::optional<Window> robustPreviewWindow(const std::vector<float> &values)
{
    // A frame of 256 × 256 = 65536 values is sampled at every fourth one.
    const std::size_t step = std::max<std::size_t>(values.size(), 16384) / 16384;
    std::vector<float> positive;
    for (std::size_t i = 0; i < values.size(); i += step) {
        if (values[i] > 0 && isFinite(values[i]))
            positive.push_back(values[i]);
    }
    if (positive.empty())
        return std::nullopt;
    std::sort(positive.begin(), positive.end());
    // Takes the 97th percentile: of 1000 positive samples, the one at index 999 × 97 / 100 = 969.
    // Brighter pixels saturate, and the minimum of 1 keeps the width usable.
    const float width = std::max(positive[((positive.size() - 1) * 97) / 100], 1.0f);
    // A centre at half the width puts black at 0.
    return Window{width, width / 2};
}

// The stored layout of a greyscale projection image, checked once per data set.
struct GreyLayout {
    int bitsAllocated = 0;
    int bitsStored = 0;
    int highBit = 0;
    bool isSigned = false;
    float slope = 1;
    float intercept = 0;
    bool invert = false;
};

// Throws for a layout that storedValues() could not unpack. A missing Pixel Representation is read
// as unsigned, and a missing rescale as slope 1, intercept 0.
GreyLayout greyLayout(const Dataset &dataset)
{
    const QString photometric = dataset.string(tags::photometric);
    if (photometric != QLatin1String("MONOCHROME1") && photometric != QLatin1String("MONOCHROME2"))
        fail(unsupportedProjection);
    // Comparing with a filled optional also rejects a data set that lacks the attribute.
    if (dataset.uint16(tags::samplesPerPixel) != std::optional<std::uint16_t>(1))
        fail(unsupportedProjection);
    const auto bits = dataset.uint16(tags::bitsAllocated);
    const auto stored = dataset.uint16(tags::bitsStored);
    const auto high = dataset.uint16(tags::highBit);
    if (!bits || (*bits != 8 && *bits != 16 && *bits != 32))
        fail(unsupportedProjection);
    if (!stored || *stored < 1 || *stored > *bits)
        fail(unsupportedProjection);
    // The high bit must leave room for all stored bits below it, which keeps the shift in
    // storedValues() from going negative.
    if (!high || *high + 1 < *stored || *high >= *bits)
        fail(unsupportedProjection);

    GreyLayout layout;
    layout.bitsAllocated = *bits;
    layout.bitsStored = *stored;
    layout.highBit = *high;
    layout.isSigned = dataset.uint16(tags::pixelRepresentation) == std::optional<std::uint16_t>(1);
    layout.slope = dataset.floatValue(tags::rescaleSlope).value_or(1);
    layout.intercept = dataset.floatValue(tags::rescaleIntercept).value_or(0);
    layout.invert = photometric == QLatin1String("MONOCHROME1");
    return layout;
}

std::vector<float> storedValues(const std::vector<std::uint32_t> &samples, const GreyLayout &layout)
{
    // Twelve stored bits with high bit 11 need no shift; with high bit 15 they are shifted down by
    // 4.
    const int shift = layout.highBit - layout.bitsStored + 1;
    // Computed in 64 bits because 32 stored bits give a range of 2^32.
    const std::int64_t range = std::int64_t(1) << layout.bitsStored;
    const std::uint32_t mask = std::uint32_t(range - 1);
    const std::int64_t largestPositive = range / 2 - 1;
    std::vector<float> values(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Shifting a 32-bit value by 32 or more is undefined, hence the guard.
        std::int64_t v = shift >= 32 ? 0 : std::int64_t((samples[i] >> shift) & mask);
        // Two's complement by hand: for 12 signed bits, 4095 exceeds 2047 and becomes 4095 - 4096
        // = -1.
        if (layout.isSigned && v > largestPositive)
            v -= range;
        values[i] = float(v) * layout.slope + layout.intercept;
    }
    return values;
}

// Only uncompressed 8-bit unsigned RGB passes. A missing Planar Configuration reads as 2 and is
// refused, because the sample order would be unknown.
void checkColorLayout(const Dataset &dataset)
{
    const bool valid = dataset.string(tags::photometric) == QLatin1String("RGB") &&
                       !isEncapsulated(dataset.syntax) &&
                       dataset.uint16(tags::bitsAllocated) == std::optional<std::uint16_t>(8) &&
                       dataset.uint16(tags::bitsStored) == std::optional<std::uint16_t>(8) &&
                       dataset.uint16(tags::highBit) == std::optional<std::uint16_t>(7) &&
                       dataset.uint16(tags::pixelRepresentation) == std::optional<std::uint16_t>(0) &&
                       dataset.uint16(tags::planarConfiguration).value_or(2) <= 1;
    if (!valid)
        fail(unsupportedColor);
}

// An RGBA bitmap of width × height whose `pixels` × 4 bytes `fill` writes;
// running out of memory fails the display.
template <typename Fill>
Bitmap rgbaBitmap(int width, int height, std::size_t pixels, Fill fill)
{
    Bitmap bitmap;
    try {
        auto rgba = std::make_shared<std::vector<std::uint8_t>>(pixels * 4);
        // fill runs inside the try block, so an allocation that fails there is reported in the
        // same way.
        fill(rgba->data());
        bitmap.rgba = std::move(rgba);
    } catch (const std::bad_alloc &) {
        fail(cannotDisplay);
    }
    bitmap.width = width;
    bitmap.height = height;
    return bitmap;
}

// Bitmaps are RGBA; grey bytes fill red, green and blue alike.
Bitmap greyBitmap(int width, int height, const std::vector<std::uint8_t> &grey)
{
    return rgbaBitmap(width, height, grey.size(), [&](std::uint8_t *out) {
        for (std::uint8_t value : grey) {
            *out++ = value;
            *out++ = value;
            *out++ = value;
            *out++ = 255;
        }
    });
}

Bitmap colorBitmap(const Dataset &dataset, int frame, int width, int height, bool planar)
{
    // The three samples of a pixel are requested as three columns, hence the tripled width.
    const std::vector<std::uint32_t> samples = dataset.decodeFrame(frame, width * 3, height, 8, 8);
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (samples.size() != pixels * 3)
        fail(cannotDisplay);
    return rgbaBitmap(width, height, pixels, [&](std::uint8_t *out) {
        for (std::size_t k = 0; k < pixels; ++k) {
            // Planar data holds all red, then all green, then all blue. In a four-pixel image,
            // green of pixel 2 is at 1 × 4 + 2 = 6 when planar and at 3 × 2 + 1 = 7 when
            // interleaved.
            for (std::size_t c = 0; c < 3; ++c)
                *out++ = std::uint8_t(planar ? samples[c * pixels + k] : samples[3 * k + c]);
            *out++ = 255;
        }
    });
}

std::vector<std::uint8_t> windowed(std::span<const float> values, Window window, bool invert)
{
    // A width below 1, such as 0 from a file, becomes 1, which byte() treats as a threshold.
    window.width = std::max(window.width, 1.0f);
    std::vector<std::uint8_t> bytes(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        bytes[i] = window.byte(values[i], invert);
    return bytes;
}

// The file's window when it holds one that can be used.
std::optional<Window> storedWindow(const Dataset &dataset)
{
    const auto width = dataset.floatValue(tags::windowWidth);
    const auto centre = dataset.floatValue(tags::windowCenter);
    if (!width || !centre)
        return std::nullopt;
    return Window{*width, *centre};
}

// counts stays null unless the caller asked to keep the rescaled values.
struct DecodedFrame {
    Bitmap image;
    std::shared_ptr<const std::vector<float>> counts;
};

DecodedFrame projectionFrame(const Dataset &dataset, int frame, int width, int height,
                             const GreyLayout &layout, bool keepCounts, bool robustPreview)
{
    const std::vector<std::uint32_t> samples =
        dataset.decodeFrame(frame, width, height, layout.bitsAllocated, layout.bitsStored);
    if (samples.size() != std::size_t(width) * std::size_t(height))
        fail(cannotDisplay);
    std::vector<float> values = storedValues(samples, layout);

    // The file's window is preferred, then the range of the frame. The robust preview replaces
    // either one, but only if the frame has a positive value.
    Window window = storedWindow(dataset).value_or(rangeWindow(values));
    if (robustPreview) {
        if (const auto preview = robustPreviewWindow(values))
            window = *preview;
    }
    DecodedFrame decoded;
    decoded.image = greyBitmap(width, height, windowed(values, window, layout.invert));
    // The values may be moved only now, after the bitmap has been made from them.
    if (keepCounts)
        decoded.counts = std::make_shared<const std::vector<float>>(std::move(values));
    return decoded;
}

// Builds a volume from this one frame, so rescaling, default window and inversion come from the
// volume.
DecodedFrame volumeFrame(const ImageFrame &frame)
{
    const std::shared_ptr<Volume> volume =
        VolumeBuilder::build({frame}, std::nullopt, VolumeBuilder::physicalMemory());
    const std::int64_t width = volume->size[0];
    const std::int64_t height = volume->size[1];
    // The voxels must fill exactly one slice, as the bitmap takes its pixel count from them.
    if (width < 1 || height < 1 || volume->voxels.size() != std::size_t(width * height))
        fail(cannotDisplay);
    const Window window{volume->defaultWindow.width, volume->defaultWindow.level};
    DecodedFrame decoded;
    decoded.image = greyBitmap(int(width), int(height), windowed(volume->voxels, window, volume->inverted));
    return decoded;
}

// Returns 0 when the number is missing or is not an integer.
std::int64_t instanceNumber(const Dataset &dataset)
{
    bool ok = false;
    const qlonglong value = dataset.string(tags::instanceNumber).toLongLong(&ok);
    return ok ? value : 0;
}

QString countUnit(const Dataset &dataset)
{
    const QString text = dataset.string(tags::units);
    if (text.isEmpty() || text == QLatin1String("CNTS"))
        return QStringLiteral("counts");
    return text;
}

// The peak is at least 1, even without counts or for an all-zero frame; infinite and NaN values
// are skipped.
float peakOf(const std::shared_ptr<const std::vector<float>> &counts)
{
    float peak = 1;
    if (counts) {
        for (float value : *counts) {
            if (isFinite(value))
                peak = std::max(peak, value);
        }
    }
    return peak;
}

} // namespace

// Meaningful only once buildPlanarVolume() has run on the first frame; until then the answer is
// false.
bool ReferenceSeries::isDynamic() const
{
    if (frames.empty() || !frames.front().planarVolume)
        return false;
    const auto &view = frames.front().planarVolume->detectorView;
    return view && view->dynamic;
}

// Each frame of a static planar series counts as an image of its own. A dynamic series, one
// without a planar volume and an empty one count as 1.
std::int64_t ReferenceSeries::imageCount() const
{
    if (frames.empty() || !frames.front().planarVolume || isDynamic())
        return 1;
    return std::int64_t(frames.size());
}

bool ReferenceSeries::isPlanarNM(const Dataset &dataset)
{
    if (dataset.string(tags::modality) != QLatin1String("NM"))
        return false;
    const QStringList types = imageTypeComponents(dataset, true);
    return types.contains(QLatin1String("STATIC")) || types.contains(QLatin1String("DYNAMIC")) ||
           types.contains(QLatin1String("WHOLE BODY"));
}

bool ReferenceSeries::isSurview(const Dataset &dataset)
{
    static const QStringList secondaryCaptureClasses = {
        QStringLiteral("1.2.840.10008.5.1.4.1.1.7"),   QStringLiteral("1.2.840.10008.5.1.4.1.1.7.1"),
        QStringLiteral("1.2.840.10008.5.1.4.1.1.7.2"), QStringLiteral("1.2.840.10008.5.1.4.1.1.7.3"),
        QStringLiteral("1.2.840.10008.5.1.4.1.1.7.4"),
    };
    if (!secondaryCaptureClasses.contains(dataset.string(tags::sopClassUID)))
        return false;
    // Three samples per pixel are enough for a secondary capture; a greyscale one must name a
    // surview in its Image Type.
    if (dataset.uint16(tags::samplesPerPixel) == std::optional<std::uint16_t>(3))
        return true;
    const QStringList types = imageTypeComponents(dataset, false);
    return types.contains(QLatin1String("REF_SURVIEW")) || types.contains(QLatin1String("EXECUTED_SURVIEW"));
}

std::vector<ReferenceCapture> ReferenceCapture::decode(const Dataset &dataset, bool projection, int frame,
                                                       bool allFrames)
{
    // Uses this machine's memory as the limit; the other overload lets the caller set it.
    return decode(dataset, projection, frame, allFrames, VolumeBuilder::physicalMemory());
}

std::vector<ReferenceCapture> ReferenceCapture::decode(const Dataset &dataset, bool projection, int frame,
                                                       bool allFrames, std::uint64_t physicalMemory)
{
    const int count = dataset.frameCount();
    const int width = dataset.uint16(tags::columns).value_or(0);
    const int height = dataset.uint16(tags::rows).value_or(0);
    if (width < 1 || height < 1)
        fail(oversized);
    // At most 65535² × 2048 samples: no overflow in 64 bits.
    const std::uint64_t total = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(count);
    // Allows one sample per 32 bytes of memory: 32 GiB admits 2^30 samples. The check precedes
    // decoding, so an oversized data set is refused before its frames take up memory.
    if (total > (physicalMemory >> 5))
        fail(oversized);

    const bool color = dataset.uint16(tags::samplesPerPixel) == std::optional<std::uint16_t>(3);
    bool planarColor = false;
    GreyLayout layout;
    std::vector<ImageFrame> geometry;
    // Colour wins over the projection flag. The layout is checked once here, as it holds for all
    // frames of the data set.
    if (color) {
        checkColorLayout(dataset);
        planarColor = dataset.uint16(tags::planarConfiguration) == std::optional<std::uint16_t>(1);
    } else if (projection) {
        layout = greyLayout(dataset);
    } else {
        geometry = ImageFrame::frames(dataset);
    }

    // A frame number out of range is moved to the nearest frame: with 10 frames, 12 shows frame 9.
    int first = std::clamp(frame, 0, count - 1);
    int last = first;
    std::vector<std::optional<float>> times;
    // Elapsed times belong to a whole planar NM series, so decoding a single frame gives none.
    const bool timed = allFrames && ReferenceSeries::isPlanarNM(dataset);
    if (allFrames) {
        first = 0;
        last = count - 1;
        if (timed)
            times = frameTimes(dataset, count);
    }
    const bool keepCounts = timed && !color && projection;
    const QString modality = dataset.string(tags::modality);
    // Applies only when a single emission frame is decoded; a full series keeps the file's window
    // or each frame's own range.
    const bool robustPreview =
        !allFrames && (modality == QLatin1String("NM") || modality == QLatin1String("PT"));

    const std::int64_t instance = instanceNumber(dataset);
    const QString sop = dataset.string(tags::sopInstanceUID);
    const QString unit = countUnit(dataset);

    std::vector<ReferenceCapture> captures;
    captures.reserve(std::size_t(last - first + 1));
    for (int i = first; i <= last; ++i) {
        DecodedFrame decoded;
        if (color) {
            decoded.image = colorBitmap(dataset, i, width, height, planarColor);
        } else if (projection) {
            decoded = projectionFrame(dataset, i, width, height, layout, keepCounts, robustPreview);
        } else {
            // The geometry list can be shorter than the frame count, so the index is checked
            // before use.
            if (std::size_t(i) >= geometry.size())
                fail(oversized);
            decoded = volumeFrame(geometry[std::size_t(i)]);
        }

        ReferenceCapture capture;
        capture.image = std::move(decoded.image);
        capture.instance = instance;
        capture.sop = sop;
        capture.frame = i;
        // Read per frame, unlike the instance, UID and unit above, which are shared by all
        // captures.
        capture.clinical = ClinicalMetadata(dataset, i);
        capture.counts = std::move(decoded.counts);
        capture.unit = unit;
        if (timed && std::size_t(i) < times.size())
            capture.elapsedSeconds = times[std::size_t(i)];
        // Must follow the move into capture.counts; decoded.counts is empty by now.
        capture.peak = peakOf(capture.counts);
        captures.push_back(std::move(capture));
    }
    return captures;
}
