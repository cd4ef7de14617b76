/*
 * Times study imports and then reports what they produced. The paths are first sorted into folders
 * and loose files and their sizes added up; each folder then gets an import of its own, and the
 * loose files share one. The results are held until the clock has been read, and only then are the
 * volumes scanned on the thread pool and the lines printed. The decode and allocate figures are
 * differences between two readings of the builder's phase times, so those readings must enclose
 * the imports and nothing else that builds volumes.
 */
#include "BenchCommand.h"

#include "import/StudyImport.h"
#include "base/TextFormat.h"
#include "volume/Volume.h"
#include "volume/VolumeBuilder.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdio>
#include <limits>

// tarnwell-bench load [--catalog-only] PATH...
// Runs the study import on each folder given and once on all the files given;
// prints one line per volume, reference series and notice, then the totals.
// Only the imports are timed, not the count of files and bytes beforehand.
// A last line "timing\tdecode\t<s>\tallocate\t<s>\tstatistics\t<s>" splits
// the time: decoding slices into volumes and allocating their voxel arrays
// (summed over the volume builds of the imports), and the statistics of the
// volume lines (minimum, maximum, mean), which are computed outside the timed
// imports.

namespace {

// The path lists decide what is imported; the two counts serve only the line of totals.
struct Inputs {
    QStringList folders;
    QStringList files;
    quint64 fileCount = 0;
    quint64 byteCount = 0;
};

// Symbolic links, and paths that are not regular files, add nothing to the totals.
void count(const QFileInfo &info, Inputs &inputs)
{
    if (info.isFile() && !info.isSymLink()) {
        ++inputs.fileCount;
        // The clamp comes before the conversion: a size of -1 would otherwise become
        // 18446744073709551615 as an unsigned number.
        inputs.byteCount += quint64(std::max<qint64>(info.size(), 0));
    }
}

// Anything that is not a folder goes into the file list, even a path that does not exist, which is
// then handed to the import but adds nothing to the counts. A folder given twice is imported and
// counted twice.
Inputs collect(const QStringList &paths)
{
    Inputs inputs;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            inputs.folders.append(path);
            // Walked only to count; the import gets the folder's path, not this list. Linked
            // folders are not entered.
            QDirIterator walk(path, QDir::Files | QDir::Hidden | QDir::System,
                              QDirIterator::Subdirectories);
            while (walk.hasNext()) {
                walk.next();
                count(walk.fileInfo(), inputs);
            }
        } else {
            inputs.files.append(path);
            count(info, inputs);
        }
    }
    return inputs;
}

// The extremes start at the opposite infinities so that the first value compared replaces both. A
// part that sees no voxels keeps them, and merging it changes neither the extremes nor the sum.
struct Statistics {
    float least = std::numeric_limits<float>::infinity();
    float most = -std::numeric_limits<float>::infinity();
    double sum = 0;
};

// One pass over the voxels on the pool, in fixed runs summed in order, so the
// figures do not depend on the number of threads.
Statistics statisticsOf(const VoxelArray &voxels)
{
    // 1048576 voxels a run. An array of 2500000 voxels gives runs starting at 0, 1048576 and
    // 2097152, the last one 402848 long.
    constexpr std::size_t runLength = std::size_t(1) << 20;
    std::vector<std::pair<std::size_t, Statistics>> runs;
    for (std::size_t begin = 0; begin < voxels.size(); begin += runLength)
        runs.push_back({begin, {}});
    // Each run writes only to its own element and the vector does not grow meanwhile, so no lock
    // is needed. The call returns when all runs are done, which the summing below relies on.
    QtConcurrent::blockingMap(runs, [&voxels](std::pair<std::size_t, Statistics> &run) {
        // Eight lanes of each figure, so the loop vectorises.
        constexpr std::size_t lanes = 8;
        const std::size_t end = std::min(voxels.size(), run.first + runLength);
        Statistics lane[lanes];
        std::size_t i = run.first;
        for (; i + lanes <= end; i += lanes) {
            for (std::size_t j = 0; j < lanes; ++j) {
                const float value = voxels[i + j];
                lane[j].least = value < lane[j].least ? value : lane[j].least;
                lane[j].most = value > lane[j].most ? value : lane[j].most;
                lane[j].sum += value;
            }
        }
        // The voxels left over when the run is not a multiple of eight go to the first lane: of 20
        // voxels, 0 to 15 fill the lanes and 16 to 19 are handled here.
        for (; i < end; ++i) {
            lane[0].least = std::min(lane[0].least, voxels[i]);
            lane[0].most = std::max(lane[0].most, voxels[i]);
            lane[0].sum += voxels[i];
        }
        Statistics &s = run.second;
        for (const Statistics &l : lane) {
            s.least = std::min(s.least, l.least);
            s.most = std::max(s.most, l.most);
            s.sum += l.sum;
        }
    });
    // Added up on the calling thread in the order of the runs, not in the order they finished,
    // since rounding makes a floating-point sum depend on its order.
    Statistics total;
    for (const auto &run : runs) {
        total.least = std::min(total.least, run.second.least);
        total.most = std::max(total.most, run.second.most);
        total.sum += run.second.sum;
    }
    return total;
}

// Builds one tab-separated line. An empty volume prints 0 for minimum, maximum and mean, which
// avoids both the starting infinities and a division by zero.
QString volumeLine(const Volume &volume)
{
    const Statistics statistics = statisticsOf(volume.voxels);
    const float least = statistics.least;
    const float most = statistics.most;
    const bool empty = volume.voxels.empty();
    const double mean = empty ? 0 : statistics.sum / double(volume.voxels.size());
    return QStringList{volume.modality,
                       QStringLiteral("%1x%2x%3")
                           .arg(QString::number(volume.size[0]), QString::number(volume.size[1]),
                                QString::number(volume.size[2])),
                       formatDecimal(volume.spacing.x) + u',' + formatDecimal(volume.spacing.y) + u',' +
                           formatDecimal(volume.spacing.z),
                       volume.unit,
                       formatDecimal(empty ? 0.0f : least),
                       formatDecimal(empty ? 0.0f : most),
                       formatDecimal(mean),
                       volume.name}
        .join(u'\t');
}

int loadUsage()
{
    std::fprintf(stderr, "usage: tarnwell-bench load [--catalog-only] PATH...\n");
    return 2;
}

} // namespace

// --catalog-only is recognised only as the first argument; further on it would be taken for a
// path.
static int runLoad(const QStringList &arguments)
{
    QStringList paths = arguments;
    StudyImport::Request request;
    if (!paths.isEmpty() && paths.front() == u"--catalog-only") {
        request.catalogOnly = true;
        paths.removeFirst();
    }
    if (paths.isEmpty())
        return loadUsage();

    const Inputs inputs = collect(paths);
    // Keeps every result, voxels included, until the end, so that printing and statistics stay out
    // of the timed part. Memory must therefore hold all the imports together.
    std::vector<StudyImport> results;
    // The phase times are running totals, so this reading is subtracted later: 1.2 s before and
    // 3.7 s after would print as 2.500.
    const VolumeBuilder::PhaseTimes before = VolumeBuilder::phaseTimes();
    QElapsedTimer timer;
    timer.start();
    for (const QString &folder : inputs.folders)
        results.push_back(StudyImport::load(folder, request));
    if (!inputs.files.isEmpty()) {
        // A copy, so the catalogue-only choice carries over while the folder imports keep a
        // request without a file list. The folder passed is that of the first file, even when the
        // others lie elsewhere.
        StudyImport::Request listed = request;
        listed.files = inputs.files;
        results.push_back(StudyImport::load(QFileInfo(inputs.files.front()).absolutePath(), listed));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const VolumeBuilder::PhaseTimes after = VolumeBuilder::phaseTimes();

    std::size_t volumes = 0;
    double statisticsSeconds = 0;
    std::size_t references = 0;
    std::size_t notices = 0;
    for (const StudyImport &result : results) {
        for (const auto &volume : result.volumes) {
            QElapsedTimer statisticsTimer;
            statisticsTimer.start();
            // The measured time covers the scan and the formatting of the line; printing comes
            // after the timer is read.
            const QString line = volumeLine(*volume);
            statisticsSeconds += double(statisticsTimer.nsecsElapsed()) / 1e9;
            printLine(line);
        }
        for (const ReferenceSeries &reference : result.references)
            printLine(QStringList{QStringLiteral("reference"), reference.modality,
                                  QString::number(quint64(reference.frames.size())), reference.name}
                          .join(u'\t'));
        for (const QString &notice : result.issues)
            printLine(QStringLiteral("notice\t") + notice);
        volumes += result.volumes.size();
        references += result.references.size();
        notices += std::size_t(result.issues.size());
    }
    printLine(QStringLiteral("loaded %1 volumes, %2 reference series, %3 notices from %4 files (%5 bytes) in %6 s")
                  .arg(QString::number(quint64(volumes)), QString::number(quint64(references)),
                       QString::number(quint64(notices)), QString::number(inputs.fileCount),
                       QString::number(inputs.byteCount), formatFixed(seconds, 3)));
    printLine(QStringLiteral("timing\tdecode\t%1\tallocate\t%2\tstatistics\t%3")
                  .arg(formatFixed(after.decode - before.decode, 3), formatFixed(after.allocate - before.allocate, 3),
                       formatFixed(statisticsSeconds, 3)));
    return 0;
}

TARNWELL_BENCH_COMMAND("load", "[--catalog-only] PATH...", runLoad);
