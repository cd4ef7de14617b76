// tarnwell-bench launcher-rows N [QUERY]
// The launcher's worklist over N synthetic studies of 3 series each, one in
// ten expanded, searched for QUERY (none by default). Prints the median of
// 9 rebuilds of the row list, and the main-thread time of one comment edit
// with the catalogue written in the background as the application writes it:
//   launcher-rows  studies  N  listed  n  rows  r  ms  t
//   edit  ms  t

#include "BenchCommand.h"
#include "BenchOutput.h"
#include "SyntheticLauncher.h"

#include "base/TextFormat.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace {

int runLauncherRows(const QStringList &arguments)
{
    bool ok = false;
    const int count = arguments.isEmpty() ? 0 : arguments.front().toInt(&ok);
    if (!ok || count <= 0) {
        std::fprintf(stderr, "usage: tarnwell-bench launcher-rows N [QUERY]\n");
        return 2;
    }
    const QString query = arguments.size() > 1 ? arguments[1] : QString();
    SyntheticLauncher launcher(count);
    LauncherState &state = launcher.state;
    StudyDatabase &database = launcher.database;
    state.listing().setQuery(query);

    std::vector<double> times;
    std::size_t rows = 0;
    std::size_t listed = 0;
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer timer;
        timer.start();
        const std::vector<LauncherRow> list = state.listing().rowList();
        times.push_back(elapsedMilliseconds(timer));
        rows = list.size();
        listed = std::size_t(std::count_if(list.begin(), list.end(), [](const LauncherRow &row) { return row.isStudyRow(); }));
    }
    std::sort(times.begin(), times.end());
    printLine(QStringLiteral("launcher-rows\tstudies\t%1\tlisted\t%2\trows\t%3\tms\t%4")
                  .arg(count)
                  .arg(listed)
                  .arg(rows)
                  .arg(formatFixed(times[times.size() / 2], 2)));

    QElapsedTimer edit;
    edit.start();
    database.setComment(QStringLiteral("reviewed"), database.worklist().front().id);
    const double editMilliseconds = elapsedMilliseconds(edit);
    database.finishSaving();
    printLine(QStringLiteral("edit\tms\t%1").arg(formatFixed(editMilliseconds, 2)));
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("launcher-rows", "N [QUERY]", runLauncherRows);
