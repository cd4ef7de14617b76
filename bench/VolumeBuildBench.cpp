// tarnwell-bench volume [SLICES [SIZE]]: a synthetic CT stack of SLICES
// native 16-bit slices of SIZE × SIZE (default 400 of 512), written and parsed
// in memory, then built into a float volume. Prints one line per step,
// "<step>\t<wall seconds>\t<CPU seconds>\t<MB of stored samples per wall second>":
// touch (one pass reading every stored sample, the floor any build pays),
// serial (decode and convert slice after slice on one thread, no checks) and
// build (StudyImport::buildVolume with all its checks, parallel over slices).

#include "BenchCommand.h"

#include "dicom/DICOMReader.h"
#include "dicom/ImageFrame.h"
#include "import/StudyImport.h"
#include "volume/Volume.h"
#include "support/SliceFixture.h"

#include <QElapsedTimer>

#include <cstdio>
#include <ctime>
#include <numeric>

namespace {

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

struct Timer {
    QElapsedTimer wall;
    double cpu = cpuSeconds();
    Timer() { wall.start(); }
    void report(const char *step, double megabytes) const
    {
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        printLine(QStringLiteral("%1\t%2\t%3\t%4")
                      .arg(QLatin1String(step))
                      .arg(seconds, 0, 'f', 3)
                      .arg(cpuSeconds() - cpu, 0, 'f', 3)
                      .arg(megabytes / seconds, 0, 'f', 0));
    }
};

std::vector<ImageFrame> syntheticStack(int slices, int size)
{
    std::vector<ImageFrame> frames;
    frames.reserve(std::size_t(slices));
    std::vector<std::uint32_t> samples(std::size_t(size) * std::size_t(size));
    for (int k = 0; k < slices; ++k) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::uint32_t((i * 7 + std::size_t(k) * 13) % 4096);
        dicomtest::Slice slice;
        slice.columns = size;
        slice.rows = size;
        slice.stored = 12;
        slice.high = 11;
        slice.slope = "1";
        slice.intercept = "-1024";
        slice.position.z = float(k) * 1.25f;
        slice.sop = "1.2.826.0.1.1.1." + std::to_string(k + 1);
        slice.samples = samples;
        DICOMReader reader(dicomtest::shared(dicomtest::sliceFile(slice)));
        frames.push_back(ImageFrame::frames(std::make_shared<const Dataset>(reader.parse())).at(0));
    }
    return frames;
}

int runVolumeBench(const QStringList &arguments)
{
    const int slices = arguments.size() > 0 ? arguments[0].toInt() : 400;
    const int size = arguments.size() > 1 ? arguments[1].toInt() : 512;
    if (slices < 1 || slices > 2048 || size < 1 || size > 2048) {
        std::fprintf(stderr, "SLICES must be 1...2048 and SIZE 1...2048\n");
        return 2;
    }
    const std::vector<ImageFrame> frames = syntheticStack(slices, size);
    const double megabytes = double(slices) * size * size * 2 / 1e6;

    {
        Timer timer;
        std::uint64_t sum = 0;
        for (const ImageFrame &frame : frames)
            for (const std::uint8_t byte : frame.ds->values.at(0x7FE00010))
                sum += byte;
        timer.report("touch", megabytes);
        if (sum == 1)
            std::puts("");
    }
    {
        Timer timer;
        std::vector<float> voxels(std::size_t(slices) * std::size_t(size) * std::size_t(size));
        float *out = voxels.data();
        for (const ImageFrame &frame : frames) {
            const auto samples = frame.ds->decodeFrame(int(frame.index), size, size, 16, 12);
            for (const std::uint32_t s : samples)
                *out++ = float(s & 0xFFF) - 1024.f;
        }
        timer.report("serial", megabytes);
    }
    {
        Timer timer;
        const auto volume = StudyImport::buildVolume(frames, std::nullopt);
        timer.report("build", megabytes);
        if (volume->voxels.empty())
            return 1;
    }
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("volume", "volume [SLICES [SIZE]]", runVolumeBench);
