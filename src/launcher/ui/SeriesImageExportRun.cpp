/*
 * Runs one series export from the folder panel to the final status message. choose asks for the
 * destination and calls start, which hands the writing to the global pool and keeps a Shared block
 * in running_. The pool thread writes its counts there as atomics, and the timer tells listeners
 * to read them through progress. A set running_ means busy: it refuses further exports and is
 * cleared when the result comes back.
 */
#include "launcher/ui/SeriesImageExportRun.h"

#include "base/ImportError.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/ui/SeriesImageExport.h"
#include "launcher/ui/SeriesImagePanel.h"
#include "platform/BackgroundTask.h"
#include "preferences/ExportFolder.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

SeriesImageExportRun::SeriesImageExportRun(LauncherState &state, LauncherServices::SeriesImageChooser chooser,
                                           QWidget &host)
    : QObject(&host), state_(state), chooser_(std::move(chooser)), host_(host)
{
    tick_ = new QTimer(this);
    tick_->setInterval(100);
    connect(tick_, &QTimer::timeout, this, &SeriesImageExportRun::progressChanged);
}

SeriesImageExportRun::~SeriesImageExportRun()
{
    // The pool task holds its own reference to the shared block, so it can still see the stop
    // after this object is gone.
    cancel();
}

void SeriesImageExportRun::cancel()
{
    // Only asks: running() stays true until the task has ended and its result has arrived.
    if (running_)
        running_->stop.request_stop();
}

SeriesImageExportRun::Progress SeriesImageExportRun::progress() const
{
    if (!running_)
        return {};
    return {running_->written, running_->total};
}

void SeriesImageExportRun::choose(const SeriesIndex &series)
{
    // start checks the same again, because things may change while the panel is open.
    if (!state_.armed() || running_)
        return;
    const QString start = ExportFolder::start().value_or(QString());
    // The answer may come after this object is deleted; the guarded pointer is then null and the
    // answer is dropped.
    const QPointer<SeriesImageExportRun> self(this);
    auto done = [self, series](std::optional<SeriesImageDestination> destination) {
        if (self && destination && !destination->folder.isEmpty())
            self->start(series, destination->folder, destination->png);
    };
    if (chooser_)
        chooser_(&host_, start, std::move(done));
    else
        SeriesImagePanel::choose(&host_, start, std::move(done));
}

namespace seriesimageexportrun_parts {

struct Outcome {
    bool ok = false;
    // The folder made, else the failure's sentence.
    QString text;
};

// On the pool: every image of the series into the folder, each failure as
// its sentence.
Outcome writeImages(const SeriesIndex &series, const QString &folder, bool png, std::stop_token stop,
                    const SeriesImageExport::Progress &progress)
{
    // Failures become values here. A cancelled export is one of them: ok is false and its sentence
    // is shown like any other.
    try {
        return {true, SeriesImageExport::exportSeriesImages(series, folder, png, std::move(stop), progress)};
    } catch (const ImportError &error) {
        return {false, error.message};
    } catch (const std::bad_alloc &) {
        return {false, QStringLiteral("Not enough memory to export the series images.")};
    }
}

} // namespace seriesimageexportrun_parts

void SeriesImageExportRun::start(const SeriesIndex &series, const QString &folder, bool png)
{
    using seriesimageexportrun_parts::Outcome;
    if (!state_.armed() || running_)
        return;
    // Both lambdas share this block, and its address also identifies the export when the result
    // arrives.
    auto running = std::make_shared<Shared>();
    // Set before the first progressChanged, so listeners have a total from the start.
    running->total = series.frameCount();
    running_ = running;
    state_.status().setBusy(true);
    tick_->start();
    Q_EMIT progressChanged();
    runInBackground(
        QThreadPool::globalInstance(), this,
        [series, folder, png, running] {
            return seriesimageexportrun_parts::writeImages(series, folder, png, running->stop.get_token(),
                                                           [running](std::int64_t written, std::int64_t total) {
                                                               running->written = written;
                                                               running->total = total;
                                                           });
        },
        [this, running, folder](Outcome outcome) {
            // A result that does not belong to the current export changes nothing.
            if (running_ != running)
                return;
            // Remembers the folder the user chose, not the new one made inside it, and only after
            // a success.
            if (outcome.ok)
                ExportFolder::remember(folder);
            // Cleared before ended is emitted, so a listener already sees running() as false.
            running_.reset();
            tick_->stop();
            // On success only the last part of the path is shown, such as Series Images 1A2B3C4D.
            state_.status().setMessage(
                outcome.ok ? QStringLiteral("Exported series images to ") + QFileInfo(outcome.text).fileName()
                           : outcome.text);
            state_.status().setBusy(false);
            Q_EMIT ended();
        });
}
