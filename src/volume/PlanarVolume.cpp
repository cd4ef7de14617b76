// The one-slice quantification volume of a planar NM capture.

#include "volume/ReferenceSeries.h"

#include "dicom/Tags.h"
#include "base/ImportError.h"
#include "volume/Volume.h"

#include <QStringList>

#include <cmath>

namespace {

// The static empty list lets a missing sequence be returned by reference; otherwise the result
// points into the data set and must not outlive it.
const std::vector<Dataset> &itemsOf(const Dataset &dataset, Tag tag)
{
    static const std::vector<Dataset> none;
    const auto found = dataset.items.find(tag);
    return found == dataset.items.end() ? none : found->second;
}

// item points into the data set it was found in, so a Detector must not outlive that data set.
struct Detector {
    int index = 0;                 // d: from the Detector Vector, −1 for an entry of 0
    const Dataset *item = nullptr; // its Detector Information item, when there is one
};

Detector detectorOf(const Dataset &dataset, int frame)
{
    Detector detector;
    const std::vector<std::uint16_t> vector = dataset.uint16s(tags::detectorVector);
    // Vector entries count from 1, so an entry of 2 selects the second item. A frame beyond the
    // vector keeps index 0, the first detector.
    if (frame >= 0 && std::size_t(frame) < vector.size())
        detector.index = int(vector[std::size_t(frame)]) - 1;
    const std::vector<Dataset> &items = itemsOf(dataset, tags::detectorInformation);
    if (detector.index >= 0 && std::size_t(detector.index) < items.size())
        detector.item = &items[std::size_t(detector.index)];
    return detector;
}

// The first View Code of the detector decides, even if its meaning is empty; View Position serves
// only when there is no code.
QString viewLabel(const Dataset &dataset, const Detector &detector)
{
    if (detector.item) {
        const std::vector<Dataset> &codes = itemsOf(*detector.item, tags::viewCode);
        if (!codes.empty())
            return codes.front().string(tags::codeMeaning);
    }
    return dataset.string(tags::viewPosition);
}

std::optional<Vec3> calibratedSpacing(const Dataset &dataset)
{
    const std::vector<float> spacing = dataset.floats(tags::pixelSpacing);
    // Anything but two finite, positive values counts as uncalibrated.
    if (spacing.size() != 2)
        return std::nullopt;
    for (float value : spacing) {
        if (!std::isfinite(value) || value <= 0)
            return std::nullopt;
    }
    // Pixel Spacing lists the row spacing first; x runs along a row.
    return Vec3{spacing[1], spacing[0], 1};
}

} // namespace

// Needs image, counts, sop, frame, unit and clinical to be filled in already. planarVolume stays
// as it was when there are no counts, when their number does not match the image, or when
// Volume::create() throws ImportError.
void ReferenceCapture::buildPlanarVolume(const Dataset &dataset)
{
    if (!counts)
        return;
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    if (width < 1 || height < 1 || counts->size() != std::size_t(width * height))
        return;

    const bool dynamic = dataset.string(tags::imageType).toUpper().split(u'\\').contains(QLatin1String("DYNAMIC"));
    const QString series = dataset.string(tags::seriesInstanceUID);
    // The frame number is part of the key because the frames of one data set share a SOP Instance
    // UID.
    const QString captureKey = series + QStringLiteral("/planar/") + sop + u'/' + QString::number(frame);
    const std::optional<Vec3> spacing = calibratedSpacing(dataset);
    const Detector detector = detectorOf(dataset, frame);
    const QString label = viewLabel(dataset, detector);

    // Frames of one detector share their measurements only while the image
    // geometry stays the same, so the geometry is part of the dynamic key.
    const Dataset &placed = detector.item ? *detector.item : dataset;
    const QString geometry = QStringList{QString::number(width), QString::number(height),
                                         dataset.string(tags::pixelSpacing),
                                         placed.string(tags::imageOrientation),
                                         placed.string(tags::imagePosition)}
                                 .join(u'/');
    // Dynamic frames with equal detector, view and geometry get the same frame of reference; any
    // other capture gets one of its own.
    const QString groupKey = dynamic ? series + QStringLiteral("/dynamic/") + QString::number(detector.index) +
                                           u'/' + label + u'/' + geometry
                                     : captureKey;

    Volume::Parameters parameters;
    parameters.name = dataset.string(tags::seriesDescription);
    parameters.modality = QStringLiteral("NM");
    parameters.study = dataset.string(tags::studyInstanceUID);
    parameters.frame = groupKey;
    parameters.unit = unit;
    parameters.size = {width, height, 1};
    // Uncalibrated pixels get a spacing of 1 as a placeholder; detectorView records below whether
    // the spacing was real.
    parameters.spacing = spacing.value_or(Vec3{1, 1, 1});
    // The counts are copied, so the capture keeps its own.
    parameters.voxels = *counts;
    parameters.inverted = dataset.string(tags::photometric) == QLatin1String("MONOCHROME1");
    parameters.sourceStack = captureKey;
    parameters.acquisition = AcquisitionInfo(dataset);
    parameters.clinicalFrames = {clinical};

    std::shared_ptr<Volume> volume;
    try {
        volume = Volume::create(std::move(parameters));
    } catch (const ImportError &) {
        return; // a capture without a volume is still shown; it is only not quantified
    }
    // ReferenceSeries::isDynamic() reads the dynamic flag from here.
    volume->detectorView = Volume::DetectorView{series, label, spacing.has_value(), dynamic};
    planarVolume = std::move(volume);
}
