/*
 * Opens one worklist row, or several that canCompare() accepts, in the workspace. start() takes
 * the busy state and creates a task; loadNext() and loaded() then alternate, one study at a time,
 * until imports_ is as long as records_, and handOver() fills the workspace. The two lists run in
 * parallel, so imports_.size() is also the index of the study being loaded. fail() and done()
 * clear the busy state and schedule the task's deletion, so callers return right after them.
 */
#include "launcher/LaunchTask.h"

#include "base/TextOrder.h"
#include "browser/BrowserSeries.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherLaunching.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/RestoreAfterOpening.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

void LaunchTask::start(LauncherState &state, const std::vector<LauncherRow> &rows,
                       const std::optional<QString> &seriesID)
{
    if (state.status().busy())
        return;
    if (rows.size() != 1 && !canCompare(rows))
        return;
    std::vector<StudyRecord> records = studiesToLoad(state.database().worklist(), rows);
    // Both are set before loadNext(), which can end at once: with no records it calls fail(),
    // whose message and cleared busy state would otherwise be overwritten.
    state.status().setBusy(true);
    state.status().setMessage(std::nullopt);
    auto *task = new LaunchTask(state, std::move(records), rows, seriesID);
    task->loadNext();
}

std::vector<StudyRecord> LaunchTask::studiesToLoad(const std::vector<StudyRecord> &worklist,
                                                   const std::vector<LauncherRow> &rows)
{
    QSet<QString> ids;
    for (const LauncherRow &row : rows)
        ids.insert(row.record().id);
    std::vector<StudyRecord> records;
    // remove() succeeds once per id, so two rows of the same study load it once.
    for (const StudyRecord &record : worklist)
        if (ids.remove(record.id))
            records.push_back(record);
    // This order carries through to applyImport() and to the ids given to startComparison(): the
    // lesser date comes first, and ids settle equal dates.
    std::stable_sort(records.begin(), records.end(), [](const StudyRecord &a, const StudyRecord &b) {
        if (a.date != b.date)
            return plainLess(a.date, b.date);
        return plainLess(a.id, b.id);
    });
    return records;
}

// The first non-empty piece of the source stack, compared with series ids: "1.2/0" and "/1.2/0"
// both give "1.2", and a stack without pieces gives an empty key.
QString LaunchTask::seriesKey(const Volume &volume)
{
    const QStringList pieces = volume.sourceStack.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.front();
}

// Whether a goes before b in a comparison. "Delayed" precedes "blood pool" whatever their times;
// labels are compared whole, so "delayed 3h" falls to the next rule. Otherwise the greater day
// wins, then the greater minute (600 before 540), then the greater id. A missing minute counts as
// -1 and so comes after minute 0 of the same day.
bool LaunchTask::scanChoiceFirst(const ScanChoice &a, const ScanChoice &b)
{
    const QString la = a.acquisition.info.label.toLower();
    const QString lb = b.acquisition.info.label.toLower();
    const QString delayed = QStringLiteral("delayed");
    const QString bloodPool = QStringLiteral("blood pool");
    if ((la == delayed && lb == bloodPool) || (la == bloodPool && lb == delayed))
        return la == delayed;
    if (a.acquisition.info.day != b.acquisition.info.day)
        return b.acquisition.info.day < a.acquisition.info.day;
    const std::int64_t ma = a.acquisition.info.minute.value_or(-1);
    const std::int64_t mb = b.acquisition.info.minute.value_or(-1);
    if (ma != mb)
        return ma > mb;
    return plainLess(b.id(), a.id());
}

LaunchTask::LaunchTask(LauncherState &state, std::vector<StudyRecord> records, std::vector<LauncherRow> rows,
                       std::optional<QString> seriesID)
    : QObject(&state), state_(state), workspace_(&state.workspace()), database_(&state.database()),
      loader_(state.launching().studyLoader), records_(std::move(records)), rows_(std::move(rows)),
      seriesID_(std::move(seriesID))
{
    if (!loader_)
        loader_ = [](const StudyRecord &record, QObject *context, std::function<void(StudyImport)> done) {
            loadStudyInBackground(record, context, std::move(done));
        };
}

// Looks the bare file name up among the stored files of the record and puts the path the image
// came from in its place, or the stored path when no source is known, plus the series name. The
// first match wins; a notice of another kind, or a name not found, is returned unchanged.
QString LaunchTask::namedNotice(const StudyRecord &record, const QString &notice)
{
    // The import's own sentence, with the file's name after it.
    static const QString unavailable = QStringLiteral("Source image unavailable: ");
    if (!notice.startsWith(unavailable) || !record.series)
        return notice;
    const QString name = notice.mid(unavailable.size());
    for (const SeriesIndex &series : *record.series)
        for (const SeriesIndex::Instance &instance : series.images) {
            if (QFileInfo(instance.file).fileName() != name)
                continue;
            const QString original = instance.source.isEmpty() ? instance.file : instance.source;
            // The two-argument arg() fills both places in one pass, so a path that itself contains
            // "%2" is left intact.
            return unavailable + QStringLiteral("%1 (series \u201C%2\u201D)").arg(original, series.name);
        }
    return notice;
}

void LaunchTask::loadNext()
{
    // Rows that name no study left in the worklist show nothing.
    if (records_.empty()) {
        fail(QString::fromLatin1(nothingToShow));
        return;
    }
    if (imports_.size() == records_.size()) {
        handOver();
        return;
    }
    const QPointer<LaunchTask> self(this);
    loader_(records_[imports_.size()], this, [self](StudyImport import) {
        if (self)
            self->loaded(std::move(import));
    });
}

void LaunchTask::loaded(StudyImport import)
{
    // A single acquisition row keeps just its own series, or the one series it names. A pair is
    // not filtered here, because handOver() groups the full studies again.
    if (rows_.size() == 1 && rows_.front().acquisition) {
        const LauncherRow &row = rows_.front();
        const QSet<QString> wanted = row.series ? QSet<QString>{row.series->id} : row.acquisition->seriesKeys();
        std::erase_if(import.volumes, [&wanted](const std::shared_ptr<Volume> &volume) {
            return !volume || !wanted.contains(seriesKey(*volume));
        });
        std::erase_if(import.references,
                      [&wanted](const ReferenceSeries &series) { return !wanted.contains(series.id); });
    }
    if (import.volumes.empty() && import.references.empty()) {
        // Filtering may have emptied the import too. It is not yet in imports_, so the size still
        // indexes this study's record.
        fail(import.issues.empty() ? QString::fromLatin1(nothingToShow)
                                   : namedNotice(records_[imports_.size()], import.issues.front()));
        return;
    }
    imports_.push_back(std::move(import));
    loadNext();
}

void LaunchTask::handOver()
{
    if (!workspace_) {
        deleteLater();
        return;
    }
    Workspace &workspace = *workspace_;

    std::vector<ScanChoice> pair;
    const bool acquisitionPair = rows_.size() == 2 && rows_[0].acquisition && rows_[1].acquisition;
    if (acquisitionPair) {
        // The rows describe acquisitions of the worklist, so each is matched to one grouped from
        // the loaded images. This comes before the workspace is touched: a row without a match, or
        // two rows with the same match, fails with the present layout still in place.
        std::vector<ScanChoice> candidates;
        for (std::size_t i = 0; i < imports_.size(); ++i) {
            BrowserStudy study;
            study.id = records_[i].id;
            study.title = records_[i].title;
            study.volumes = imports_[i].volumes;
            study.references = imports_[i].references;
            study.expanded = true;
            study.group();
            for (const BrowserAcquisition &acquisition : study.acquisitions)
                candidates.push_back({study, acquisition});
        }
        for (const LauncherRow &row : rows_)
            if (std::optional<ScanChoice> choice =
                    GridRows::matchingScanChoice(row.record().id, *row.acquisition, candidates))
                pair.push_back(std::move(*choice));
        if (pair.size() != 2 || pair[0].id() == pair[1].id()) {
            fail(QString::fromLatin1(acquisitionsMissing));
            return;
        }
    }

    workspace.rows().arrange(GridLayout::clinical);
    for (std::size_t i = 0; i < imports_.size(); ++i)
        workspace.studies().applyImport(imports_[i], records_[i].folder, i > 0);

    if (seriesID_) {
        std::shared_ptr<Volume> chosen;
        // Several volumes can share a series key; the largest size[2] wins (120 over 40), and the
        // first one met among equals.
        for (const std::shared_ptr<Volume> &volume : workspace.volumes())
            if (volume && seriesKey(*volume) == *seriesID_ && (!chosen || volume->size[2] > chosen->size[2]))
                chosen = volume;
        std::optional<BrowserSeries::Series> entry;
        if (chosen) {
            entry = BrowserSeries::Volume{chosen->id};
        } else {
            for (const ReferenceSeries &series : workspace.studies().references())
                if (series.id == *seriesID_) {
                    entry = BrowserSeries::Reference{series.id};
                    break;
                }
        }
        if (!entry) {
            fail(QString::fromLatin1(seriesMissing));
            return;
        }
        workspace.rows().applyPreset(PaneGridPreset::single());
        workspace.placeSeries(BrowserSeries{workspace.studies().browserSession, *entry, false}, 0, Pane::anatomy, false);
        workspace.rows().maximizedAssignment.set(std::nullopt);
    } else if (acquisitionPair) {
        // The pair is still in row order; after this, delayed stands before blood pool whichever
        // row came first.
        if (scanChoiceFirst(pair[1], pair[0]))
            std::swap(pair[0], pair[1]);
        workspace.rows().startComparison(GridRows::defaultComparisonPreset, {}, pair);
    } else if (records_.size() == 2) {
        workspace.rows().startComparison(GridRows::defaultComparisonPreset, {records_[0].id, records_[1].id}, {});
    }

    // A single study opened whole is the one case that restores. The launcher stays busy until the
    // restore calls back, hence the return without done().
    const bool wholeStudy = rows_.size() == 1 && !seriesID_ && !rows_.front().acquisition;
    if (wholeStudy && database_) {
        const QPointer<LaunchTask> self(this);
        restoreAfterOpening(workspace, *database_, [self] {
            if (self)
                self->done();
        });
        return;
    }
    workspace.studies().databaseVisible.set(false);
    done();
}

// The message is set before the busy state is cleared, so a listener to the latter already finds
// it. Deletion is deferred because loaded() or handOver() may still be running on this object.
void LaunchTask::fail(const QString &message)
{
    state_.status().setMessage(message);
    state_.status().setBusy(false);
    deleteLater();
}

// Leaves the status message alone, so one set since start() cleared it stays visible.
void LaunchTask::done()
{
    state_.status().setBusy(false);
    deleteLater();
}
