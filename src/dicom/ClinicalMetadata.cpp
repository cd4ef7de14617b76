#include "dicom/ClinicalMetadata.h"

#include "dicom/CharacterSet.h"

namespace {

constexpr Tag institutionName = makeTag(0x0008, 0x0080);
constexpr Tag seriesDescription = makeTag(0x0008, 0x103E);
constexpr Tag patientName = makeTag(0x0010, 0x0010);
constexpr Tag patientID = makeTag(0x0010, 0x0020);
constexpr Tag patientAge = makeTag(0x0010, 0x1010);
constexpr Tag patientSex = makeTag(0x0010, 0x0040);
constexpr Tag patientBirthDate = makeTag(0x0010, 0x0030);
constexpr Tag studyDateTag = makeTag(0x0008, 0x0020);
constexpr Tag studyTimeTag = makeTag(0x0008, 0x0030);
constexpr Tag studyIDTag = makeTag(0x0020, 0x0010);
constexpr Tag accessionNumber = makeTag(0x0008, 0x0050);
constexpr Tag referringPhysician = makeTag(0x0008, 0x0090);
constexpr Tag perFrameGroups = makeTag(0x5200, 0x9230);
constexpr Tag sharedGroups = makeTag(0x5200, 0x9229);
constexpr Tag frameContent = makeTag(0x0020, 0x9111);
constexpr Tag frameAcquisitionDateTime = makeTag(0x0018, 0x9074);
constexpr Tag acquisitionDate = makeTag(0x0008, 0x0022);
constexpr Tag acquisitionDateTime = makeTag(0x0008, 0x002A);
constexpr Tag pixelMeasures = makeTag(0x0028, 0x9110);
constexpr Tag sliceThickness = makeTag(0x0018, 0x0050);

const Dataset *perFrameItem(const Dataset &dataset, int frame)
{
    const auto found = dataset.items.find(perFrameGroups);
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
    if (const Dataset *content = firstSequenceItem(frameItem, frameContent))
        fromFrame = content->string(frameAcquisitionDateTime).left(8);
    const QString candidates[] = {fromFrame, dataset.string(acquisitionDate),
                                  dataset.string(acquisitionDateTime).left(8)};
    for (const QString &candidate : candidates)
        if (isEightDigits(candidate))
            return candidate.left(4) + u'-' + candidate.mid(4, 2) + u'-' + candidate.mid(6, 2);
    return {};
}

std::optional<float> frameThickness(const Dataset &dataset, const Dataset *frameItem)
{
    const Dataset *candidates[] = {firstSequenceItem(frameItem, pixelMeasures),
                                   firstSequenceItem(firstSequenceItem(&dataset, sharedGroups), pixelMeasures),
                                   &dataset};
    for (const Dataset *candidate : candidates)
        if (candidate)
            if (const auto value = candidate->floatValue(sliceThickness))
                return value;
    return std::nullopt;
}

} // namespace

QString clinicalText(Tag tag, const Dataset &dataset)
{
    const auto found = dataset.values.find(tag);
    if (found == dataset.values.end())
        return {};
    const auto &bytes = found->second;
    const QByteArrayView view(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    const CharacterSet characterSet = CharacterSet::of(dataset);
    const auto decoded = dataset.utf8Overrides.contains(tag) ? CharacterSet(QStringLiteral("ISO_IR 192")).decode(view)
                                                             : characterSet.decode(view);
    if (!decoded)
        return dataset.string(tag);
    return trimmedValueText(*decoded);
}

ClinicalMetadata::ClinicalMetadata(const Dataset &dataset, int frame)
{
    institution = clinicalText(institutionName, dataset);
    series = clinicalText(seriesDescription, dataset);
    patientPN = clinicalText(patientName, dataset);
    // Carets become blanks after trimming, so empty trailing components stay visible as blanks.
    patient = QString(patientPN).replace(u'^', u' ');
    id = clinicalText(patientID, dataset);
    age = clinicalText(patientAge, dataset);
    sex = clinicalText(patientSex, dataset);
    birthDate = clinicalText(patientBirthDate, dataset);
    studyDate = clinicalText(studyDateTag, dataset);
    studyTime = clinicalText(studyTimeTag, dataset);
    studyID = clinicalText(studyIDTag, dataset);
    accession = clinicalText(accessionNumber, dataset);
    referringPN = clinicalText(referringPhysician, dataset);

    const Dataset *frameItem = perFrameItem(dataset, frame);
    date = acquisitionDay(dataset, frameItem);
    thickness = frameThickness(dataset, frameItem);
}

void ClinicalMetadata::setDate(const QString &text)
{
    date = text;
    studyDate = QString(text).remove(u'-');
}

QStringList ClinicalMetadata::patientLines() const
{
    QStringList ageAndSex;
    if (!age.isEmpty())
        ageAndSex.append(age);
    if (!sex.isEmpty())
        ageAndSex.append(sex);
    const QString candidates[] = {date, patient, id.isEmpty() ? QString() : QStringLiteral("ID ") + id,
                                  ageAndSex.join(u" \u00b7 ")};
    QStringList lines;
    for (const QString &candidate : candidates)
        if (!candidate.isEmpty())
            lines.append(candidate);
    return lines;
}
