#include "BenchCommand.h"

#include "import/StudyImport.h"
#include "base/TextFormat.h"
#include "volume/Volume.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <limits>

// tarnwell-bench load [--catalog-only] PATH...
// Runs the study import on each folder given and once on all the files given;
// prints one line per volume, reference series and notice, then the totals.
// Only the imports are timed, not the count of files and bytes beforehand.

namespace {

struct Inputs {
    QStringList folders;
    QStringList files;
    quint64 fileCount = 0;
    quint64 byteCount = 0;
};

void count(const QFileInfo &info, Inputs &inputs)
{
    if (info.isFile() && !info.isSymLink()) {
        ++inputs.fileCount;
        inputs.byteCount += quint64(std::max<qint64>(info.size(), 0));
    }
}

Inputs collect(const QStringList &paths)
{
    Inputs inputs;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            inputs.folders.append(path);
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

QString volumeLine(const Volume &volume)
{
    float least = std::numeric_limits<float>::infinity();
    float most = -std::numeric_limits<float>::infinity();
    double sum = 0;
    for (const float value : volume.voxels) {
        least = std::min(least, value);
        most = std::max(most, value);
        sum += value;
    }
    const bool empty = volume.voxels.empty();
    const double mean = empty ? 0 : sum / double(volume.voxels.size());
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

int usage()
{
    std::fprintf(stderr, "usage: tarnwell-bench load [--catalog-only] PATH...\n");
    return 2;
}

} // namespace

static int runLoad(const QStringList &arguments)
{
    QStringList paths = arguments;
    StudyImport::Request request;
    if (!paths.isEmpty() && paths.front() == u"--catalog-only") {
        request.catalogOnly = true;
        paths.removeFirst();
    }
    if (paths.isEmpty())
        return usage();

    const Inputs inputs = collect(paths);
    std::vector<StudyImport> results;
    QElapsedTimer timer;
    timer.start();
    for (const QString &folder : inputs.folders)
        results.push_back(StudyImport::load(folder, request));
    if (!inputs.files.isEmpty()) {
        StudyImport::Request listed = request;
        listed.files = inputs.files;
        results.push_back(StudyImport::load(QFileInfo(inputs.files.front()).absolutePath(), listed));
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    std::size_t volumes = 0;
    std::size_t references = 0;
    std::size_t notices = 0;
    for (const StudyImport &result : results) {
        for (const auto &volume : result.volumes)
            printLine(volumeLine(*volume));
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
    return 0;
}

TARNWELL_BENCH_COMMAND("load", "[--catalog-only] PATH...", runLoad);
