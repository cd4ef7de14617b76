#include "support/PetCtStudy.h"

#include "support/SliceFixture.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <string>

namespace dicomtest {

namespace {

constexpr const char *studyUID = "1.2.826.0.1.3680043.9.7777.1";
constexpr const char *frameUID = "1.2.826.0.1.3680043.9.7777.9";

bool write(const QString &path, const Bytes &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

void patient(DatasetBuilder &b)
{
    b.text(0x00080020, "DA", "20240105");
    b.text(0x00080021, "DA", "20240105");
    b.text(0x00080022, "DA", "20240105");
    b.text(0x00080030, "TM", "090000");
    b.text(0x00100010, "PN", "Doe^Jane");
    b.text(0x00100020, "LO", "P-17");
    b.text(0x00100040, "CS", "F");
    b.text(0x00101030, "DS", "70");
}

} // namespace

bool writePetCtStudy(const QString &folder)
{
    const QDir dir(folder);
    // CT: 1.5 mm pixels, 2 mm slices, centred on the axis; stored values
    // with intercept −1024.
    for (int z = 0; z < 24; ++z) {
        Slice ct;
        ct.modality = "CT";
        ct.study = studyUID;
        ct.frameOfReference = frameUID;
        ct.series = std::string(studyUID) + ".2";
        ct.sop = std::string(studyUID) + ".2." + std::to_string(z + 1);
        ct.description = "CT Chest";
        ct.columns = 32;
        ct.rows = 32;
        ct.pixelSpacing = "1.5\\1.5";
        ct.intercept = "-1024";
        ct.slope = "1";
        ct.position = {-23.25f, -23.25f, 2.0f * float(z)};
        ct.samples.resize(32 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const double r = std::hypot(x - 15.5, y - 15.5);
                const int hu = r < 5 ? 1000 : r < 14 ? 40 : -1000;
                ct.samples[std::size_t(y * 32 + x)] = std::uint32_t(hu + 1024);
            }
        ct.extra = [](DatasetBuilder &b) {
            patient(b);
            b.text(0x00080031, "TM", "091500");
            b.text(0x00080032, "TM", "091500");
            b.text(0x00180050, "DS", "2");
            b.text(0x00200011, "IS", "2");
            b.text(0x00200013, "IS", "1");
        };
        if (!write(dir.filePath(QStringLiteral("ct-%1.dcm").arg(z, 2, 10, QLatin1Char('0'))), sliceFile(ct)))
            return false;
    }
    // PET: 3 mm pixels, 4 mm slices over the same box; 1000 Bq/ml in the body
    // and 20 000 in a sphere of 2 voxels' radius off the centre.
    for (int z = 0; z < 12; ++z) {
        Slice pt;
        pt.modality = "PT";
        pt.study = studyUID;
        pt.frameOfReference = frameUID;
        pt.series = std::string(studyUID) + ".3";
        pt.sop = std::string(studyUID) + ".3." + std::to_string(z + 1);
        pt.description = "PET WB AC";
        pt.columns = 16;
        pt.rows = 16;
        pt.pixelSpacing = "3\\3";
        pt.slope = "1";
        pt.intercept = "0";
        pt.position = {-22.5f, -22.5f, 1.0f + 4.0f * float(z)};
        pt.samples.resize(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const double body = std::hypot(x - 7.5, y - 7.5);
                const double hot = std::hypot(x - 10.0, y - 7.0, z - 6.0);
                const int value = hot <= 2 ? 20000 : body < 7 ? 1000 : 0;
                pt.samples[std::size_t(y * 16 + x)] = std::uint32_t(value);
            }
        pt.extra = [](DatasetBuilder &b) {
            b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.128");
            patient(b);
            b.text(0x00080031, "TM", "093000");
            b.text(0x00080032, "TM", "093000");
            b.text(0x00180050, "DS", "4");
            b.text(0x00200011, "IS", "3");
            b.text(0x00200013, "IS", "1");
            b.text(0x00280051, "CS", "ATTN\\DECY");
            b.text(0x00541001, "CS", "BQML");
            b.text(0x00541102, "CS", "START");
            DatasetBuilder tracer;
            tracer.text(0x00180031, "LO", "FDG");
            tracer.text(0x00181072, "TM", "083000");
            tracer.text(0x00181074, "DS", "370000000");
            tracer.text(0x00181075, "DS", "6586.2");
            tracer.text(0x00181078, "DT", "20240105083000");
            b.sequence(0x00540016, {tracer});
        };
        if (!write(dir.filePath(QStringLiteral("pt-%1.dcm").arg(z, 2, 10, QLatin1Char('0'))), sliceFile(pt)))
            return false;
    }
    return true;
}

} // namespace dicomtest
