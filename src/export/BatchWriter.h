#pragma once

// Writes one batch export of a frozen plan: every frame rendered by the
// caller's frame source, encoded as a DICOM Secondary Capture file or by the
// caller's PNG/JPEG encoder, into a hidden staging folder inside the
// destination (StagingFolder), which becomes the output folder only after
// the last frame. A failure or a stop at any point leaves nothing in the
// destination, and the staging folder of a run that was killed is removed by
// the next run into the same folder. Failures name the destination, never
// the staging folder. No state between runs; the run itself is synchronous
// and belongs to the caller's thread (the frame source may need the main
// thread for OpenGL).

#include "dicom/Bitmap.h"
#include "dicom/DerivedCapture.h"
#include "export/BatchFormat.h"
#include "platform/MovieSink.h"
#include "platform/StagingFolder.h"
#include "render/CPUProjectionRequest.h"
#include "render/RenderedImage.h"

#include <QByteArray>
#include <QFuture>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "pane/Camera.h"

class BatchPlan;

namespace BatchWriter {

// The message of a plan that cannot be exported.
QString notExportableMessage();

// The output folder name F: separators and control characters of the name
// become "-", the first 48 user-perceived characters are kept (fewer when
// "F.mp4" would exceed 255 bytes), then "-" and the run identifier's first
// 8 characters.
QString outputFolderName(const QString &expandedName, const QString &runID);
// "IM%05d" of frame index + 1 with the format's extension (".dcm", ".png",
// ".jpg"); the number is padded, never cut.
QString frameFileName(std::int64_t index, BatchFormat format);
// What the DICOM file of frame `index` says of itself besides the pixels.
DerivedCapture::Frame frameValues(const BatchPlan &plan, const Camera &camera, std::int64_t index);
// The angle text of a projection frame: the shortest text of the float, with
// ".0" when it has no fraction ("30.0").
QString shortestAngleText(float degrees);
// The renderer's BGRA image as the RGBA bitmap the DICOM encoder takes.
Bitmap bitmapOf(const RenderedImage &image);
// The movie's size for frames of `width` × `height`: each rounded up to an
// even number, at least 2 (H.264 in 4:2:0 takes nothing else).
QSize movieSize(double width, double height);
// The station's frame rate within the settings' range 1 … 60 (a stored 0
// would give no time base).
int movieRate(std::int64_t fps);

// The image of frame `index` through `camera`. Throws ImportError with the
// renderer's message.
using FrameSource = std::function<RenderedImage(std::int64_t index, const Camera &camera)>;
// The same rendered without waiting: the projection renderer's future.
using PendingFrame = std::function<QFuture<CPUProjectionOutcome>(std::int64_t index, const Camera &camera)>;
// The rendered image with the overlays burned in. Throws ImportError.
using Composer = std::function<RenderedImage(std::int64_t index, const Camera &camera, const RenderedImage &image)>;
// The bytes of one PNG or JPEG file of an image. Throws ImportError.
using ImageEncoder = std::function<QByteArray(const RenderedImage &image, BatchFormat format)>;

struct Run {
    const BatchPlan *plan = nullptr; // a frozen copy
    // The series of the target pane's volume; none when the pane shows no volume.
    std::optional<DerivedCapture> capture;
    QString destination; // an existing folder
    FrameSource frames;
    PendingFrame pending;                         // preferred by a caller that must not wait
    Composer compose;                             // only when the plan burns in overlays
    ImageEncoder images;                          // PNG and JPEG runs
    std::function<void(std::int64_t)> progress;   // frames finished, after each frame
    std::stop_token stop;
    QString runID; // the run's upper-case UUID; a new one when empty
    std::int64_t fps = 15; // movie runs: the station's frame rate
};

// One run taken a frame at a time, so that a caller can render on its own
// thread and encode and write elsewhere. Making it checks the plan and
// creates the staging folder (and, for a movie, its encoder); destroying it
// before finish() abandons the movie and discards the staging folder with
// every frame written.
class FrameRun
{
public:
    // Throws ImportError: the plan's message, or the file system's.
    explicit FrameRun(const Run &run);
    ~FrameRun();
    FrameRun(const FrameRun &) = delete;
    FrameRun &operator=(const FrameRun &) = delete;

    std::int64_t count() const { return count_; }
    Camera camera(std::int64_t index) const;
    bool isMovie() const { return sink_ != nullptr; }
    // Encodes and writes frame `index` into the staging folder; any thread,
    // one call per frame. Throws ImportError.
    void write(std::int64_t index, const Camera &camera, const RenderedImage &image) const;
    // Starts writing frame `index` and hands back its future, which rethrows
    // ImportError (or Cancelled). Main thread, frames in order: DICOM, PNG and
    // JPEG frames are written on the global pool side by side, movie frames
    // go to the movie's encoder one after the other.
    static QFuture<void> submit(const std::shared_ptr<const FrameRun> &run, std::int64_t index, const Camera &camera,
                                RenderedImage image);

    // Seconds the workers spent encoding and writing so far.
    struct Timing {
        double encode = 0;
        double write = 0;
    };
    Timing timing() const;
    // Finishes the movie, moves the output to its final name (never over an
    // existing item) and returns that path. Throws ImportError.
    QString finish();

private:
    void writeFrame(const QString &path, const QByteArray &bytes) const;

    Run run_;
    BatchFormat format_;
    std::int64_t count_ = 0;
    StagingFolder staging_;
    QString finalPath_;
    std::shared_ptr<MovieSink> sink_;
    mutable std::atomic<std::int64_t> encodeNanos_{0};
    mutable std::atomic<std::int64_t> writeNanos_{0};
};

// Runs an export and returns the path of the output folder (the movie file
// for MP4). Throws ImportError with the user's sentence, or Cancelled when
// stopped (checked before every frame); the staging folder is gone on every
// exit.
QString exportFrames(const Run &run);

} // namespace BatchWriter
