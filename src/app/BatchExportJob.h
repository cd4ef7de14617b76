#pragma once

// One run of "Export Now…" from the export settings: a frozen copy of the
// export workspace and of its plan, rendered a frame at a time on the main
// thread (the renderer may need OpenGL there) while each frame is encoded and
// written on the pool. The window stays responsive between frames, progress
// is reported after each frame, and a stop (the column closing, or "Cancel")
// ends the run before its next frame with nothing left in the destination.
// Destroying the job stops it and discards what it wrote. Main thread only.

#include "export/BatchWriter.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <cstdint>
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

    // The sentence of a finished run: "Exported <n> images to <path>".
    static QString exportedMessage(std::int64_t frames, const QString &path);

Q_SIGNALS:
    void progressed(std::int64_t done);
    // The run is over: the written path on success, else the message (empty
    // when it was stopped). Emitted once.
    void ended(const QString &written, const QString &message);

private:
    void nextFrame();
    void frameWritten();
    void end(const QString &written, const QString &message);

    BatchWriter::Run run_;
    std::shared_ptr<const void> frozen_;
    std::stop_source stop_;
    std::shared_ptr<BatchWriter::FrameRun> frames_;
    QFutureWatcher<QString> writing_;
    std::int64_t index_ = 0;
    bool over_ = false;
};
