// tarnwell-bench stats [--radius MM] [--spacing MM] [--size NX,NY,NZ]
//                      [--threshold T] [--repeat N] [FOLDER]
// Region statistics of a sphere on the centre of a volume: without FOLDER a
// synthetic "SUVbw" FDG PET (150 × 150 × 250 voxels of 4 mm, every value
// distinct, a hot sphere in the middle); with FOLDER the first SUV volume of
// the study as `tarnwell-bench load` loads it (else its first emission
// volume, else its first volume). Prints the volume, the region, the figures,
// the best time of each phase over --repeat runs and the peak resident size:
//   walk     statistics only
//   peak     SUVpeak over the candidates of the region
//   compute  statistics with SUVpeak and MTV
//   stream   one pooled plain sum of the same voxels (the memory-speed floor)
//   cancel   from a stop requested 5 ms into a compute until it returns

#include "BenchCommand.h"
#include "BenchOutput.h"

#include "base/TextFormat.h"
#include "import/StudyImport.h"
#include "measure/Measurements.h"
#include "measure/RegionStatistics.h"
#include "measure/SUVPeak.h"
#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

namespace {

// Settings of one run, lengths in millimetres. Spacing and size shape only the synthetic volume
// and have no effect once a folder is given; radius, threshold and repeat apply to both kinds of
// volume.
struct Options {
    float radius = 50;
    float spacing = 4;
    std::array<std::int64_t, 3> size{150, 150, 250};
    float threshold = 2.5f;
    int repeat = 5;
    QString folder;
};

int usage()
{
    std::fprintf(stderr, "usage: tarnwell-bench stats [--radius MM] [--spacing MM] [--size NX,NY,NZ] "
                         "[--threshold T] [--repeat N] [FOLDER]\n");
    return 2;
}

// For lengths, which must be above zero. The test is written as a negated "greater than" so that a
// NaN would be refused as well, and the upper bound also refuses infinity.
std::optional<float> positiveNumber(const QString &text)
{
    const auto value = parseDecimal(text);
    if (!value || !(*value > 0) || *value > 1e6)
        return std::nullopt;
    return float(*value);
}

// Reads options in any order around at most one folder; an option given twice keeps its last
// value. The first bad argument gives no options at all, and runStats answers that with the usage
// text.
std::optional<Options> parse(const QStringList &arguments)
{
    Options options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        // Checked once for all options, so that each arguments[++i] below stays inside the list.
        if (argument.startsWith(u"--") && !hasValue)
            return std::nullopt;
        if (argument == u"--radius" || argument == u"--spacing") {
            // The increment consumes the value, so the loop goes on behind it: for "--radius 30
            // study", i is 0 here, 30 is read at 1, and "study" is next at 2.
            const auto value = positiveNumber(arguments[++i]);
            if (!value)
                return std::nullopt;
            (argument == u"--radius" ? options.radius : options.spacing) = *value;
        } else if (argument == u"--threshold") {
            // Unlike radius and spacing, the threshold may be zero or negative.
            const auto value = parseDecimal(arguments[++i]);
            if (!value)
                return std::nullopt;
            options.threshold = float(*value);
        } else if (argument == u"--repeat") {
            bool ok = false;
            options.repeat = arguments[++i].toInt(&ok);
            if (!ok || options.repeat < 1 || options.repeat > 1000)
                return std::nullopt;
        } else if (argument == u"--size") {
            const QStringList parts = arguments[++i].split(u',');
            if (parts.size() != 3)
                return std::nullopt;
            for (int axis = 0; axis < 3; ++axis) {
                bool ok = false;
                const auto n = parts[axis].toLongLong(&ok);
                // With at most 2048 voxels per axis the product is at most 2³³, which the 64-bit
                // voxel count holds easily.
                if (!ok || n < 1 || n > 2048)
                    return std::nullopt;
                options.size[std::size_t(axis)] = n;
            }
        } else if (argument.startsWith(u"--") || !options.folder.isEmpty()) {
            // An option not known above, or a second folder after the first.
            return std::nullopt;
        } else {
            options.folder = argument;
        }
    }
    return options;
}

// Background values 1 + k·2⁻²³ and, inside a sphere of 30 mm about the
// centre, 4 + k·2⁻²¹, k the linear index: exact floats, all distinct.
std::shared_ptr<Volume> syntheticPET(const Options &options)
{
    Volume::Parameters p;
    p.name = QStringLiteral("synthetic PET");
    p.modality = QStringLiteral("PT");
    p.unit = QStringLiteral("SUVbw");
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.4");
    p.tracerRows = {QStringLiteral("FDG")};
    p.size = options.size;
    p.spacing = {options.spacing, options.spacing, options.spacing};
    const std::int64_t count = p.size[0] * p.size[1] * p.size[2];
    p.voxels.resize(std::size_t(count));
    // The centre in voxel indices, not millimetres. An even size puts it between two voxels: 150
    // gives 74.5.
    const Vec3 middle{float(p.size[0] - 1) / 2, float(p.size[1] - 1) / 2, float(p.size[2] - 1) / 2};
    // The hot sphere keeps its 30 mm whatever --radius says; at 4 mm spacing that is 7.5 voxels.
    // The default region of 50 mm therefore takes in hot and background voxels alike.
    const float hotVoxels = 30 / options.spacing;
    std::int64_t k = 0;
    for (std::int64_t z = 0; z < p.size[2]; ++z)
        for (std::int64_t y = 0; y < p.size[1]; ++y)
            for (std::int64_t x = 0; x < p.size[0]; ++x, ++k) {
                const Vec3 d = Vec3{float(x), float(y), float(z)} - middle;
                // Compares squares (56.25 by default) to spare a root per voxel. Background values
                // lie in [1, 2) and hot ones in [4, 5), so the two never meet. In the default
                // volume the hot k lie between 2,655,000 and 2,970,000: beyond 2²¹ = 2,097,152,
                // but inside one period of the modulo, so they still differ from each other.
                const bool hot = dot(d, d) <= hotVoxels * hotVoxels;
                // Distinct while k stays below 2²³ (background) and 2²¹ (hot).
                p.voxels[std::size_t(k)] = hot ? 4 + std::ldexp(float(k % (1 << 21)), -21)
                                               : 1 + std::ldexp(float(k % (1 << 23)), -23);
            }
    return Volume::create(std::move(p));
}

// Each preference gets a pass of its own, so an SUV volume late in the list still wins over an
// emission volume before it. The returned pointer shares ownership and outlives the local study;
// it is null when the study has no volumes.
std::shared_ptr<Volume> studyVolume(const QString &folder)
{
    const StudyImport study = StudyImport::load(folder);
    const auto &volumes = study.volumes;
    for (const auto &volume : volumes)
        if (isKnownSUVNormalization(volume->unit))
            return volume;
    for (const auto &volume : volumes)
        if (volume->isEmission())
            return volume;
    return volumes.empty() ? nullptr : volumes.front();
}

QString figure(std::optional<double> value)
{
    return value ? generalText(*value, 9) : QStringLiteral("-");
}

// Takes the minimum rather than a mean, since other load on the machine can only lengthen a run.
// parse() guarantees at least one repeat, without which the result would stay infinite.
template <typename Work>
double bestMilliseconds(int repeat, Work work)
{
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, elapsedMilliseconds(timer));
    }
    return best;
}

// Runs of consecutive linear indices of the region's voxels.
struct Run {
    // Half-open: end is one past the last voxel, so a voxel whose index equals end extends the
    // run.
    std::int64_t start = 0;
    std::int64_t end = 0;
    // Written by pooledSum, which overwrites it on each call.
    double sum = 0;
};

// Merges neighbours only when they follow each other in the list, so the order of the voxels
// decides how many runs come out, not which voxels they cover. In rows of 150, the voxels
// (10,2,0), (11,2,0) and (12,2,0) have indices 310 to 312 and become the one run 310 to 313.
std::vector<Run> runsOf(const std::vector<VoxelIndex> &voxels, const Volume &volume)
{
    std::vector<Run> runs;
    for (const VoxelIndex &v : voxels) {
        const std::int64_t linear = v.x + volume.size[0] * (v.y + volume.size[1] * std::int64_t(v.z));
        if (!runs.empty() && runs.back().end == linear)
            ++runs.back().end;
        else
            runs.push_back({linear, linear + 1, 0});
    }
    return runs;
}

// Shares the runs out over the global thread pool. Each task writes only to its own Run, so no
// lock is needed, and blockingMap returns after the last one, so the partial sums are complete
// when they are added up.
double pooledSum(std::vector<Run> &runs, const Volume &volume)
{
    const float *voxels = volume.voxels.data();
    QtConcurrent::blockingMap(runs, [voxels](Run &run) {
        // A local sum stored once at the end keeps threads from writing over and over to
        // neighbouring Run objects, which may share a cache line.
        double sum = 0;
        for (std::int64_t i = run.start; i < run.end; ++i)
            sum += voxels[i];
        run.sum = sum;
    });
    double total = 0;
    for (const Run &run : runs)
        total += run.sum;
    return total;
}

// Times only the span from the stop request to the end of the worker, not the thread's start or
// the wait before it. If the compute finishes within that wait, little but the join is left to
// measure. The worker borrows the arguments and the stop source by reference, so it must be joined
// before this returns.
double cancelMilliseconds(const Volume &volume, const Region &region, float threshold)
{
    std::stop_source stop;
    std::thread worker([&] { Measurements::compute(volume, region, true, threshold, stop.get_token()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QElapsedTimer timer;
    timer.start();
    stop.request_stop();
    worker.join();
    return elapsedMilliseconds(timer);
}

// Linux reports ru_maxrss in kilobytes. It is the highest value since the process began, so making
// or loading the volume counts too.
double maximumResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

} // namespace

// Prints the figures first and the times after them. Returns 2 for bad arguments and 1 when the
// folder yields no volume.
static int runStats(const QStringList &arguments)
{
    const auto options = parse(arguments);
    if (!options)
        return usage();
    const auto volume = options->folder.isEmpty() ? syntheticPET(*options) : studyVolume(options->folder);
    if (!volume) {
        std::fprintf(stderr, "no volume in %s\n", qPrintable(options->folder));
        return 1;
    }
    const Volume &v = *volume;
    const Region region{v.center(), {0, 0, 1}, options->radius, DrawTool::voi, {}};
    const float threshold = options->threshold;

    // Filled by an untimed walk. The peak and stream phases reuse this list, so their times leave
    // out the finding of the voxels.
    std::vector<VoxelIndex> candidates;
    const auto distribution = regionStatistics(v, region, [&](VoxelIndex at, float) { candidates.push_back(at); });
    const Measurements measurements = Measurements::compute(v, region, true, threshold);

    printLine(QStringList{QStringLiteral("volume"),
                          QStringLiteral("%1x%2x%3").arg(v.size[0]).arg(v.size[1]).arg(v.size[2]),
                          formatDecimal(v.spacing.x) + u'x' + formatDecimal(v.spacing.y) + u'x' +
                              formatDecimal(v.spacing.z),
                          v.unit, v.modality}
                  .join(u'\t'));
    printLine(QStringLiteral("region\tsphere\t") + formatDecimal(options->radius) + u'\t' +
              QString::number(qint64(candidates.size())));
    const auto &d = measurements.distribution;
    // Reads one member of the distribution, or nothing when there is none, which figure() then
    // prints as "-".
    const auto field = [&](double RegionStatistics::*member) -> std::optional<double> {
        return d ? std::optional<double>((*d).*member) : std::nullopt;
    };
    printLine(QStringLiteral("count\t") + (d ? QString::number(d->count) : QStringLiteral("-")));
    printLine(QStringLiteral("mean\t") + figure(field(&RegionStatistics::mean)));
    printLine(QStringLiteral("median\t") + figure(field(&RegionStatistics::median)));
    printLine(QStringLiteral("sd\t") + figure(field(&RegionStatistics::sd)));
    printLine(QStringLiteral("min\t") + figure(field(&RegionStatistics::minimum)));
    printLine(QStringLiteral("max\t") + figure(field(&RegionStatistics::maximum)));
    printLine(QStringLiteral("sum\t") + figure(field(&RegionStatistics::sum)));
    printLine(QStringLiteral("peak\t") + figure(measurements.peak));
    printLine(QStringLiteral("mtv\t") + figure(measurements.mtv));
    printLine(QStringLiteral("tlg\t") + figure(measurements.tlg));
    // Cross-checks the two ways of counting when both gave a result; a mismatch is only reported
    // and leaves the exit code at 0.
    if (distribution && d && distribution->count != d->count)
        std::fprintf(stderr, "walk and compute disagree on the voxel count\n");

    // Built once outside the timed phases, so "stream" measures the summing alone.
    std::vector<Run> runs = runsOf(candidates, v);
    const int repeat = options->repeat;
    const auto phase = [](const char *name, double ms) {
        printLine(QStringLiteral("ms\t") + QLatin1String(name) + u'\t' + formatFixed(ms, 3));
    };
    // Called without the collecting callback used above, so the growth of the candidate list is
    // not in this time.
    phase("walk", bestMilliseconds(repeat, [&] { regionStatistics(v, region); }));
    phase("peak", bestMilliseconds(repeat, [&] { suvPeak(v, candidates); }));
    phase("compute", bestMilliseconds(repeat, [&] { Measurements::compute(v, region, true, threshold); }));
    phase("stream", bestMilliseconds(repeat, [&] { pooledSum(runs, v); }));
    // Keeps its own minimum because bestMilliseconds would time the whole call, including the 5 ms
    // wait.
    double cancel = std::numeric_limits<double>::infinity();
    for (int i = 0; i < repeat; ++i)
        cancel = std::min(cancel, cancelMilliseconds(v, region, threshold));
    phase("cancel", cancel);
    // Read last, so that the peak covers all the phases.
    printLine(QStringLiteral("mb\tmaxrss\t") + formatFixed(maximumResidentMegabytes(), 1));
    return 0;
}

TARNWELL_BENCH_COMMAND("stats", "[--radius MM] [--spacing MM] [--size NX,NY,NZ] [--threshold T] [--repeat N] [FOLDER]",
                       runStats);
