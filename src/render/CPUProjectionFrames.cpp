/*
 * Drives a loop of stages on this object's thread: run() takes the waiting request and renders a
 * preview, previewFinished() shows it and starts the wait, polishWaited() renders the larger
 * picture, and polishFinished() leads back to run(). With nothing waiting, run() ends the loop
 * through finish(). request_ holds at most one request, the latest. Stages carry the generation
 * they began under, and cancel() raises the current one, so a leftover stage finds itself outdated
 * and leaves the shared state alone.
 */
#include "render/CPUProjectionFrames.h"

#include <QFutureWatcher>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

bool sameVolumes(const std::optional<CPUProjectionRequest> &waiting,
                 const std::optional<CPUProjectionRequest::Identity> &displayed,
                 const CPUProjectionRequest::Identity &next)
{
    // The waiting request speaks for a volume when it has one, else the
    // picture on screen does.
    const auto previous = [&](std::optional<QUuid> CPUProjectionRequest::Identity::*field) {
        if (waiting && waiting->identity.*field)
            return waiting->identity.*field;
        return displayed ? (*displayed).*field : std::nullopt;
    };
    // With nothing waiting and nothing on screen, previous() gives nullopt, so a first request
    // with a volume counts as a change; update() then has no picture to clear.
    return previous(&CPUProjectionRequest::Identity::anatomy) == next.anatomy
        && previous(&CPUProjectionRequest::Identity::emission) == next.emission;
}

} // namespace

CPUProjectionFrames::CPUProjectionFrames(QObject *parent, Render render)
    : QObject(parent), render_(std::move(render)), polishTimer_(new QTimer(this))
{
    if (!render_)
        render_ = [](const CPUProjectionRequest &request, int maxSide, std::stop_token token) {
            return request.render(maxSide, std::move(token));
        };
    polishTimer_->setSingleShot(true);
    connect(polishTimer_, &QTimer::timeout, this, [this] {
        // Moved into a local first, so the function stays alive while it runs even if
        // polishAfterWait_ is replaced or cleared meanwhile.
        if (auto action = std::exchange(polishAfterWait_, nullptr))
            action();
    });
}

CPUProjectionFrames::~CPUProjectionFrames()
{
    cancel();
}

void CPUProjectionFrames::offer(const CPUProjectionRequest &request)
{
    // cancel() leaves offered_ as it is, so offering the same identity again after it queues
    // nothing; update() has no such check.
    if (offered_ && *offered_ == request.identity)
        return;
    offered_ = request.identity;
    update(request);
}

void CPUProjectionFrames::update(const CPUProjectionRequest &request)
{
    offered_ = request.identity;
    // Compared before request_ is overwritten below, since the waiting request takes part in the
    // comparison.
    if (!sameVolumes(request_, displayed_, request.identity)) {
        // The picture belongs to other volumes: show the busy indicator now
        // rather than a stale picture until the preview comes.
        if (image_) {
            image_.reset();
            Q_EMIT pictureChanged();
        }
        if (token_)
            token_->request_stop();
    }
    // The polish stage, its wait included, keeps running_ set, so without cancel() the new request
    // would have to wait for it. cancel() also clears request_, so it must come before the
    // assignment.
    if (polishing_)
        cancel();
    request_ = request;
    if (running_)
        return;
    // The start is queued, so updates made in one turn of the event loop collapse: of three in a
    // row, the third alone is rendered.
    const qint64 generation = ++generation_;
    running_ = true;
    QMetaObject::invokeMethod(this, [this, generation] { run(generation); }, Qt::QueuedConnection);
}

void CPUProjectionFrames::cancel()
{
    // A render already on a worker thread is asked to stop but not waited for; its watcher is
    // dropped below, so its result goes nowhere.
    ++generation_;
    if (token_)
        token_->request_stop();
    dropPendingWork();
    running_ = false;
    request_.reset();
    token_.reset();
    polishing_ = false;
}

void CPUProjectionFrames::run(qint64 generation)
{
    if (generation_ != generation || !request_)
        return finish(generation);
    const CPUProjectionRequest request = std::move(*request_);
    // Moving from the optional does not empty it. It must be empty from here on, so that a request
    // arriving during the render can be recognised.
    request_.reset();
    const std::stop_source token;
    token_ = token;
    renderThen(request, previewSide, token, [this, generation, request, token](const CPUProjectionOutcome &outcome) {
        previewFinished(generation, request, token, outcome);
    });
}

void CPUProjectionFrames::renderThen(const CPUProjectionRequest &request, int maxSide, std::stop_source token,
                                     std::function<void(const CPUProjectionOutcome &)> done)
{
    // One render at a time per view: a watcher left by a retired loop is
    // dropped with its result.
    if (watcher_) {
        watcher_->disconnect(this);
        watcher_->deleteLater();
    }
    auto *watcher = new QFutureWatcher<CPUProjectionOutcome>(this);
    watcher_ = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)] {
        // Cleared before done() runs, since done() may start the next render and set watcher_
        // again.
        if (watcher_ == watcher)
            watcher_ = nullptr;
        watcher->deleteLater();
        // A future that was cancelled before producing anything has no result to read.
        if (watcher->future().resultCount() > 0)
            done(watcher->result());
        else
            done(CPUProjectionOutcome::ofCancellation());
    });
    // Set after connecting, so that the signal of a future that finishes at once is not missed.
    watcher->setFuture(render_(request, maxSide, token.get_token()));
}

void CPUProjectionFrames::previewFinished(qint64 generation, const CPUProjectionRequest &request,
                                          const std::stop_source &token, const CPUProjectionOutcome &outcome)
{
    switch (outcome.kind) {
    case CPUProjectionOutcome::Kind::image:
        if (generation_ == generation && !token.stop_requested()) {
            image_ = outcome.image;
            error_.reset();
            displayed_ = request.identity;
            Q_EMIT pictureChanged();
        }
        break;
    case CPUProjectionOutcome::Kind::cancelled:
        break;
    default:
        if (generation_ == generation) {
            // A failure leaves image_ and displayed_ as they were.
            error_ = outcome.failureText();
            Q_EMIT pictureChanged();
        }
    }

    // A newer request waiting goes before any polish of this one.
    if (request_)
        return run(generation);
    if (generation_ != generation)
        return finish(generation);
    // outputSize() never enlarges, so a picture of 300 × 200 is already at full size after the
    // preview. run() then finds no request and ends the loop.
    if (token.stop_requested() || std::max(request.identity.width, request.identity.height) <= previewSide)
        return run(generation);

    polishing_ = true;
    const std::stop_source polish;
    token_ = polish;
    polishAfterWait_ = [this, generation, request, polish] { polishWaited(generation, request, polish); };
    polishTimer_->start(polishDelay_);
}

void CPUProjectionFrames::polishWaited(qint64 generation, const CPUProjectionRequest &request,
                                       const std::stop_source &token)
{
    // Things may have changed during the wait; endPolish() then goes on to the waiting request, if
    // there is one.
    if (request_ || token.stop_requested() || generation_ != generation)
        return endPolish(generation);
    renderThen(request, polishSide, token, [this, generation, request, token](const CPUProjectionOutcome &outcome) {
        polishFinished(generation, request, token, outcome);
    });
}

void CPUProjectionFrames::polishFinished(qint64 generation, const CPUProjectionRequest &request,
                                         const std::stop_source &token, const CPUProjectionOutcome &outcome)
{
    // Failures of the polish pass are not shown: the preview stands, and a
    // preview's message stays as it was.
    if (outcome.kind == CPUProjectionOutcome::Kind::image && generation_ == generation && !token.stop_requested()) {
        image_ = outcome.image;
        displayed_ = request.identity;
        Q_EMIT pictureChanged();
    }
    endPolish(generation);
}

void CPUProjectionFrames::endPolish(qint64 generation)
{
    if (generation_ == generation)
        polishing_ = false;
    run(generation);
}

void CPUProjectionFrames::finish(qint64 generation)
{
    // A loop retired by a newer generation leaves these to its successor.
    if (generation_ != generation)
        return;
    running_ = false;
    token_.reset();
    polishing_ = false;
}

void CPUProjectionFrames::dropPendingWork()
{
    if (watcher_) {
        watcher_->disconnect(this);
        watcher_->deleteLater();
        watcher_ = nullptr;
    }
    polishTimer_->stop();
    polishAfterWait_ = nullptr;
}
