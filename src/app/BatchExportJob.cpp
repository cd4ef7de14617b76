#include "app/BatchExportJob.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

BatchExportJob::BatchExportJob(BatchWriter::Run run, std::shared_ptr<const void> frozen, QObject *parent)
    : QObject(parent), run_(std::move(run)), frozen_(std::move(frozen))
{
    run_.stop = stop_.get_token();
    limit_ = std::size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
}

BatchExportJob::~BatchExportJob()
{
    stop_.request_stop();
    settle();
    frames_.reset();
}

QString BatchExportJob::exportedMessage(std::int64_t frames, const QString &path)
{
    return QStringLiteral("Exported ") + countedNoun(frames, u"image", u"images") + QStringLiteral(" to ") + path;
}

BatchExportJob::Timing BatchExportJob::timing() const
{
    Timing timing;
    timing.render = renderSeconds_;
    timing.compose = composeSeconds_;
    const BatchWriter::FrameRun::Timing written = frames_ ? frames_->timing() : writerTiming_;
    timing.encode = written.encode;
    timing.write = written.write;
    return timing;
}

void BatchExportJob::start()
{
    QTimer::singleShot(0, this, [this] {
        if (over_)
            return;
        // Opening a movie starts its encoder, tens of milliseconds: on the
        // pool, like the rest of the writing. The plan is a frozen copy that
        // nothing writes, kept alive by `frozen_` until the opening is over.
        const BatchWriter::Run run = run_;
        opening_ = QtConcurrent::run(QThreadPool::globalInstance(), [run]() -> Opened {
            try {
                return {std::make_shared<BatchWriter::FrameRun>(run), QString()};
            } catch (const ImportError &error) {
                return {nullptr, error.message};
            }
        });
        auto *watcher = new QFutureWatcher<Opened>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            Opened opened = watcher->result();
            opening_ = QFuture<Opened>();
            if (over_)
                return; // the run dropped here discards its staging folder
            if (!opened.frames) {
                end(QString(), opened.failure);
                return;
            }
            frames_ = std::move(opened.frames);
            scheduleFrame();
        });
        watcher->setFuture(opening_);
    });
}

void BatchExportJob::cancel()
{
    // Between frames a turn of the event loop is always pending; frames being
    // written finish first. Either way the run ends before its next frame.
    stop_.request_stop();
}

void BatchExportJob::scheduleFrame()
{
    if (over_ || scheduled_ || rendering_ || !frames_ || next_ >= frames_->count() || writing_.size() >= limit_)
        return;
    scheduled_ = true;
    // Its own turn of the event loop, so that input and painting go between.
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        renderFrame();
    });
}

void BatchExportJob::renderFrame()
{
    if (over_)
        return;
    if (stop_.stop_requested()) {
        end(QString(), QString());
        return;
    }
    const std::int64_t index = next_;
    ++next_;
    const Camera camera = frames_->camera(index);
    if (run_.pending) {
        // The CPU engine renders on the pool: the main thread stays free.
        rendering_ = true;
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        auto *watcher = new QFutureWatcher<CPUProjectionOutcome>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, index, camera, clock] {
            watcher->deleteLater();
            rendering_ = false;
            if (over_)
                return;
            renderSeconds_ += double(clock->nsecsElapsed()) / 1e9;
            // A frame the renderer dropped unbegun has no outcome: it ended with its renderer.
            const CPUProjectionOutcome outcome = watcher->future().resultCount() > 0
                                                     ? watcher->result()
                                                     : CPUProjectionOutcome::ofCancellation();
            if (outcome.kind == CPUProjectionOutcome::Kind::cancelled) {
                end(QString(), QString());
                return;
            }
            if (outcome.kind != CPUProjectionOutcome::Kind::image) {
                end(QString(), outcome.failureText());
                return;
            }
            rendered(index, camera, outcome.image);
        });
        watcher->setFuture(run_.pending(index, camera));
        return;
    }
    RenderedImage image;
    QElapsedTimer clock;
    clock.start();
    try {
        image = run_.frames(index, camera);
    } catch (const ImportError &error) {
        end(QString(), error.message);
        return;
    } catch (const Cancelled &) {
        end(QString(), QString());
        return;
    }
    renderSeconds_ += double(clock.nsecsElapsed()) / 1e9;
    rendered(index, camera, std::move(image));
}

void BatchExportJob::rendered(std::int64_t index, const Camera &camera, RenderedImage image)
{
    if (run_.compose) {
        QElapsedTimer clock;
        clock.start();
        try {
            image = run_.compose(index, camera, image);
        } catch (const ImportError &error) {
            end(QString(), error.message);
            return;
        }
        composeSeconds_ += double(clock.nsecsElapsed()) / 1e9;
    }
    QFuture<void> future = BatchWriter::FrameRun::submit(frames_, index, camera, std::move(image));
    writing_.push_back(future);
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        collect();
    });
    watcher->setFuture(future);
    scheduleFrame();
}

void BatchExportJob::collect()
{
    // Frames count in their order, whichever finished first.
    while (!over_ && !writing_.empty() && writing_.front().isFinished()) {
        QFuture<void> front = writing_.front();
        writing_.pop_front();
        try {
            front.waitForFinished();
        } catch (const ImportError &error) {
            end(QString(), error.message.isEmpty() ? QStringLiteral("Cannot create export file.") : error.message);
            return;
        } catch (const Cancelled &) {
            end(QString(), QString());
            return;
        }
        ++done_;
        Q_EMIT progressed(done_);
    }
    if (over_ || finishing_)
        return;
    // Every watcher calls here; the run finishes once.
    if (done_ == frames_->count())
        finishRun();
    else
        scheduleFrame();
}

void BatchExportJob::finishRun()
{
    if (stop_.stop_requested()) {
        end(QString(), QString());
        return;
    }
    // A movie's encoder drains its look-ahead here: off the main thread.
    finishing_ = true;
    const std::shared_ptr<BatchWriter::FrameRun> frames = frames_;
    using Outcome = std::pair<QString, QString>; // the written path, or the failure
    auto *watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        finishing_ = false;
        const Outcome outcome = watcher->result();
        end(outcome.first, outcome.second);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [frames]() -> Outcome {
        try {
            return {frames->finish(), QString()};
        } catch (const ImportError &error) {
            return {QString(), error.message.isEmpty() ? QStringLiteral("Movie could not be finalized.")
                                                       : error.message};
        }
    }));
}

void BatchExportJob::settle()
{
    // The opening reads the plan that this job keeps alive.
    opening_.waitForFinished();
    // Frames still being written use the staging folder: they end first, so
    // that the folder is gone when the run reports its end.
    for (QFuture<void> &future : writing_) {
        try {
            future.waitForFinished();
        } catch (...) {
        }
    }
    writing_.clear();
}

void BatchExportJob::end(const QString &written, const QString &message)
{
    if (over_)
        return;
    over_ = true;
    // Frames already handed to the writers finish first and count, in order,
    // as they would have one at a time.
    while (!writing_.empty()) {
        QFuture<void> front = writing_.front();
        try {
            front.waitForFinished();
        } catch (...) {
            break;
        }
        writing_.pop_front();
        ++done_;
        Q_EMIT progressed(done_);
    }
    settle();
    if (frames_)
        writerTiming_ = frames_->timing();
    frames_.reset(); // abandons a movie and discards the staging folder unless it was moved
    Q_EMIT ended(written, message);
}
