// tarnwell-bench import DATABASE_FOLDER [--copy] [--threads N] PATH...:
// imports each path into the database folder as the launcher does (the import
// off the main thread, then ingest and save of Studies.json) and prints
// "<studies> studies, <series> series, <files> files in S s", counted over
// the records the imports returned, with the wall time of the whole run, then
// "timing\tscan\t<s>\tcatalogue\t<s>\tthreads\t<N>": the time spent reading
// the files into records (the imports), the time spent merging them into the
// catalogue and saving it, and how many threads read files. --threads sets
// the size of the thread pool (default: one per core).
// Import failures are printed to standard error and the run goes on.

#include "BenchCommand.h"

#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <cstdio>
#include <optional>

namespace {

int runImport(const QStringList &arguments)
{
    QStringList paths = arguments;
    const bool copy = paths.removeAll(QStringLiteral("--copy")) > 0;
    const qsizetype threadsAt = paths.indexOf(QStringLiteral("--threads"));
    if (threadsAt >= 0) {
        bool valid = false;
        const int threads = threadsAt + 1 < paths.size() ? paths[threadsAt + 1].toInt(&valid) : 0;
        if (!valid || threads < 1 || threads > 1024) {
            std::fprintf(stderr, "tarnwell-bench import: --threads takes a count from 1 to 1024\n");
            return 2;
        }
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        paths.remove(threadsAt, 2);
    }
    if (paths.size() < 2) {
        std::fprintf(stderr, "usage: tarnwell-bench import DATABASE_FOLDER [--copy] [--threads N] PATH...\n");
        return 2;
    }
    const QString databaseFolder = QDir(paths.takeFirst()).absolutePath();

    StationConfiguration configuration = StationConfiguration::defaults();
    configuration.databasePath = databaseFolder;
    configuration.importMode = QString::fromLatin1(copy ? DatabaseFiles::copyIntoDatabase : DatabaseFiles::linkFilesInPlace);

    // The status palette goes to a store of its own, not the user's.
    QTemporaryDir scratch;
    UserDefaults defaults(scratch.filePath(QStringLiteral("defaults.ini")));
    StudyDatabase database(databaseFolder + QStringLiteral("/Studies.json"), defaults);

    QElapsedTimer timer;
    timer.start();
    qint64 scanNanoseconds = 0;
    qint64 catalogueNanoseconds = 0;
    std::map<QString, StudyRecord> imported;
    for (const QString &path : std::as_const(paths)) {
        // The launcher imports on a worker and ingests on the main thread.
        std::optional<QString> failure;
        QElapsedTimer phase;
        phase.start();
        StudyImport result = QtConcurrent::run([&] {
                                 try {
                                     return DatabaseFiles::importFiles(path, configuration);
                                 } catch (const ImportError &error) {
                                     failure = error.message;
                                     return StudyImport();
                                 }
                             }).result();
        scanNanoseconds += phase.nsecsElapsed();
        if (failure) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(*failure));
            continue;
        }
        phase.restart();
        database.ingest(result, {});
        catalogueNanoseconds += phase.nsecsElapsed();
        for (auto &[key, record] : result.catalog) {
            auto [found, inserted] = imported.try_emplace(key, record);
            if (!inserted) {
                found->second.files.unite(record.files);
                if (!record.series)
                    continue;
                SeriesTable &table = found->second.series ? *found->second.series : found->second.series.emplace();
                for (const SeriesIndex &series : *record.series)
                    table.insert(series.id, series);
            }
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (database.error())
        std::fprintf(stderr, "catalogue: %s\n", qPrintable(*database.error()));

    qsizetype series = 0;
    qsizetype files = 0;
    for (const auto &[key, record] : imported) {
        series += record.series ? record.series->size() : 0;
        files += record.files.size();
    }
    printLine(QStringLiteral("%1 studies, %2 series, %3 files in %4 s")
                  .arg(imported.size())
                  .arg(series)
                  .arg(files)
                  .arg(formatFixed(seconds, 3)));
    printLine(QStringLiteral("timing\tscan\t%1\tcatalogue\t%2\tthreads\t%3")
                  .arg(formatFixed(double(scanNanoseconds) / 1e9, 3), formatFixed(double(catalogueNanoseconds) / 1e9, 3),
                       QString::number(StudyImport::scanThreads())));
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("import", "DATABASE_FOLDER [--copy] [--threads N] PATH...", runImport);
