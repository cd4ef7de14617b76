#pragma once

// One run of the batch writer for "Export Now…": a frozen copy of the export
// workspace and of its plan, opened on the pool (the staging folder and a
// movie's encoder), then rendered a frame at a time (by the pending
// source off the main thread where it can, else on the main thread, which
// OpenGL may need) while earlier frames are encoded and
// written on the pool (at most the pool's thread count in flight; movie
// frames go to the movie's own encoder in order). Each frame is rendered on
// its own turn of the event loop, so input and painting go between frames.
// Progress is reported in frame order; a stop ends the run before its next
// frame with nothing left in the destination and no message. Destroying the
// job stops it and discards what it wrote. Main thread only.

#include "export/BatchWriter.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <stop_token>

class BatchExportJob final : public QObject
{
    Q_OBJECT

public:
    // run: the writer's inputs (its plan a frozen copy, kept alive by
    // `frozen` with whatever else the frame source reads).
    BatchExportJob(BatchWriter::Run run, std::shared_ptr<const void> frozen, QObject *parent = nullptr);
    ~BatchExportJob() override;

    // Begins on the next turn of the event loop.
    void start();
    // Requests the stop; the run ends before its next frame.
    void cancel();
    bool stopped() const { return stop_.stop_requested(); }

    // The sentence of a finished run: "Exported <n> images to <path>".
    static QString exportedMessage(std::int64_t frames, const QString &path);

    // Seconds spent in each stage so far (render and compose on the main
    // thread, encode and write on the workers), for the benchmark.
    struct Timing {
        double render = 0;
        double compose = 0;
        double encode = 0;
        double write = 0;
    };
    Timing timing() const;

Q_SIGNALS:
    void progressed(std::int64_t done);
    // The run is over: the written path on success, else the message (empty
    // when it was stopped). Emitted once.
    void ended(const QString &written, const QString &message);

private:
    void scheduleFrame();
    void renderFrame();
    void rendered(std::int64_t index, const Camera &camera, RenderedImage image);
    void collect();
    void finishRun();
    void end(const QString &written, const QString &message);
    void settle();

    // The writer's run opened on the pool (its staging folder, a movie's
    // encoder), or why it could not be.
    struct Opened {
        std::shared_ptr<BatchWriter::FrameRun> frames;
        QString failure;
    };

    BatchWriter::Run run_;
    std::shared_ptr<const void> frozen_;
    QFuture<Opened> opening_;
    std::stop_source stop_;
    std::shared_ptr<BatchWriter::FrameRun> frames_;
    std::deque<QFuture<void>> writing_;
    std::size_t limit_ = 1;
    std::int64_t next_ = 0;
    std::int64_t done_ = 0;
    bool scheduled_ = false;
    bool finishing_ = false;
    bool rendering_ = false;
    bool over_ = false;
    double renderSeconds_ = 0;
    double composeSeconds_ = 0;
    BatchWriter::FrameRun::Timing writerTiming_; // kept once the run is over
};
