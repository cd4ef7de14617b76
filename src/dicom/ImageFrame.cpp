/*
 * Checks a data set's header and builds one ImageFrame per frame, with its place in patient space
 * and its rescale values. ImageFrame::frames checks the pixel format, the per-frame item count and
 * the NM rules once, gathers what the frames share in a FrameStackContext and calls frameOfStack
 * for each index. There, values are taken from the frame's own functional group or the shared one,
 * with the data set's top level as the last resort for most. A single faulty frame makes the whole
 * call throw.
 */
#include "dicom/ImageFrame.h"

#include "dicom/Tags.h"
#include "base/ImportError.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString invalidPixelFormat = QStringLiteral("Invalid monochrome pixel format");
const QString missingGeometry = QStringLiteral("Missing patient position, orientation or pixel spacing");
const QString unsupportedNMOrganization = QStringLiteral("Unsupported NM frame organization");
const QString missingPerFramePosition = QStringLiteral("Missing per-frame patient position");

// Patient coordinates beyond ten metres describe no patient; refusing them keeps
// every later product and difference of positions finite.
constexpr float maximumCoordinate = 1e7f;

// The ranges given for ImageFrame hold for these values once checkedPixelFormat has returned them.
struct PixelFormat {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bits = 0;
    std::int64_t stored = 0;
    std::int64_t high = 0;
    bool isSigned = false;
};

PixelFormat checkedPixelFormat(const Dataset &ds)
{
    // Every fault gets the same message, which does not tell the element at fault.
    const auto fail = [] { return ImportError(invalidPixelFormat); };
    const auto columns = ds.uint16(tags::columns);
    if (!columns || *columns < 1 || *columns > 2048)
        throw fail();
    const auto rows = ds.uint16(tags::rows);
    if (!rows || *rows < 1 || *rows > 2048)
        throw fail();
    // Comparing the optional itself refuses a missing element as well as any count other than 1.
    if (ds.uint16(tags::samplesPerPixel) != std::optional<std::uint16_t>(1))
        throw fail();
    const QString photometric = ds.string(tags::photometric);
    if (photometric != u"MONOCHROME1" && photometric != u"MONOCHROME2")
        throw fail();
    const auto bits = ds.uint16(tags::bitsAllocated);
    if (!bits || (*bits != 8 && *bits != 16 && *bits != 32))
        throw fail();
    const auto stored = ds.uint16(tags::bitsStored);
    if (!stored || *stored == 0 || *stored > *bits)
        throw fail();
    const auto high = ds.uint16(tags::highBit);
    // High Bit counts from 0: 12 stored bits in 16 allocated need a value from 11 to 15, and 10
    // fails because 10 + 1 < 12.
    if (!high || *high + 1 < *stored || *high >= *bits)
        throw fail();
    const auto representation = ds.uint16(tags::pixelRepresentation);
    if (!representation || *representation > 1)
        throw fail();
    return {*columns, *rows, *bits, *stored, *high, *representation == 1};
}

// The functional group of one frame: its own item first, then the shared one.
const Dataset *groupItem(const Dataset *perFrame, const Dataset *shared, Tag sequence)
{
    // The choice is made for the item as a whole: an element missing from the frame's own item is
    // not filled in from the shared one.
    if (const Dataset *own = firstSequenceItem(perFrame, sequence))
        return own;
    return firstSequenceItem(shared, sequence);
}

// A multi-valued decimal element from the first source that holds it at all;
// later sources are not consulted even when that value does not parse.
std::vector<float> floatsFromFirstHolder(std::initializer_list<const Dataset *> sources, Tag tag)
{
    for (const Dataset *source : sources)
        if (source && source->values.contains(tag))
            return source->floats(tag);
    // An empty list then fails the size checks in frameOfStack.
    return {};
}

// Unlike floatsFromFirstHolder, this goes on to the data set whenever the item yields no number,
// even if it holds the element.
std::optional<float> floatFromItemOrDataset(const Dataset *item, const Dataset &ds, Tag tag)
{
    if (item)
        if (const auto value = item->floatValue(tag))
            return value;
    return ds.floatValue(tag);
}

// Image Type holds several values parted by backslashes; one of them must match as a whole, at any
// place.
bool isReconstructedTomography(const Dataset &ds)
{
    const QStringList parts = ds.string(tags::imageType).split(u'\\');
    return parts.contains(QStringLiteral("RECON TOMO"));
}

// The NM rules, checked once per data set. Returns the slice vector to use for
// derived positions (empty when none applies).
std::vector<std::uint16_t> checkedNMOrganization(const Dataset &ds, int frameCount,
                                                 bool hasPerFrameGroups)
{
    const auto detectors = ds.items.find(tags::detectorInformation);
    // No detector item or a single one passes; a second one is refused.
    const bool tooManyDetectors = detectors != ds.items.end() && detectors->second.size() > 1;
    if (!isReconstructedTomography(ds) || tooManyDetectors)
        throw ImportError(QStringLiteral("Requires reconstructed static SPECT"));
    // A single frame needs no derived position. With per-frame groups the Slice Vector is not
    // consulted, and a position that still has to be derived goes by the frame index.
    if (frameCount <= 1 || hasPerFrameGroups)
        return {};
    // Each frame must be a slice of its own: 128 frames over 64 slices are refused.
    if (ds.uint16(tags::numberOfSlices) != std::optional<std::uint16_t>(std::uint16_t(frameCount)))
        throw ImportError(unsupportedNMOrganization);
    std::vector<std::uint16_t> vector = ds.uint16s(tags::sliceVector);
    // Without a Slice Vector the frames count as slices in their stored order.
    if (vector.empty())
        return vector;
    // Slice numbers 1 to frameCount must each occur once, in any order: 3 1 2 passes for three
    // frames, 1 1 3 does not. A copy is sorted because the order in vector is what tells each
    // frame its slice.
    std::vector<std::uint16_t> sorted = vector;
    std::sort(sorted.begin(), sorted.end());
    bool isPermutation = sorted.size() == std::size_t(frameCount);
    for (std::size_t i = 0; isPermutation && i < sorted.size(); ++i)
        isPermutation = sorted[i] == i + 1;
    if (!isPermutation)
        throw ImportError(unsupportedNMOrganization);
    return vector;
}

bool isSensibleCoordinate(float value)
{
    return std::isfinite(value) && std::fabs(value) <= maximumCoordinate;
}

bool isSensible(Vec3 v)
{
    return isSensibleCoordinate(v.x) && isSensibleCoordinate(v.y) && isSensibleCoordinate(v.z);
}

// What every frame of one data set shares while its frames are read.
struct FrameStackContext {
    std::shared_ptr<const Dataset> dataset;
    PixelFormat format;
    // This and detector point into dataset, which the shared pointer above keeps alive; both are
    // null when absent.
    const Dataset *shared = nullptr;   // the shared functional groups
    const Dataset *detector = nullptr; // NM's detector information
    int frameCount = 0;
    bool isTomography = false;
    // Slice number of each frame, from 1; empty when the frame index is to be used.
    std::vector<std::uint16_t> sliceVector;
};

// Frame i, its geometry checked; own is its per-frame functional groups item.
ImageFrame frameOfStack(const FrameStackContext &stack, int i, const Dataset *own)
{
    const Dataset &ds = *stack.dataset;
    const Dataset *measures = groupItem(own, stack.shared, tags::pixelMeasures);
    const Dataset *position = groupItem(own, stack.shared, tags::planePosition);
    const Dataset *orientation = groupItem(own, stack.shared, tags::planeOrientation);
    const Dataset *transformation = groupItem(own, stack.shared, tags::pixelValueTransformation);
    const Dataset *content = groupItem(own, stack.shared, tags::frameContent);

    // The detector item is asked before the top level for orientation and position, but not for
    // spacing.
    const auto orientationValues =
        floatsFromFirstHolder({orientation, stack.detector, &ds}, tags::imageOrientation);
    const auto positionValues = floatsFromFirstHolder({position, stack.detector, &ds}, tags::imagePosition);
    const auto spacingValues = floatsFromFirstHolder({measures, &ds}, tags::pixelSpacing);
    // The negated comparisons also refuse a spacing that is NaN.
    if (orientationValues.size() != 6 || positionValues.size() != 3 || spacingValues.size() != 2
        || !(spacingValues[0] > 0) || !(spacingValues[1] > 0)
        || spacingValues[0] > maximumCoordinate || spacingValues[1] > maximumCoordinate)
        throw ImportError(missingGeometry);

    // Rounded direction cosines are let through: each length may be off by less than 0.001, and so
    // may the dot product from 0. Building x and y below evens this out.
    const Vec3 row{orientationValues[0], orientationValues[1], orientationValues[2]};
    const Vec3 column{orientationValues[3], orientationValues[4], orientationValues[5]};
    // Written as negated "less than" so that an overflow to infinity or NaN fails.
    if (!(std::fabs(row.length() - 1) < 0.001f) || !(std::fabs(column.length() - 1) < 0.001f)
        || !(std::fabs(row.dot(column)) < 0.001f))
        throw ImportError(QStringLiteral("Invalid patient orientation"));
    const Vec3 normal = row.cross(column).normalized();

    // From here on 0 means that no spacing is known, whether it is absent or stored as 0.
    const float betweenSlices =
        floatFromItemOrDataset(measures, ds, tags::spacingBetweenSlices).value_or(0.f);

    Vec3 origin{positionValues[0], positionValues[1], positionValues[2]};
    // Only the frame's own item counts: a position from the shared group or the top level is the
    // same for all frames and would put them in one place.
    const bool ownsPosition = firstSequenceItem(own, tags::planePosition) != nullptr;
    if (stack.frameCount > 1 && !ownsPosition) {
        // Positions are derived for NM only, and a spacing of 0 would leave every slice at the
        // first.
        if (!stack.isTomography || betweenSlices == 0)
            throw ImportError(missingPerFramePosition);
        // The stored position is that of frame 0, so slices count from its slice: a vector of 3 1
        // 2 gives k = 0, -2, -1, and at 4 mm spacing frame 1 lies 8 mm against the normal. A
        // negative spacing reverses the direction.
        const float k = stack.sliceVector.empty()
            ? float(i)
            : float(int(stack.sliceVector[std::size_t(i)]) - int(stack.sliceVector[0]));
        origin += normal * (k * betweenSlices);
    }
    // Checked after the shift, so that derived positions are held to the limit too.
    if (!isSensible(origin))
        throw ImportError(missingGeometry);

    const float sliceThickness =
        floatFromItemOrDataset(measures, ds, tags::sliceThickness).value_or(1.f);

    ImageFrame frame;
    frame.ds = stack.dataset;
    frame.index = i;
    frame.width = stack.format.width;
    frame.height = stack.format.height;
    frame.bits = stack.format.bits;
    frame.stored = stack.format.stored;
    frame.high = stack.format.high;
    frame.isSigned = stack.format.isSigned;
    frame.origin = origin;
    frame.x = row.normalized();
    // Built from the normal instead of the stored column vector, so that y is perpendicular to x
    // even where the stored pair is slightly off.
    frame.y = normal.cross(row).normalized();
    // Pixel Spacing stores the distance between rows first, so the two change places: 0.5\0.7
    // becomes {0.7, 0.5}.
    frame.spacing = {spacingValues[1], spacingValues[0]};
    // The slice distance goes before the stored thickness: 5 mm slices at 3 mm spacing get 3. With
    // neither the result is 1 mm, and a thickness of 0 or below is raised to 0.001.
    frame.thickness = betweenSlices != 0 ? std::fabs(betweenSlices) : std::max(sliceThickness, 0.001f);
    // Without slope and intercept the defaults 1 and 0 leave stored samples unchanged.
    frame.slope = floatFromItemOrDataset(transformation, ds, tags::rescaleSlope).value_or(1.f);
    frame.intercept = floatFromItemOrDataset(transformation, ds, tags::rescaleIntercept).value_or(0.f);
    frame.stack = content ? content->string(tags::stackID) : QString();
    // The raw bytes in Base64 serve as a key without being read as numbers, so two frames match
    // only when their bytes do. Otherwise all frames take the data set's one identifier.
    if (content && content->values.contains(tags::temporalPositionIndex)) {
        const SharedBytes &raw = content->values.at(tags::temporalPositionIndex);
        const QByteArray bytes(reinterpret_cast<const char *>(raw.data()), qsizetype(raw.size()));
        frame.phase = QString::fromLatin1(bytes.toBase64());
    } else {
        frame.phase = ds.string(tags::temporalPositionIdentifier);
    }
    return frame;
}

} // namespace

// Copies the data set once; all frames returned share that copy.
std::vector<ImageFrame> ImageFrame::frames(const Dataset &dataset)
{
    return frames(std::make_shared<const Dataset>(dataset));
}

std::vector<ImageFrame> ImageFrame::frames(std::shared_ptr<const Dataset> dataset)
{
    const Dataset &ds = *dataset;
    const int frameCount = ds.frameCount();
    const PixelFormat format = checkedPixelFormat(ds);

    const auto perFrame = ds.items.find(tags::perFrameGroups);
    const bool hasPerFrameGroups = perFrame != ds.items.end();
    // The loop below indexes the items by frame number, so a shorter list would be read past its
    // end.
    if (hasPerFrameGroups && perFrame->second.size() != std::size_t(frameCount))
        throw ImportError(QStringLiteral("Frame metadata count mismatch"));
    FrameStackContext stack;
    stack.dataset = dataset;
    stack.format = format;
    stack.shared = firstSequenceItem(&ds, tags::sharedGroups);
    stack.detector = firstSequenceItem(&ds, tags::detectorInformation);
    stack.frameCount = frameCount;

    const bool isNM = ds.string(tags::modality) == u"NM";
    // Other modalities keep an empty slice vector and, with more than one frame, need a position
    // in each per-frame item.
    if (isNM)
        stack.sliceVector = checkedNMOrganization(ds, frameCount, hasPerFrameGroups);
    stack.isTomography = isNM; // every NM data set that got here is RECON TOMO

    std::vector<ImageFrame> result;
    result.reserve(std::size_t(frameCount));
    for (int i = 0; i < frameCount; ++i) {
        const Dataset *own = hasPerFrameGroups ? &perFrame->second[std::size_t(i)] : nullptr;
        result.push_back(frameOfStack(stack, i, own));
    }
    return result;
}
