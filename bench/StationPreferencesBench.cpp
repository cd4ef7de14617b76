/*
 * Measures what it costs to use the station preferences, against a store kept in a temporary
 * folder that goes away with the run. Three loops share one restarted timer: full copies, snapshot
 * reads, then rounds of copy, change and store. The printed figures are averages per operation,
 * not best times.
 */
#include "BenchCommand.h"

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

// Cost of one read of the preferences from a render or import loop: a full
// copy of the record, and the shared immutable snapshot.
int runPreferencesRead(const QStringList &arguments)
{
    const int reads = arguments.isEmpty() ? 100000 : arguments.first().toInt();
    // toInt() gives 0 for text that is no number, so "abc" stops here like 0 does, and the
    // divisions below never see zero.
    if (reads <= 0)
        return 2;
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("bench.ini")));
    StationPreferences preferences(store);

    QElapsedTimer timer;
    // Collects each value read and decides the exit code, so the compiler cannot drop the read
    // loops as unused.
    std::int64_t sink = 0;
    timer.start();
    for (int i = 0; i < reads; ++i)
        sink += preferences.configuration().fps;
    const double copyNs = double(timer.nsecsElapsed()) / reads;
    timer.restart();
    for (int i = 0; i < reads; ++i)
        sink += preferences.snapshot()->fps;
    const double snapshotNs = double(timer.nsecsElapsed()) / reads;
    timer.restart();
    const int writes = 20;
    for (int i = 0; i < writes; ++i) {
        StationConfiguration changed = preferences.configuration();
        // Runs from 1 to 20, so each round stores a value unlike the previous round's.
        changed.fps = i + 1;
        preferences.setConfiguration(changed);
    }
    const double writeUs = double(timer.nsecsElapsed()) / writes / 1000.0;

    printLine(QStringLiteral("reads\t%1").arg(reads));
    printLine(QStringLiteral("configuration copy ns\t%1").arg(copyNs, 0, 'f', 1));
    printLine(QStringLiteral("snapshot ns\t%1").arg(snapshotNs, 0, 'f', 1));
    printLine(QStringLiteral("write and store us\t%1").arg(writeUs, 0, 'f', 1));
    return sink == 0 ? 1 : 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("preferences-read", "[reads]", runPreferencesRead);
