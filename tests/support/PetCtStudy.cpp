/*
 * Writes small synthetic DICOM studies: a CT and PET pair, and a planar NM series. Each public
 * writer describes a series in a SeriesSpec, whose callbacks supply the pixel values and the extra
 * header elements, and writeSeries() turns it into one file per slice. CT and PET share the
 * study's identifiers and frame of reference, which is what lets them be overlaid.
 * petCalibration() feeds both the PET pixels and the header, so activity, dose and weight stay
 * consistent.
 */
#include "support/PetCtStudy.h"

#include "support/SliceFixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace dicomtest {

namespace {

// The identifiers and date of one study of the patient.
struct StudyIds {
    std::string study;
    std::string frame;
    std::string date;
};

// Any number other than 2 gives the first study. The two have separate frames of reference, so
// their positions are not directly comparable.
StudyIds studyIds(int study)
{
    if (study == 2)
        return {"1.2.826.0.1.3680043.9.7778.1", "1.2.826.0.1.3680043.9.7778.9", "20240205"};
    return {"1.2.826.0.1.3680043.9.7777.1", "1.2.826.0.1.3680043.9.7777.9", "20240105"};
}

// The folder must exist, since QFile does not create it. An existing file is replaced, and a short
// write counts as a failure.
bool write(const QString &path, const Bytes &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// Institution and birth date are left out entirely when empty, not written as blank elements.
// Every series of a study must get the same date and weight here.
void patient(DatasetBuilder &b, const std::string &date, double weightKg, const PetCtHeader &header)
{
    if (!header.institution.empty())
        b.text(0x00080080, "LO", header.institution);
    if (!header.birthDate.empty())
        b.text(0x00100030, "DA", header.birthDate);
    b.text(0x00080020, "DA", date);
    b.text(0x00080021, "DA", date);
    b.text(0x00080022, "DA", date);
    b.text(0x00080030, "TM", "090000");
    b.text(0x00100010, "PN", "Doe^Jane");
    b.text(0x00100020, "LO", "P-17");
    b.text(0x00100040, "CS", "F");
    b.text(0x00101030, "DS", QByteArray::number(weightKg).toStdString());
}

// One series of square slices on the study's frame, `count` slices of
// `side` × `side` pixels of `pixelSpacing`, the first slice's corner at
// (`corner`, `corner`, `firstZ`) and the others `step` mm above it; each
// slice's stored values come from `value(x, y, z)`.
struct SeriesSpec {
    const char *modality;
    const char *seriesSuffix;
    const char *description;
    const char *filePrefix;
    int count;
    int side;
    const char *pixelSpacing;
    // Centre of the first pixel, not its outer edge.
    float corner;
    float firstZ;
    float step;
    const char *intercept;
    // Gives stored values, before slope and intercept; they must not be negative, as they are cast
    // to unsigned.
    std::function<int(int x, int y, int z)> value;
    std::function<void(DatasetBuilder &)> extra;
};

// Stops at the first file that fails and leaves the earlier ones in place. A count of 0 writes
// nothing and succeeds.
bool writeSeries(const QDir &dir, const StudyIds &ids, const SeriesSpec &spec)
{
    for (int z = 0; z < spec.count; ++z) {
        Slice slice;
        slice.modality = spec.modality;
        slice.study = ids.study;
        slice.frameOfReference = ids.frame;
        slice.series = ids.study + spec.seriesSuffix;
        slice.sop = slice.series + "." + std::to_string(z + 1);
        slice.description = spec.description;
        slice.columns = std::uint16_t(spec.side);
        slice.rows = std::uint16_t(spec.side);
        slice.pixelSpacing = spec.pixelSpacing;
        slice.intercept = spec.intercept;
        slice.slope = "1";
        slice.position = {spec.corner, spec.corner, spec.firstZ + spec.step * float(z)};
        slice.samples.resize(std::size_t(spec.side * spec.side));
        for (int y = 0; y < spec.side; ++y)
            for (int x = 0; x < spec.side; ++x)
                slice.samples[std::size_t(y * spec.side + x)] = std::uint32_t(spec.value(x, y, z));
        slice.extra = spec.extra;
        const QString name = QStringLiteral("%1-%2.dcm").arg(QLatin1String(spec.filePrefix)).arg(z, 2, 10, QLatin1Char('0'));
        if (!write(dir.filePath(name), sliceFile(slice)))
            return false;
    }
    return true;
}

} // namespace

// Any study other than 2 takes the default values of PetCalibration.
PetCalibration petCalibration(int study)
{
    if (study == 2)
        return {.weightKg = 80, .doseBq = 300e6, .hotConcentration = 30000};
    return {};
}

bool writePetCtStudy(const QString &folder, int study, const PetCtHeader &header)
{
    const QDir dir(folder);
    const StudyIds ids = studyIds(study);
    // CT and PET cover the same box: 32 · 1.5 and 16 · 3 both give 48 mm, from −24 to 24, and both
    // stacks run from −1 to 47 mm in z, slice thickness included.
    const PetCalibration calibration = petCalibration(study);
    // CT: 1.5 mm pixels, 2 mm slices, centred on the axis; stored values
    // with intercept −1024.
    const SeriesSpec ct{
        .modality = "CT", .seriesSuffix = ".2", .description = "CT Chest", .filePrefix = "ct",
        .count = 24, .side = 32, .pixelSpacing = "1.5\\1.5", .corner = -23.25f,
        .firstZ = 0.0f, .step = 2.0f, .intercept = "-1024",
        .value = [](int x, int y, int) {
            // Radii in pixels around the axis: a dense core, soft tissue to 14 pixels (21 mm),
            // then air. They are stored as 2024, 1064 and 24.
            const double r = std::hypot(x - 15.5, y - 15.5);
            return (r < 5 ? 1000 : r < 14 ? 40 : -1000) + 1024;
        },
        .extra = [ids, calibration, header](DatasetBuilder &b) {
            patient(b, ids.date, calibration.weightKg, header);
            b.text(0x00080031, "TM", "091500");
            b.text(0x00080032, "TM", "091500");
            b.text(0x00180050, "DS", "2");
            b.text(0x00200011, "IS", "2");
            b.text(0x00200013, "IS", "1");
        }};
    // PET: 3 mm pixels, 4 mm slices over the same box; 1000 Bq/ml in the body
    // and the calibration's hot activity (20 000 in study 1) in a sphere of 2
    // voxels' radius off the centre, at voxel (10, 7, 6).
    const SeriesSpec pet{
        .modality = "PT", .seriesSuffix = ".3", .description = "PET WB AC", .filePrefix = "pt",
        .count = 12, .side = 16, .pixelSpacing = "3\\3", .corner = -22.5f,
        .firstZ = 1.0f, .step = 4.0f, .intercept = "0",
        .value = [hotValue = calibration.hotConcentration](int x, int y, int z) {
            // 7 voxels of 3 mm are the same 21 mm as the CT's body.
            const double body = std::hypot(x - 7.5, y - 7.5);
            const double hot = std::hypot(x - 10.0, y - 7.0, z - 6.0);
            // The hot test comes first because the sphere lies inside the body. With slope 1 and
            // intercept 0 the stored value is the concentration itself.
            return hot <= 2 ? hotValue : body < 7 ? 1000 : 0;
        },
        .extra = [ids, calibration, header](DatasetBuilder &b) {
            b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.128");
            patient(b, ids.date, calibration.weightKg, header);
            b.text(0x00080031, "TM", "093000");
            b.text(0x00080032, "TM", "093000");
            b.text(0x00180050, "DS", "4");
            b.text(0x00200011, "IS", "3");
            b.text(0x00200013, "IS", "1");
            b.text(0x00280051, "CS", "ATTN\\DECY");
            b.text(0x00541001, "CS", "BQML");
            b.text(0x00541102, "CS", "START");
            DatasetBuilder tracer;
            // The tracer is given at 08:30 and the series starts at 09:30. With the half-life of
            // 6586.2 s, that hour leaves 2^(−3600/6586.2) ≈ 68 % of the dose, so changing either
            // time changes uptake values worked out from it.
            tracer.text(0x00180031, "LO", "FDG");
            tracer.text(0x00181072, "TM", "083000");
            // The fixed format writes 300000000; the default one would give 3e+08.
            tracer.text(0x00181074, "DS", QByteArray::number(calibration.doseBq, 'f', 0).toStdString());
            tracer.text(0x00181075, "DS", "6586.2");
            tracer.text(0x00181078, "DT", ids.date + "083000");
            // The nuclide's code sequence is present only when the header names a meaning, so a
            // study can also be written without it.
            if (!header.nuclideMeaning.empty()) {
                DatasetBuilder code;
                code.text(0x00080100, "SH", "C-111A1");
                code.text(0x00080102, "SH", "SRT");
                code.text(0x00080104, "LO", header.nuclideMeaning);
                tracer.sequence(0x00540300, {code});
            }
            b.sequence(0x00540016, {tracer});
        }};
    // The PET series is not attempted when the CT fails.
    return writeSeries(dir, ids, ct) && writeSeries(dir, ids, pet);
}

bool writePlanarNMStudy(const QString &folder, int images)
{
    const QDir dir(folder);
    const StudyIds ids{"1.2.826.0.1.3680043.9.7779.1", "1.2.826.0.1.3680043.9.7779.9", "20240110"};
    // Static detector images: no slice geometry, so every image stays a
    // planar capture of one series.
    const SeriesSpec nm{
        .modality = "NM", .seriesSuffix = ".2", .description = "Bone Static", .filePrefix = "nm",
        .count = images, .side = 32, .pixelSpacing = "2\\2", .corner = 0.0f,
        .firstZ = 0.0f, .step = 0.0f, .intercept = "",
        .value = [](int x, int y, int z) {
            // The spot moves 3 pixels right and gains 50 counts per image, which tells the images
            // apart: x = 10 at 400 in the first, x = 16 at 500 in the third. From the ninth image
            // on it has left the 32 columns and only the background of 10 remains.
            const double hot = std::hypot(x - 10.0 - 3 * z, y - 12.0);
            return hot < 3 ? 400 + 50 * z : 10;
        },
        .extra = [ids](DatasetBuilder &b) {
            b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.20");
            b.text(0x00080008, "CS", "ORIGINAL\\PRIMARY\\STATIC\\EMISSION");
            patient(b, ids.date, 70, {});
            b.text(0x00080031, "TM", "100000");
            b.text(0x00200011, "IS", "2");
            b.text(0x00541001, "CS", "CNTS");
        }};
    return writeSeries(dir, ids, nm);
}

} // namespace dicomtest
