#include "database/KeyImageSeries.h"

#include "base/ImportError.h"
#include "database/StudyDatabase.h"
#include "dicom/DICOMReader.h"
#include "dicom/DerivedCapture.h"
#include "dicom/DicomUID.h"
#include "dicom/Tags.h"
#include "platform/FileSystem.h"

#include <QUuid>

#include <algorithm>
#include <limits>
#include <utility>

namespace {


const StudyRecord *recordOf(const std::vector<StudyRecord> &records, const QString &id)
{
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const StudyRecord &record) { return record.id == id; });
    return found == records.end() ? nullptr : &*found;
}

// One above the highest instance number of the series in the record, so that
// numbers freed in the middle are never reused; 1 for a new series. Kept
// within the numbers a file can carry.
std::int64_t nextInstanceNumber(const StudyRecord &record, const QString &seriesUID)
{
    std::int64_t highest = 0;
    if (record.series)
        if (const auto entry = record.series->constFind(seriesUID); entry != record.series->cend())
            for (const SeriesIndex::Instance &instance : entry->images)
                highest = std::max(highest, instance.order);
    return std::min<std::int64_t>(highest, std::numeric_limits<std::int32_t>::max() - 1) + 1;
}

// The image as the file shows it: alpha plays no part there.
Bitmap opaque(const Bitmap &image)
{
    if (!image.rgba)
        return image;
    const std::vector<std::uint8_t> &rgba = *image.rgba;
    bool opaqueAlready = true;
    for (std::size_t i = 3; i < rgba.size() && opaqueAlready; i += 4)
        opaqueAlready = rgba[i] == 255;
    if (opaqueAlready)
        return image;
    auto copy = std::make_shared<std::vector<std::uint8_t>>(rgba);
    for (std::size_t i = 3; i < copy->size(); i += 4)
        (*copy)[i] = 255;
    Bitmap result = image;
    result.rgba = std::move(copy);
    return result;
}

SavedKeyImage savedKeyImage(const QString &file, const Bitmap &image, std::int64_t number, const Dataset &dataset,
                            const QString &seriesUID, const QString &studyID)
{
    SavedKeyImage saved;
    saved.file = file;
    ReferenceCapture &capture = saved.capture;
    capture.image = opaque(image);
    capture.instance = number;
    capture.sop = dataset.string(tags::sopInstanceUID);
    capture.frame = 0;
    capture.clinical = ClinicalMetadata(dataset, 0);
    ReferenceSeries &series = saved.series;
    series.id = seriesUID;
    series.number = QString::number(keyimage::seriesNumber);
    series.name = keyimage::seriesName;
    series.frames = {capture};
    series.study = studyID;
    series.modality = keyimage::modality;
    return saved;
}

} // namespace

void StudyDatabase::saveKeyImage(const Bitmap &image, const QString &studyID, const ClinicalMetadata &info,
                                 KeyImageDone done)
{
    finishLoading();
    const auto fail = [&done](const QString &message) { done(KeyImageOutcome{std::nullopt, message}); };
    const StudyRecord *listed = studyID.isEmpty() ? nullptr : recordOf(records(), studyID);
    if (!listed) {
        fail(keyimage::studyMissing);
        return;
    }
    // A key image still being written counts already: the next one continues
    // its series and its numbers.
    const StudyRecord *latest = recordOf(latestRecords(), studyID);
    const StudyRecord &record = latest ? *latest : *listed;
    // The stored series UID names a folder, so only a real UID is taken.
    const std::optional<QString> &stored = record.keyImageSeriesUID;
    const QString seriesUID = stored && isValidUID(*stored) ? *stored : DerivedCapture::makeUID();
    const std::int64_t number = nextInstanceNumber(record, seriesUID);
    const QString folder =
        FileSystem::folderOf(file()) + u'/' + keyimage::folderName + u'/' + seriesUID;
    const QString path = folder + QStringLiteral("/Key Image %1 - %2.dcm")
                                      .arg(number)
                                      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());

    Dataset dataset;
    try {
        const DerivedCapture capture(seriesUID, keyimage::seriesNumber, studyID, info);
        DerivedCapture::Frame frame;
        frame.instanceNumber = number;
        frame.seriesDescription = keyimage::seriesName;
        frame.derivation = keyimage::derivation;
        frame.burnedIn = true;
        const QByteArray bytes = capture.encode(image, frame);
        dataset = DICOMReader(SharedBytes::copyOf(bytes.constData(), std::size_t(bytes.size()))).parse();
        FileSystem::createFolder(folder);
        FileSystem::writeAtomically(path, bytes);
    } catch (const ImportError &error) {
        fail(error.message);
        return;
    }

    StudyRecord added(studyID, folder, dataset);
    added.add(dataset, path);
    added.keyImageSeriesUID = seriesUID;
    SavedKeyImage saved = savedKeyImage(path, image, number, dataset, seriesUID, studyID);
    // The file is listed only once the catalogue holds it; a catalogue that
    // does not take it leaves no file behind.
    Done written = [path, saved = std::move(saved), done](std::optional<QString> failure) {
        if (failure) {
            FileSystem::discardItem(path);
            done(KeyImageOutcome{std::nullopt, *failure});
            return;
        }
        done(KeyImageOutcome{saved, QString()});
    };
    try {
        update(added, std::move(written));
    } catch (const ImportError &error) {
        FileSystem::discardItem(path);
        fail(error.message);
    }
}
