// tarnwell-bench mar [FOLDER [--volume N]] [--slices K] [--depth D] [--threads N|all] [--out PREFIX]
//                    [--truth FILE] [--phantom FOLDER]
//
// Metal-artifact reduction of one CT volume: FOLDER is loaded as `load` does
// and its CT volume N (the N-th volume of the study, 0-based; default the first
// CT) corrected on its metal slices. Without FOLDER a synthetic 512 × 512 CT at
// 0.7 mm, D slices deep (default K), whose first K slices (default 4) hold the
// scanner's slice of two steel rods in a water body with bone rings (720
// views, beam hardening, Poisson counts, filtered back-projection); the
// slices after them hold the same body without the rods.
//
// Prints, space-separated:
//   mar mask <W>x<H> <slices> <ms per slice>          body and metal masks alone
//   mar slice <W>x<H> <workers> <slices> <ms per slice>  the whole correction
//   mar rerun <W>x<H> <workers> <slices> <ms per slice>  the same again on the same worker
//   mar assemble <C>x<R>x<S> <ms>                      blending at strength Med
// --out PREFIX writes the first corrected slice and its original as
// little-endian float32 (PREFIX.after.f32, PREFIX.before.f32).
// --truth FILE compares the first corrected slice and its original with the
// slice the scanner would have shown without metal (little-endian float32,
// width × height values) and prints, tab-separated:
//   mar quality band <before> <after> streak <before> <after> away <before> <after>
// the mean error (HU) in the band between the two rods, and the root mean
// square error (HU) within 50 mm of a rod or in the band, and elsewhere in the
// body.
// --phantom FOLDER writes the synthetic CT's K metal slices into FOLDER as a
// DICOM series, with its truth as FOLDER/truth.f32, and corrects nothing.

#include "BenchCommand.h"
#include "BenchOutput.h"

#include "base/TextFormat.h"
#include "import/StudyImport.h"
#include "mar/MARBodyMask.h"
#include "mar/MARWorker.h"
#include "volume/Volume.h"
#include "support/MARPhantom.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

struct Options {
    QString folder;
    int volume = -1;
    int slices = 4;
    int depth = -1;
    int threads = 0; // all
    QString out;
    QString truth;
    QString phantom;
};

int usage()
{
    std::fprintf(stderr, "usage: tarnwell-bench mar [FOLDER [--volume N]] [--slices K] [--depth D] "
                         "[--threads N|all] [--out PREFIX] [--truth FILE] [--phantom FOLDER]\n");
    return 2;
}

std::optional<Options> parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const auto number = [&](int &target, int least) {
            bool ok = false;
            target = i + 1 < arguments.size() ? arguments[++i].toInt(&ok) : 0;
            return ok && target >= least;
        };
        if (argument == u"--volume") {
            if (!number(options.volume, 0))
                return std::nullopt;
        } else if (argument == u"--slices") {
            if (!number(options.slices, 1))
                return std::nullopt;
        } else if (argument == u"--depth") {
            if (!number(options.depth, 1))
                return std::nullopt;
        } else if (argument == u"--threads") {
            if (i + 1 < arguments.size() && arguments[i + 1] == u"all")
                ++i;
            else if (!number(options.threads, 1))
                return std::nullopt;
        } else if (argument == u"--out" && i + 1 < arguments.size()) {
            options.out = arguments[++i];
        } else if (argument == u"--truth" && i + 1 < arguments.size()) {
            options.truth = arguments[++i];
        } else if (argument == u"--phantom" && i + 1 < arguments.size()) {
            options.phantom = arguments[++i];
        } else if (!argument.startsWith(u"--") && options.folder.isEmpty()) {
            options.folder = argument;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// The full-size scan of the two rods, and of the body without them.
struct SyntheticSlices {
    martest::RodScan::Slice metal;
    std::vector<float> water;
};

SyntheticSlices syntheticSlices(bool withWater)
{
    const martest::RodScan scan = martest::RodScan::fullSize();
    SyntheticSlices slices{scan.scan(), {}};
    if (withWater) {
        martest::RodScan body = scan;
        body.rods = false;
        slices.water = body.scan(1).scanned;
    }
    return slices;
}

std::shared_ptr<Volume> syntheticVolume(const Options &options)
{
    const int depth = std::max(options.depth, options.slices);
    const SyntheticSlices scans = syntheticSlices(depth > options.slices);
    const martest::RodScan scan = martest::RodScan::fullSize();
    Volume::Parameters p;
    p.name = QStringLiteral("synthetic CT with two rods");
    p.modality = QStringLiteral("CT");
    p.unit = QStringLiteral("HU");
    p.study = QStringLiteral("1.2.826.0.1.3680043.2");
    p.size = {scan.size, scan.size, depth};
    p.spacing = {scan.spacing, scan.spacing, 1.25f};
    p.voxels.reserve(std::size_t(scan.size * scan.size * depth));
    std::vector<std::int64_t> metal;
    for (int z = 0; z < depth; ++z) {
        const std::vector<float> &slice = z < options.slices ? scans.metal.scanned : scans.water;
        p.voxels.insert(p.voxels.end(), slice.begin(), slice.end());
        if (z < options.slices)
            metal.push_back(z);
    }
    p.metalSliceIndices = metal;
    return Volume::create(std::move(p));
}

int writePhantom(const Options &options)
{
    const SyntheticSlices scans = syntheticSlices(false);
    const martest::RodScan scan = martest::RodScan::fullSize();
    const std::vector<std::vector<float>> slices(std::size_t(options.slices), scans.metal.scanned);
    if (!QDir().mkpath(options.phantom) ||
        !martest::writeCTSeries(options.phantom, slices, scan.size, scan.spacing, 1.25f) ||
        !writeFloats(QDir(options.phantom).filePath(QStringLiteral("truth.f32")), scans.metal.truth.data(),
                     scans.metal.truth.size())) {
        std::fprintf(stderr, "mar: cannot write %s\n", qPrintable(options.phantom));
        return 1;
    }
    return 0;
}

// The little-endian float32 values of a file of exactly `count` of them.
std::optional<std::vector<float>> readFloats(const QString &path, std::int64_t count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != count * qint64(sizeof(float)))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != count * qint64(sizeof(float)))
        return std::nullopt;
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t word = 0;
        for (int b = 3; b >= 0; --b)
            word = (word << 8) | std::uint8_t(bytes[qsizetype(i * 4 + std::size_t(b))]);
        std::memcpy(&values[i], &word, sizeof word);
    }
    return values;
}

std::shared_ptr<Volume> loadedVolume(const Options &options)
{
    const StudyImport study = StudyImport::load(options.folder, StudyImport::Request{});
    for (std::size_t i = 0; i < study.volumes.size(); ++i) {
        const auto &volume = study.volumes[i];
        if (options.volume >= 0 ? int(i) == options.volume : volume->modality == u"CT")
            return volume->modality == u"CT" ? volume : nullptr;
    }
    return nullptr;
}

QString size2(const Volume &volume)
{
    return QString::number(volume.size[0]) + u'x' + QString::number(volume.size[1]);
}

} // namespace

static int runMAR(const QStringList &arguments)
{
    const std::optional<Options> options = parse(arguments);
    if (!options)
        return usage();
    if (!options->phantom.isEmpty())
        return writePhantom(*options);
    std::shared_ptr<Volume> volume;
    try {
        volume = options->folder.isEmpty() ? syntheticVolume(*options) : loadedVolume(*options);
    } catch (const ImportError &error) {
        std::fprintf(stderr, "mar: %s\n", error.what());
        return 1;
    }
    if (!volume) {
        std::fprintf(stderr, "mar: no CT volume\n");
        return 1;
    }
    const std::int64_t pixels = volume->size[0] * volume->size[1];
    std::vector<std::int64_t> listed = volume->metalSliceIndices.value_or(std::vector<std::int64_t>{});
    if (!volume->metalSliceIndices)
        for (std::int64_t z = 0; z < volume->size[2]; ++z)
            if (MARWorker::hasMetal(volume->voxels.data() + z * pixels, pixels))
                listed.push_back(z);
    if (listed.empty()) {
        printLine(QStringLiteral("mar: no metal slices"));
        return 0;
    }

    QElapsedTimer timer;
    timer.start();
    const Vec2 spacing{volume->spacing.x, volume->spacing.y};
    for (const std::int64_t z : listed)
        MARBodyMask::make(volume->voxels.data() + z * pixels, pixels, volume->size[0], volume->size[1], spacing);
    printLine(QStringLiteral("mar mask %1 %2 %3")
                  .arg(size2(*volume), QString::number(listed.size()),
                       formatFixed(elapsedMilliseconds(timer) / double(listed.size()), 1)));

    MARWorker worker(options->threads);
    const MARSlicePipeline::Input input =
        MARSlicePipeline::Input::over(volume->voxels.data(), std::int64_t(volume->voxels.size()), volume->size[0],
                                      volume->size[1], volume->size[2], spacing, listed);
    MARSlices slices;
    try {
        timer.restart();
        slices = worker.correctSlice(input, {}, {});
        const int workers = options->threads > 0 ? options->threads : QThread::idealThreadCount();
        printLine(QStringLiteral("mar slice %1 %2 %3 %4")
                      .arg(size2(*volume), QString::number(workers), QString::number(listed.size()),
                           formatFixed(elapsedMilliseconds(timer) / double(listed.size()), 1)));

        // The next study on the same worker: the pipeline and its buffers are
        // made once per worker, not per run.
        timer.restart();
        worker.correctSlice(input, {}, {});
        printLine(QStringLiteral("mar rerun %1 %2 %3 %4")
                      .arg(size2(*volume), QString::number(workers), QString::number(listed.size()),
                           formatFixed(elapsedMilliseconds(timer) / double(listed.size()), 1)));

        timer.restart();
        const auto display = worker.assembleVolume(*volume, slices, MARStrength::medium, {});
        printLine(QStringLiteral("mar assemble %1x%2 %3")
                      .arg(size2(*volume), QString::number(volume->size[2]),
                           formatFixed(elapsedMilliseconds(timer), 1)));
    } catch (const ImportError &error) {
        std::fprintf(stderr, "mar: %s\n", error.what());
        return 1;
    }

    if (!options->truth.isEmpty() && !slices.corrected.empty()) {
        const auto &[index, corrected] = *slices.corrected.begin();
        const std::optional<std::vector<float>> truth = readFloats(options->truth, pixels);
        if (!truth) {
            std::fprintf(stderr, "mar: %s does not hold %lld float32 values\n", qPrintable(options->truth),
                         static_cast<long long>(pixels));
            return 1;
        }
        const std::optional<martest::RodQuality> q =
            martest::rodQuality(truth->data(), volume->voxels.data() + index * pixels, corrected.data(),
                                volume->size[0], volume->size[1], volume->spacing.x, volume->spacing.y);
        if (!q) {
            std::fprintf(stderr, "mar: the corrected slice does not show two rods in the body\n");
            return 1;
        }
        const auto hu = [](double value) { return formatFixed(value, 1); };
        printLine(QStringLiteral("mar\tquality\tband\t%1\t%2\tstreak\t%3\t%4\taway\t%5\t%6")
                      .arg(hu(q->bandBefore), hu(q->bandAfter), hu(q->streakBefore), hu(q->streakAfter),
                           hu(q->awayBefore), hu(q->awayAfter)));
    }

    if (!options->out.isEmpty() && !slices.corrected.empty()) {
        const auto &[index, corrected] = *slices.corrected.begin();
        const bool written =
            writeFloats(options->out + QStringLiteral(".before.f32"), volume->voxels.data() + index * pixels,
                        std::size_t(pixels)) &&
            writeFloats(options->out + QStringLiteral(".after.f32"), corrected.data(), corrected.size());
        if (!written) {
            std::fprintf(stderr, "mar: cannot write %s\n", qPrintable(options->out));
            return 1;
        }
    }
    return 0;
}

TARNWELL_BENCH_COMMAND("mar",
                       "[FOLDER [--volume N]] [--slices K] [--depth D] [--threads N|all] [--out PREFIX] "
                       "[--truth FILE] [--phantom FOLDER]",
                       runMAR);
