// tarnwell-bench launcher-actions N
// The launcher's state over N synthetic studies of 3 series each (one in ten
// expanded) and the main-thread time of one user action each, until every
// value the screen reads after it is final (the row list, the selected rows
// and studies, what the tiles enable, the previewed study). Medians of 9:
//   launcher-actions  click         ms   a row clicked
//   launcher-actions  search-key    ms   one key typed into the search field
//   launcher-actions  header-click  ms   a header clicked after every column was clicked once
//   launcher-actions  arrow-step    ms   the Down arrow from one row to the next
//   launcher-actions  select-all    ms   Ctrl+A over the whole list

#include "BenchCommand.h"
#include "BenchOutput.h"
#include "SyntheticLauncher.h"

#include "base/TextFormat.h"
#include "launcher/LauncherEditing.h"
#include "launcher/LauncherListing.h"
#include "launcher/SeriesPreviewState.h"

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// What the launcher screen reads after any action: its rows, the tiles'
// enabling (Launch, Edit, Delete, Export) and the series preview's study.
std::size_t readScreen(const LauncherState &state, const SeriesPreviewState &preview)
{
    std::size_t seen = state.listing().rowList().size();
    const auto &rows = state.listing().selectedRows();
    seen += rows.size() == 1 || canCompare(rows) ? 1 : 0;
    seen += state.editing().canEditSelection() ? 1 : 0;
    seen += state.listing().selectedStudyCount() > 0 ? 2 : 0;
    seen += preview.previewedStudy() ? 1 : 0;
    return seen;
}

// The median time of 9 runs of the action; prepare runs untimed before each.
double medianMilliseconds(const std::function<void(int)> &prepare, const std::function<void(int)> &action)
{
    std::vector<double> times;
    for (int run = 0; run < 9; ++run) {
        prepare(run);
        QElapsedTimer timer;
        timer.start();
        action(run);
        times.push_back(elapsedMilliseconds(timer));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString rowID(const LauncherState &state, std::size_t index)
{
    const auto &rows = state.listing().rowList();
    return rows[std::min(index, rows.size() - 1)].id();
}

int runLauncherActions(const QStringList &arguments)
{
    bool ok = false;
    const int count = arguments.isEmpty() ? 0 : arguments.front().toInt(&ok);
    if (!ok || count <= 0) {
        std::fprintf(stderr, "usage: tarnwell-bench launcher-actions N\n");
        return 2;
    }
    SyntheticLauncher launcher(count);
    LauncherState &state = launcher.state;
    SeriesPreviewState preview(state, launcher.defaults);
    std::size_t seen = readScreen(state, preview);
    const std::size_t middle = state.listing().rowList().size() / 2;
    const auto read = [&] { seen += readScreen(state, preview); };
    const auto print = [](const char *action, double ms) {
        printLine(QStringLiteral("launcher-actions\t%1\t%2").arg(QLatin1String(action), formatFixed(ms, 2)));
    };

    print("click", medianMilliseconds([&](int) { state.listing().setSelection({}); read(); },
                                      [&](int run) {
                                          state.listing().setSelection({rowID(state, middle + std::size_t(run) * 3)});
                                          read();
                                      }));
    print("search-key", medianMilliseconds([&](int) { state.listing().setQuery(QString()); read(); },
                                           [&](int) {
                                               state.listing().setQuery(QStringLiteral("m"));
                                               read();
                                           }));
    state.listing().setQuery(QString());
    // Every column clicked once, left to right; then each timed click makes
    // one of them the first key again, with all eight keys still in the order.
    const LauncherSortKey keys[] = {LauncherSortKey::name,    LauncherSortKey::ageInDays, LauncherSortKey::modalityText,
                                    LauncherSortKey::patientID, LauncherSortKey::date,    LauncherSortKey::studyType,
                                    LauncherSortKey::comment, LauncherSortKey::status};
    for (const LauncherSortKey key : keys) {
        state.listing().sortBy(key);
        read();
    }
    print("header-click", medianMilliseconds([&](int) {},
                                             [&](int run) {
                                                 state.listing().sortBy(keys[run % 8]);
                                                 read();
                                             }));
    print("arrow-step",
          medianMilliseconds(
              [&](int run) {
                  state.listing().setSelection({rowID(state, middle + std::size_t(run))});
                  read();
              },
              [&](int run) {
                  state.listing().setSelection({rowID(state, middle + std::size_t(run) + 1)});
                  read();
              }));
    QSet<QString> all;
    for (const LauncherRow &row : state.listing().rowList())
        all.insert(row.id());
    print("select-all", medianMilliseconds([&](int) { state.listing().setSelection({rowID(state, middle)}); read(); },
                                           [&](int) {
                                               state.listing().setSelection(all);
                                               read();
                                           }));
    launcher.database.finishSaving();
    return seen > 0 ? 0 : 1;
}

} // namespace

TARNWELL_BENCH_COMMAND("launcher-actions", "N", runLauncherActions);
