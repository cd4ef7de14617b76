/*
 * Gathers the patient, study and acquisition texts of one frame from a parsed data set. The
 * constructor decodes the plain texts through clinicalText, then looks up the frame's own item,
 * which acquisitionDay and frameThickness consult before they fall back to values for the whole
 * data set. The static acquisitionDate uses the same two helpers, so it agrees with the date of a
 * freshly built object. setDate changes the object and leaves the data set alone.
 */
#include "dicom/ClinicalMetadata.h"

#include "dicom/PatientAge.h"
#include "dicom/Tags.h"
#include "dicom/CharacterSet.h"

namespace {

// Null when the frame is negative, the per-frame groups are absent or the index is past the last
// item. The sign is tested before the cast, which would turn -1 into a huge index.
const Dataset *perFrameItem(const Dataset &dataset, int frame)
{
    const auto found = dataset.items.find(tags::perFrameGroups);
    if (frame < 0 || found == dataset.items.end() || std::size_t(frame) >= found->second.size())
        return nullptr;
    return &found->second[std::size_t(frame)];
}

bool isEightDigits(const QString &text)
{
    if (text.size() != 8)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString acquisitionDay(const Dataset &dataset, const Dataset *frameItem)
{
    QString fromFrame;
    if (const Dataset *content = firstSequenceItem(frameItem, tags::frameContent))
        fromFrame = content->string(tags::frameAcquisitionDateTime).left(8);
    // Most specific source first; the first candidate of eight digits wins. A frame time
    // "20240131093000" is cut to "20240131" and returned as "2024-01-31", while a malformed one
    // gives way to the next source.
    const QString candidates[] = {fromFrame, dataset.string(tags::acquisitionDate),
                                  dataset.string(tags::acquisitionDateTime).left(8)};
    for (const QString &candidate : candidates)
        if (isEightDigits(candidate))
            return candidate.left(4) + u'-' + candidate.mid(4, 2) + u'-' + candidate.mid(6, 2);
    return {};
}

std::optional<float> frameThickness(const Dataset &dataset, const Dataset *frameItem)
{
    const Dataset *shared = firstSequenceItem(&dataset, tags::sharedGroups);
    // The frame's own measures win over those shared between frames, and the top-level element
    // comes last. A null candidate or one without a value is passed over.
    const Dataset *candidates[] = {firstSequenceItem(frameItem, tags::pixelMeasures),
                                   firstSequenceItem(shared, tags::pixelMeasures), &dataset};
    for (const Dataset *candidate : candidates)
        if (candidate)
            if (const auto value = candidate->floatValue(tags::sliceThickness))
                return value;
    return std::nullopt;
}

} // namespace

QString clinicalText(Tag tag, const Dataset &dataset)
{
    // Saves working out the character set for an absent tag.
    if (!dataset.values.contains(tag))
        return {};
    return clinicalText(tag, dataset, CharacterSet::of(dataset));
}

QString clinicalText(Tag tag, const Dataset &dataset, const CharacterSet &characterSet)
{
    const auto found = dataset.values.find(tag);
    if (found == dataset.values.end())
        return {};
    const auto &bytes = found->second;
    const QByteArrayView view(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    const auto decoded = dataset.utf8Overrides.contains(tag) ? CharacterSet(QStringLiteral("ISO_IR 192")).decode(view)
                                                             : characterSet.decode(view);
    // Bytes that are not valid in the character set fall back to the data set's own string
    // conversion.
    if (!decoded)
        return dataset.string(tag);
    return trimmedValueText(*decoded);
}

ClinicalMetadata::ClinicalMetadata(const Dataset &dataset, int frame)
{
    institution = clinicalText(tags::institutionName, dataset);
    series = clinicalText(tags::seriesDescription, dataset);
    patientPN = clinicalText(tags::patientName, dataset);
    // Carets become blanks after trimming, so empty trailing components stay visible as blanks.
    patient = QString(patientPN).replace(u'^', u' ');
    id = clinicalText(tags::patientID, dataset);
    age = patientAge(dataset, clinicalText(tags::patientAge, dataset));
    sex = clinicalText(tags::patientSex, dataset);
    birthDate = clinicalText(tags::patientBirthDate, dataset);
    studyDate = clinicalText(tags::studyDate, dataset);
    studyTime = clinicalText(tags::studyTime, dataset);
    studyID = clinicalText(tags::studyID, dataset);
    accession = clinicalText(tags::accessionNumber, dataset);
    referringPN = clinicalText(tags::referringPhysicianName, dataset);

    const Dataset *frameItem = perFrameItem(dataset, frame);
    date = acquisitionDay(dataset, frameItem);
    thickness = frameThickness(dataset, frameItem);
}

QString ClinicalMetadata::acquisitionDate(const Dataset &dataset, int frame)
{
    return acquisitionDay(dataset, perFrameItem(dataset, frame));
}

void ClinicalMetadata::setDate(const QString &text)
{
    date = text;
    // The study date is kept without dashes, as DICOM stores dates: "2024-01-31" becomes
    // "20240131".
    studyDate = QString(text).remove(u'-');
}

QStringList ClinicalMetadata::patientLines() const
{
    QStringList ageAndSex;
    if (!age.isEmpty())
        ageAndSex.append(age);
    if (!sex.isEmpty())
        ageAndSex.append(sex);
    // The "ID " prefix is added only to an existing id, since a bare prefix would count as a
    // non-empty line.
    const QString candidates[] = {date, patient, id.isEmpty() ? QString() : QStringLiteral("ID ") + id,
                                  ageAndSex.join(u" \u00b7 ")};
    QStringList lines;
    for (const QString &candidate : candidates)
        if (!candidate.isEmpty())
            lines.append(candidate);
    return lines;
}
