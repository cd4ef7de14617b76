// tarnwell-bench write ct FOLDER [SLICES [SIZE]]
// tarnwell-bench write small FOLDER [STUDIES [INSTANCES [SIZE]]]
// tarnwell-bench write pet FOLDER [SLICES [SIZE]]
// tarnwell-bench write marks DATABASE_FOLDER STUDY_ID [COUNT]
// Writes the inputs of the load, import and report benchmarks as DICOM files:
// "ct" a CT stack of SLICES single-frame slices of SIZE × SIZE signed 16-bit
// samples with a rescale slope and intercept (default 400 of 512), "small"
// STUDIES studies of INSTANCES single-slice CT images each of SIZE × SIZE
// (default 100 × 100 of 64), one folder per study, "pet" a PET stack in
// Bq/ml calibrated for SUV (FDG, 370 MBq, 70 kg; default 300 slices of 200)
// with hot spheres along its axis; every slice carries its series and
// instance number. Files are explicit VR little endian; the
// content is a smooth pattern with a little deterministic noise. "marks"
// saves COUNT spheres (default 20) on the first PET or NM series of a
// catalogued study, as the workstation files them. Prints
// "wrote <files> files (<bytes> bytes) to FOLDER".

#include "BenchCommand.h"

#include "base/ImportError.h"
#include "database/StudyDatabase.h"
#include "measure/ImageMeasurement.h"
#include "measure/StudyAnnotations.h"
#include "support/SliceFixture.h"
#include "volume/Volume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: tarnwell-bench write ct FOLDER [SLICES [SIZE]]\n"
                         "       tarnwell-bench write small FOLDER [STUDIES [INSTANCES [SIZE]]]\n"
                         "       tarnwell-bench write pet FOLDER [SLICES [SIZE]]\n"
                         "       tarnwell-bench write marks DATABASE_FOLDER STUDY_ID [COUNT]\n");
    return 2;
}

bool writeFile(const QString &path, const dicomtest::Bytes &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        std::fprintf(stderr, "tarnwell-bench write: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Writes the slice as <prefix><number in four digits>.dcm and counts it.
bool writeSlice(const QString &folder, const char *prefix, int number, const dicomtest::Slice &slice, quint64 &files,
                quint64 &bytes)
{
    const dicomtest::Bytes file = dicomtest::sliceFile(slice);
    const QString name = QLatin1String(prefix) + QStringLiteral("%1.dcm").arg(number, 4, 10, QLatin1Char('0'));
    if (!writeFile(QDir(folder).filePath(name), file))
        return false;
    ++files;
    bytes += file.size();
    return true;
}

// The series and instance numbers that outside converters need to stack
// the slices of a series in order.
void numbered(dicomtest::DatasetBuilder &b, int instance)
{
    b.text(0x00200011, "IS", "1");
    b.text(0x00200013, "IS", std::to_string(instance));
}

// Marsaglia's xorshift: the same noise on every run and machine.
std::uint32_t nextNoise(std::uint32_t noise)
{
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    return noise;
}

// Stored samples of a body-like disc: air outside, soft tissue inside, a
// brighter core, plus a little noise so that no two slices are equal.
std::vector<std::uint32_t> phantomSamples(int size, int slice, int intercept)
{
    std::vector<std::uint32_t> samples(std::size_t(size) * std::size_t(size));
    std::uint32_t noise = 2463534242u + std::uint32_t(slice);
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            noise = nextNoise(noise);
            const double r = std::hypot(x - centre, y - centre) / (size / 2.0);
            const int hu = r > 0.9 ? -1000 : r > 0.3 ? 40 : 400 + (slice % 50);
            const int stored = hu - intercept + int(noise % 21) - 10;
            samples[std::size_t(y) * std::size_t(size) + std::size_t(x)] = std::uint32_t(std::int16_t(stored)) & 0xFFFFu;
        }
    }
    return samples;
}

// Activity in Bq/ml: a body disc of 5 kBq/ml with a hot sphere of 40 kBq/ml
// every 60 slices, plus a little noise.
std::vector<std::uint32_t> petSamples(int size, int slice)
{
    std::vector<std::uint32_t> samples(std::size_t(size) * std::size_t(size));
    std::uint32_t noise = 88172645u + std::uint32_t(slice);
    const double centre = (size - 1) / 2.0;
    const int hotSlice = slice / 60 * 60 + 30;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            noise = nextNoise(noise);
            const double r = std::hypot(x - centre, y - centre) / (size / 2.0);
            const double hot = std::hypot(x - centre - size / 8.0, y - centre, (slice - hotSlice) * 1.5) / (size / 2.0);
            const int activity = hot < 0.08 ? 40000 : r < 0.8 ? 5000 : 0;
            samples[std::size_t(y) * std::size_t(size) + std::size_t(x)] =
                std::uint32_t(std::max(0, activity + int(noise % 401) - 200)) & 0xFFFFu;
        }
    }
    return samples;
}

void petHeader(dicomtest::DatasetBuilder &b)
{
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.128");
    b.text(0x00080020, "DA", "20240105");
    b.text(0x00080021, "DA", "20240105");
    b.text(0x00080022, "DA", "20240105");
    b.text(0x00080031, "TM", "093000");
    b.text(0x00080032, "TM", "093000");
    b.text(0x00101030, "DS", "70");
    b.text(0x00180050, "DS", "3");
    b.text(0x00280051, "CS", "ATTN\\DECY");
    b.text(0x00541001, "CS", "BQML");
    b.text(0x00541102, "CS", "START");
    dicomtest::DatasetBuilder tracer;
    tracer.text(0x00180031, "LO", "FDG");
    tracer.text(0x00181072, "TM", "083000");
    tracer.text(0x00181074, "DS", "370000000");
    tracer.text(0x00181075, "DS", "6586.2");
    tracer.text(0x00181078, "DT", "20240105083000");
    b.sequence(0x00540016, {tracer});
}

// The first PET or NM volume of a catalogued study, loaded as a report loads it.
std::shared_ptr<Volume> emissionVolume(const StudyRecord &record)
{
    if (!record.series)
        return nullptr;
    for (const SeriesIndex &series : *record.series) {
        if (series.modality != u"PT" && series.modality != u"NM")
            continue;
        StudyImport::Request request;
        QStringList files;
        for (const SeriesIndex::Instance &instance : series.images)
            files.append(instance.file);
        files.sort();
        request.files = files;
        request.expectedStudy = record.id;
        request.overrides = record.metadataOverride;
        const StudyImport loaded = StudyImport::load(record.folder, request);
        if (!loaded.volumes.empty())
            return loaded.volumes.front();
    }
    return nullptr;
}

// Saves count spheres of 10 mm radius spread along the volume's axis.
int writeMarks(const QString &base, const QString &studyID, int count, quint64 &files, quint64 &bytes)
{
    const auto catalogue = StudyDatabase::read(base + QStringLiteral("/Studies.json"));
    const auto record = std::find_if(catalogue.records.begin(), catalogue.records.end(),
                                     [&](const StudyRecord &r) { return r.id == studyID; });
    if (record == catalogue.records.end()) {
        std::fprintf(stderr, "tarnwell-bench write: no study %s in the catalogue\n", qPrintable(studyID));
        return 1;
    }
    const std::shared_ptr<Volume> volume = emissionVolume(*record);
    if (!volume) {
        std::fprintf(stderr, "tarnwell-bench write: the study has no PET or NM volume\n");
        return 1;
    }
    StudyAnnotations store;
    store.databaseFolder = [base] { return base; };
    store.reportError = [](const QString &message) { std::fprintf(stderr, "%s\n", qPrintable(message)); };
    const Vec3 low = volume->worldPoint({0, 0, 0});
    const Vec3 high = volume->worldPoint(volume->maxIndex());
    for (int i = 0; i < count; ++i) {
        ImageMeasurement mark;
        mark.number = i + 1;
        mark.seriesNumber = i + 1;
        mark.tool = DrawTool::voi;
        mark.normal = {0, 0, 1};
        const float along = (float(i) + 0.5f) / float(count);
        mark.a = volume->center();
        mark.a.z = low.z + (high.z - low.z) * along;
        mark.b = mark.a + Vec3{10, 0, 0};
        store.writeMark(mark, *volume, true);
        const QString path = *store.folder(*volume) + u'/' + mark.id.toString(QUuid::WithoutBraces).toUpper()
                             + QStringLiteral(".mark");
        ++files;
        bytes += quint64(QFileInfo(path).size());
    }
    return 0;
}

bool parseCount(const QStringList &arguments, qsizetype at, int fallback, int &value)
{
    if (at >= arguments.size()) {
        value = fallback;
        return true;
    }
    bool valid = false;
    value = arguments[at].toInt(&valid);
    return valid && value >= 1 && value <= 100000;
}

int runWrite(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return usage();
    const QString kind = arguments[0];
    const QString folder = arguments[1];
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "tarnwell-bench write: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    quint64 files = 0;
    quint64 bytes = 0;
    if (kind == u"ct") {
        int slices = 0;
        int size = 0;
        if (arguments.size() > 4 || !parseCount(arguments, 2, 400, slices) || !parseCount(arguments, 3, 512, size))
            return usage();
        constexpr int intercept = -1024;
        for (int k = 0; k < slices; ++k) {
            dicomtest::Slice slice;
            slice.columns = slice.rows = size;
            slice.isSigned = true;
            slice.stored = 16;
            slice.high = 15;
            slice.study = "1.2.826.0.1.3680043.10.1";
            slice.series = "1.2.826.0.1.3680043.10.1.1";
            slice.frameOfReference = "1.2.826.0.1.3680043.10.1.9";
            slice.sop = "1.2.826.0.1.3680043.10.1.1." + std::to_string(k + 1);
            slice.position = {-200.0f, -200.0f, float(k) * 1.25f};
            slice.pixelSpacing = "0.78125\\0.78125";
            slice.slope = "1";
            slice.intercept = std::to_string(intercept);
            slice.samples = phantomSamples(size, k, intercept);
            slice.extra = [k](dicomtest::DatasetBuilder &b) { numbered(b, k + 1); };
            if (!writeSlice(folder, "CT", k + 1, slice, files, bytes))
                return 1;
        }
    } else if (kind == u"small") {
        int studies = 0;
        int instances = 0;
        int size = 0;
        if (arguments.size() > 5 || !parseCount(arguments, 2, 100, studies) || !parseCount(arguments, 3, 100, instances)
            || !parseCount(arguments, 4, 64, size))
            return usage();
        for (int s = 0; s < studies; ++s) {
            const QString studyFolder = QDir(folder).filePath(QStringLiteral("study%1").arg(s + 1, 3, 10, QLatin1Char('0')));
            if (!QDir().mkpath(studyFolder)) {
                std::fprintf(stderr, "tarnwell-bench write: cannot create %s\n", qPrintable(studyFolder));
                return 1;
            }
            const std::string study = "1.2.826.0.1.3680043.10.2." + std::to_string(s + 1);
            for (int i = 0; i < instances; ++i) {
                dicomtest::Slice slice;
                slice.columns = slice.rows = size;
                slice.study = study;
                slice.series = study + ".1";
                slice.frameOfReference = study + ".9";
                slice.sop = study + ".1." + std::to_string(i + 1);
                slice.position = {0.0f, 0.0f, float(i) * 2.0f};
                slice.samples = phantomSamples(size, i, 0);
                for (auto &sample : slice.samples)
                    sample &= 0x0FFFu;
                slice.stored = 12;
                slice.high = 11;
                slice.patientName = "Bench^Patient" + std::to_string(s + 1);
                slice.patientID = "BENCH" + std::to_string(s + 1);
                slice.extra = [i](dicomtest::DatasetBuilder &b) { numbered(b, i + 1); };
                if (!writeSlice(studyFolder, "IM", i + 1, slice, files, bytes))
                    return 1;
            }
        }
    } else if (kind == u"pet") {
        int slices = 0;
        int size = 0;
        if (arguments.size() > 4 || !parseCount(arguments, 2, 300, slices) || !parseCount(arguments, 3, 200, size))
            return usage();
        for (int k = 0; k < slices; ++k) {
            dicomtest::Slice slice;
            slice.modality = "PT";
            slice.columns = slice.rows = size;
            slice.study = "1.2.826.0.1.3680043.10.3";
            slice.series = "1.2.826.0.1.3680043.10.3.1";
            slice.frameOfReference = "1.2.826.0.1.3680043.10.3.9";
            slice.sop = "1.2.826.0.1.3680043.10.3.1." + std::to_string(k + 1);
            slice.description = "PET WB AC";
            slice.patientName = "Bench^Pet";
            slice.patientID = "BENCHPET";
            slice.position = {-float(size) * 2.0f, -float(size) * 2.0f, float(k) * 3.0f};
            slice.pixelSpacing = "4\\4";
            slice.slope = "1";
            slice.intercept = "0";
            slice.samples = petSamples(size, k);
            slice.extra = [k](dicomtest::DatasetBuilder &b) {
                petHeader(b);
                b.text(0x00200013, "IS", std::to_string(k + 1));
            };
            if (!writeSlice(folder, "PT", k + 1, slice, files, bytes))
                return 1;
        }
    } else if (kind == u"marks") {
        int count = 0;
        if (arguments.size() < 3 || arguments.size() > 4 || !parseCount(arguments, 3, 20, count))
            return usage();
        try {
            if (const int failed = writeMarks(QDir(folder).absolutePath(), arguments[2], count, files, bytes))
                return failed;
        } catch (const ImportError &error) {
            std::fprintf(stderr, "tarnwell-bench write: %s\n", qPrintable(error.message));
            return 1;
        }
    } else {
        return usage();
    }
    std::printf("wrote %llu files (%llu bytes) to %s\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(bytes), qPrintable(folder));
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("write", "ct|small|pet FOLDER [COUNTS...] | marks DATABASE_FOLDER STUDY_ID [COUNT]", runWrite);
