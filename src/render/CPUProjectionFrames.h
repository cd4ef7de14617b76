#pragma once

#include "render/CPUProjectionRequest.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

template <typename T>
class QFutureWatcher;
class QTimer;

// The progressive render loop of one CPU projection view, on the main thread.
// Each new picture is rendered small first (longest side at most 312) and
// shown stretched; once the requests stop changing for 0.13 s it is rendered
// again at up to 900 pixels and swapped in. One loop runs at a time: requests
// that arrive while it renders replace one another and the loop takes the
// latest when it comes round, and `generation` retires a loop so that a
// render finishing late never replaces a newer picture.
class CPUProjectionFrames : public QObject
{
    Q_OBJECT

public:
    using Render =
        std::function<QFuture<CPUProjectionOutcome>(const CPUProjectionRequest &, int maxSide, std::stop_token)>;

    static constexpr int previewSide = 312;
    static constexpr int polishSide = 900;
    static constexpr int polishDelayMilliseconds = 130;

    // `render` defaults to CPUProjectionRequest::render.
    explicit CPUProjectionFrames(QObject *parent = nullptr, Render render = {});
    ~CPUProjectionFrames() override;

    // The picture on screen; none shows the error or a busy indicator.
    const std::optional<RenderedImage> &image() const { return image_; }
    // The message of the last failed preview; none after a successful one.
    const std::optional<QString> &error() const { return error_; }
    // The identity of the request whose rendering is on screen.
    const std::optional<CPUProjectionRequest::Identity> &displayed() const { return displayed_; }
    qint64 generation() const { return generation_; }
    bool isRunning() const { return running_; }
    bool isPolishing() const { return polishing_; }

    // Update() when the request's identity differs from the last one queued
    // (or nothing was queued yet): what a view calls on every redraw.
    void offer(const CPUProjectionRequest &request);
    // Queues the request and starts the loop when none runs. A request for
    // other volumes clears the picture at once and stops the render in
    // progress; a pending polish pass is abandoned.
    void update(const CPUProjectionRequest &request);
    // Stops everything; the picture, the error and `displayed` stay.
    void cancel();
    // The render loop of one generation; it stops as soon as the generation moves on.
    void run(qint64 generation);

    void setPolishDelay(int milliseconds) { polishDelay_ = milliseconds; }

Q_SIGNALS:
    // The image or the error changed.
    void pictureChanged();

private:
    void renderThen(const CPUProjectionRequest &request, int maxSide, std::stop_source token,
                    std::function<void(const CPUProjectionOutcome &)> done);
    void previewFinished(qint64 generation, const CPUProjectionRequest &request, const std::stop_source &token,
                         const CPUProjectionOutcome &outcome);
    void polishWaited(qint64 generation, const CPUProjectionRequest &request, const std::stop_source &token);
    void polishFinished(qint64 generation, const CPUProjectionRequest &request, const std::stop_source &token,
                        const CPUProjectionOutcome &outcome);
    void endPolish(qint64 generation);
    void finish(qint64 generation);
    void dropPendingWork();

    std::optional<RenderedImage> image_;
    std::optional<QString> error_;
    std::optional<CPUProjectionRequest> request_;
    bool running_ = false;
    std::optional<std::stop_source> token_;
    bool polishing_ = false;
    std::optional<CPUProjectionRequest::Identity> displayed_;
    qint64 generation_ = 0;

    std::optional<CPUProjectionRequest::Identity> offered_;
    Render render_;
    int polishDelay_ = polishDelayMilliseconds;
    QPointer<QFutureWatcher<CPUProjectionOutcome>> watcher_;
    QTimer *polishTimer_ = nullptr;
    std::function<void()> polishAfterWait_;
};
