/*
 * Builds small in-memory studies with predictable numbers. scan turns a ScanSpec into a Volume,
 * and planarSeries calls it once per frame so that each capture has its own volume. captureSeries
 * makes a series with one default capture, and importOf bundles finished volumes and series.
 */
#include "workspace/StudyFixture.h"

namespace workspacetest {

std::shared_ptr<Volume> scan(const ScanSpec &spec)
{
    Volume::Parameters p;
    p.modality = spec.modality;
    // Modalities other than PT and CT, such as NM, get a null unit string.
    p.unit = spec.modality == QLatin1String("PT") ? QStringLiteral("SUVbw")
             : spec.modality == QLatin1String("CT") ? QStringLiteral("HU")
                                                    : QString();
    p.study = spec.study;
    p.frame = spec.frame;
    p.size = {spec.side, spec.side, spec.slices};
    p.spacing = {spec.spacing, spec.spacing, spec.spacing};
    p.origin = spec.origin;
    // The voxel count has to match the size above: the default 2 by 2 by 4 scan has 16 voxels, all
    // 1.
    p.voxels.assign(std::size_t(spec.side * spec.side * spec.slices), 1.0f);
    p.petCorrections = spec.corrections;
    p.sourceStack = spec.stack;
    p.acquisition = AcquisitionInfo(spec.day, spec.minute, QString());
    p.metalSliceIndices = std::vector<std::int64_t>{};
    auto volume = Volume::create(std::move(p));
    volume->annotationStudy = spec.study;
    volume->mrSeriesKind = spec.mrKind;
    return volume;
}

ReferenceSeries planarSeries(int frames, bool dynamic, const QString &study, const QString &id)
{
    ReferenceSeries series;
    series.id = id;
    series.study = study;
    series.modality = QStringLiteral("NM");
    series.acquisition = AcquisitionInfo(QStringLiteral("20240105"), 600, QString());
    for (int i = 0; i < frames; ++i) {
        ReferenceCapture capture;
        capture.frame = i;
        // Four counts fit the default 2 by 2 slice. Counts and peak are set separately: frame 2
        // has counts of 3 but a peak of 30.
        capture.counts = std::make_shared<const std::vector<float>>(4, float(i + 1));
        capture.peak = float(10 * (i + 1));
        // The frame number is appended to the stack, so series 5.1 yields 5.1.0 and 5.1.1, which
        // keeps the annotation keys of its frames apart.
        capture.planarVolume = scan({.modality = QStringLiteral("NM"), .study = study, .slices = 1,
                                     .stack = id + QLatin1Char('.') + QString::number(i)});
        capture.planarVolume->detectorView = Volume::DetectorView{id, QStringLiteral("ANT"), false, dynamic};
        series.frames.push_back(std::move(capture));
    }
    return series;
}

ReferenceSeries captureSeries(const QString &modality, const QString &study, const QString &id)
{
    ReferenceSeries series;
    series.id = id;
    series.study = study;
    series.modality = modality;
    series.acquisition = AcquisitionInfo(QStringLiteral("20240105"), 600, QString());
    series.frames.push_back(ReferenceCapture{});
    return series;
}

StudyImport importOf(std::vector<std::shared_ptr<Volume>> volumes, std::vector<ReferenceSeries> references)
{
    StudyImport import;
    import.volumes = std::move(volumes);
    import.references = std::move(references);
    return import;
}

} // namespace workspacetest
