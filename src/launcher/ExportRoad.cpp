/*
 * Takes one export at a time from the folder panel to a sentence in the status line.
 * exportAnonymized() puts the administrator check in front of exportDICOM(), which asks for the
 * destination and then gives a pool thread its own copies of the request. The two threads meet in
 * a shared block: the worker stores two atomic counts that progress() reads, while cancel() and
 * the destructor request a stop through it. A completion callback reports the outcome and frees
 * the launcher.
 */
#include "launcher/ExportRoad.h"

#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/TaskOutcome.h"
#include "platform/BackgroundTask.h"
#include "platform/StagingFolder.h"
#include "platform/UserDefaults.h"
#include "preferences/ExportFolder.h"
#include "preferences/StationPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

ExportRoad::ExportRoad(LauncherState &state, Seams seams, QObject *parent)
    : QObject(parent), state_(state), seams_(std::move(seams))
{
    // Filled here, these two can be called later without a test; chooser and authenticate may stay
    // empty and are tested before use.
    if (!seams_.exporter)
        seams_.exporter = &DatabaseFiles::exportStudies;
    if (!seams_.configuration)
        seams_.configuration = [] { return StationPreferences::current(); };
}

ExportRoad::~ExportRoad()
{
    // An export that outlives the screen stops; its staging goes with it.
    if (shared_)
        shared_->stop.request_stop();
}

std::set<Tag> ExportRoad::strippedTags(const std::set<QString> &stripped)
{
    std::set<Tag> tags;
    for (const QString &name : stripped)
        if (const std::optional<std::uint32_t> tag = StationConfiguration::anonymizationTag(name))
            tags.insert(Tag(*tag));
    return tags;
}

DatabaseFiles::ExportProgress ExportRoad::progress() const
{
    if (!shared_)
        return {};
    return {shared_->done.load(), shared_->total.load()};
}

// Only a request: running_ and the busy state stay set until the exporter returns and the
// completion callback has run.
void ExportRoad::cancel()
{
    if (shared_)
        shared_->stop.request_stop();
}

void ExportRoad::exportAnonymized(const std::vector<StudyRecord> &studies, const std::optional<SeriesIndex> &series)
{
    if (studies.empty() || state_.status().busy() || !seams_.authenticate)
        return;
    // The answer may come late, so the callback guards the pointer and carries its own studies and
    // series; exportDICOM() then tests the busy state again.
    const QPointer<ExportRoad> self(this);
    seams_.authenticate(QString::fromLatin1(anonymizeReason), this, [self, studies, series](bool granted) {
        if (self && granted)
            self->exportDICOM(true, studies, series);
    });
}

void ExportRoad::exportDICOM(bool anonymized, const std::vector<StudyRecord> &studies,
                             const std::optional<SeriesIndex> &series)
{
    if (studies.empty() || state_.status().busy() || running_ || !seams_.chooser)
        return;
    const StationConfiguration configuration = seams_.configuration();
    ExportDestinationChooser::Request request;
    if (const std::optional<QString> start = ExportFolder::start(configuration, UserDefaults::standard()))
        request.startFolder = QDir::cleanPath(*start);
    request.offerArchive = studies.size() >= 2;
    const std::optional<ExportDestination> destination = seams_.chooser->choose(request);
    // Other work can begin while the panel is open, so the tests made before it are repeated.
    if (!destination || destination->folder.isEmpty() || state_.status().busy() || running_)
        return;
    // An archive flag that was not offered is dropped: with one study the result is false whatever
    // the chooser returned.
    const bool archive = request.offerArchive && destination->archive;
    // A run killed before its end leaves its staging folder there: the next
    // start looks for it.
    StagingFolder::rememberDestination(UserDefaults::standard(), destination->folder);
    // Built on both roads, used only when anonymised.
    const std::set<Tag> stripped = strippedTags(configuration.stripped);
    const std::set<Tag> tags = anonymized ? stripped : std::set<Tag>();

    shared_ = std::make_shared<Shared>();
    running_ = true;
    state_.status().setBusy(true);
    Q_EMIT runningChanged();

    auto *ticker = new QTimer(this);
    ticker->setInterval(100);
    connect(ticker, &QTimer::timeout, this, &ExportRoad::progressChanged);
    ticker->start();

    using Outcome = TaskOutcome<QString>;
    // The worker keeps its own reference, since the destructor can release shared_ while the
    // exporter is still storing counts.
    const std::shared_ptr<Shared> shared = shared_;
    runInBackground(
        QThreadPool::globalInstance(), this,
        [exporter = seams_.exporter, studies, folder = destination->folder, tags, series, archive, shared] {
            return catchTaskOutcome([&] {
                return exporter(studies, folder, tags, series, archive, shared->stop.get_token(),
                                [shared](const DatabaseFiles::ExportProgress &progress) {
                                    // The total is stored first and progress() loads done first,
                                    // so a new done count never appears beside an older total.
                                    shared->total.store(progress.total);
                                    shared->done.store(progress.done);
                                });
            });
        },
        [this, ticker, folder = destination->folder](Outcome outcome) {
            ticker->deleteLater();
            QString message;
            if (outcome.cancelled) {
                message = QStringLiteral("Export cancelled.");
            } else if (outcome.failure) {
                message = *outcome.failure;
            } else {
                ExportFolder::remember(folder);
                message = QStringLiteral("Exported to ") + QFileInfo(outcome.value.value_or(QString())).fileName();
            }
            // Cleared before setBusy(false), so a listener that starts the next export from there
            // passes the running_ test and keeps its new shared_.
            running_ = false;
            shared_.reset();
            state_.status().setMessage(message);
            state_.status().setBusy(false);
            Q_EMIT runningChanged();
        });
}
