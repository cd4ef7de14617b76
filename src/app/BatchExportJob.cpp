#include "app/BatchExportJob.h"

#include "base/ImportError.h"

#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

BatchExportJob::BatchExportJob(BatchWriter::Run run, std::shared_ptr<const void> frozen, QObject *parent)
    : QObject(parent), run_(std::move(run)), frozen_(std::move(frozen))
{
    run_.stop = stop_.get_token();
    connect(&writing_, &QFutureWatcher<QString>::finished, this, &BatchExportJob::frameWritten);
}

BatchExportJob::~BatchExportJob()
{
    stop_.request_stop();
    // A frame being written still uses the staging folder: it ends first,
    // then the run's destruction discards the folder.
    writing_.disconnect(this);
    writing_.waitForFinished();
    frames_.reset();
}

QString BatchExportJob::exportedMessage(std::int64_t frames, const QString &path)
{
    return QStringLiteral("Exported %1 images to %2").arg(frames).arg(path);
}

void BatchExportJob::start()
{
    QTimer::singleShot(0, this, [this] {
        try {
            frames_ = std::make_shared<BatchWriter::FrameRun>(run_);
        } catch (const ImportError &error) {
            end(QString(), error.message);
            return;
        }
        nextFrame();
    });
}

void BatchExportJob::cancel()
{
    // Between frames a turn of the event loop is always pending; a frame
    // being written finishes first. Either way the next frame sees the stop.
    stop_.request_stop();
}

void BatchExportJob::nextFrame()
{
    if (over_)
        return;
    if (stop_.stop_requested()) {
        end(QString(), QString());
        return;
    }
    if (index_ >= frames_->count()) {
        try {
            const QString written = frames_->finish();
            end(written, QString());
        } catch (const ImportError &error) {
            end(QString(), error.message);
        }
        return;
    }
    const std::int64_t index = index_;
    const Camera camera = frames_->camera(index);
    RenderedImage image;
    try {
        image = run_.frames(index, camera);
    } catch (const ImportError &error) {
        end(QString(), error.message);
        return;
    }
    const std::shared_ptr<const BatchWriter::FrameRun> frames = frames_;
    writing_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [frames, index, camera, image] {
        try {
            frames->write(index, camera, image);
        } catch (const ImportError &error) {
            return error.message.isEmpty() ? QStringLiteral("Cannot create export file.") : error.message;
        }
        return QString();
    }));
}

void BatchExportJob::frameWritten()
{
    const QString failure = writing_.result();
    if (!failure.isEmpty()) {
        end(QString(), failure);
        return;
    }
    ++index_;
    Q_EMIT progressed(index_);
    // The next frame on a later turn, so that input and painting go between.
    QTimer::singleShot(0, this, [this] { nextFrame(); });
}

void BatchExportJob::end(const QString &written, const QString &message)
{
    if (over_)
        return;
    over_ = true;
    frames_.reset(); // discards the staging folder unless it was moved
    Q_EMIT ended(written, message);
}
