// tarnwell-bench import DATABASE_FOLDER [--copy] PATH...: imports each path
// into the database folder as the launcher does (the import off the main
// thread, then ingest and save of Studies.json) and prints
// "<studies> studies, <series> series, <files> files in S s", counted over
// the records the imports returned, with the wall time of the whole run.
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
#include <QtConcurrent>

#include <cstdio>
#include <optional>

namespace {

int runImport(const QStringList &arguments)
{
    QStringList paths = arguments;
    const bool copy = paths.removeAll(QStringLiteral("--copy")) > 0;
    if (paths.size() < 2) {
        std::fprintf(stderr, "usage: tarnwell-bench import DATABASE_FOLDER [--copy] PATH...\n");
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
    std::map<QString, StudyRecord> imported;
    for (const QString &path : std::as_const(paths)) {
        // The launcher imports on a worker and ingests on the main thread.
        std::optional<QString> failure;
        StudyImport result = QtConcurrent::run([&] {
                                 try {
                                     return DatabaseFiles::importFiles(path, configuration);
                                 } catch (const ImportError &error) {
                                     failure = error.message;
                                     return StudyImport();
                                 }
                             }).result();
        if (failure) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(*failure));
            continue;
        }
        database.ingest(result.catalog);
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
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("import", "DATABASE_FOLDER [--copy] PATH...", runImport);
