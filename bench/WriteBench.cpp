// tarnwell-bench write ct FOLDER [SLICES [SIZE]]
// tarnwell-bench write small FOLDER [STUDIES [INSTANCES [SIZE]]]
// Writes the inputs of the load and import benchmarks as DICOM files:
// "ct" a CT stack of SLICES single-frame slices of SIZE × SIZE signed 16-bit
// samples with a rescale slope and intercept (default 400 of 512), "small"
// STUDIES studies of INSTANCES single-slice CT images each of SIZE × SIZE
// (default 100 × 100 of 64), one folder per study. Files are explicit VR
// little endian; the content is a smooth pattern with a little deterministic
// noise. Prints "wrote <files> files (<bytes> bytes) to FOLDER".

#include "BenchCommand.h"

#include "support/SliceFixture.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: tarnwell-bench write ct FOLDER [SLICES [SIZE]]\n"
                         "       tarnwell-bench write small FOLDER [STUDIES [INSTANCES [SIZE]]]\n");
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

// Stored samples of a body-like disc: air outside, soft tissue inside, a
// brighter core, plus a little noise so that no two slices are equal.
std::vector<std::uint32_t> phantomSamples(int size, int slice, int intercept)
{
    std::vector<std::uint32_t> samples(std::size_t(size) * std::size_t(size));
    std::uint32_t noise = 2463534242u + std::uint32_t(slice);
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const double r = std::hypot(x - centre, y - centre) / (size / 2.0);
            const int hu = r > 0.9 ? -1000 : r > 0.3 ? 40 : 400 + (slice % 50);
            const int stored = hu - intercept + int(noise % 21) - 10;
            samples[std::size_t(y) * std::size_t(size) + std::size_t(x)] = std::uint32_t(std::int16_t(stored)) & 0xFFFFu;
        }
    }
    return samples;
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
            const dicomtest::Bytes file = dicomtest::sliceFile(slice);
            if (!writeFile(QDir(folder).filePath(QStringLiteral("CT%1.dcm").arg(k + 1, 4, 10, QLatin1Char('0'))), file))
                return 1;
            ++files;
            bytes += file.size();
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
                const dicomtest::Bytes file = dicomtest::sliceFile(slice);
                if (!writeFile(QDir(studyFolder).filePath(QStringLiteral("IM%1.dcm").arg(i + 1, 4, 10, QLatin1Char('0'))), file))
                    return 1;
                ++files;
                bytes += file.size();
            }
        }
    } else {
        return usage();
    }
    std::printf("wrote %llu files (%llu bytes) to %s\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(bytes), qPrintable(folder));
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("write", "ct|small FOLDER [COUNTS...]", runWrite);
