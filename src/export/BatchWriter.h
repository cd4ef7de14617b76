#pragma once

// Writes one batch export of a frozen plan: every frame rendered by the
// caller's frame source, encoded as a DICOM Secondary Capture file or by the
// caller's PNG/JPEG encoder, into a hidden staging folder inside the
// destination, which becomes the output folder only after the last frame. A
// failure or a stop at any point leaves nothing in the destination. No state
// between runs; the run itself is synchronous and belongs to the caller's
// thread (the frame source may need the main thread for OpenGL).

#include "dicom/Bitmap.h"
#include "dicom/DerivedCapture.h"
#include "export/BatchFormat.h"
#include "render/RenderedImage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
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

// The image of frame `index` through `camera`, overlays included when the
// plan asks for them. Throws ImportError with the renderer's message.
using FrameSource = std::function<RenderedImage(std::int64_t index, const Camera &camera)>;
// The bytes of one PNG or JPEG file of an image. Throws ImportError.
using ImageEncoder = std::function<QByteArray(const RenderedImage &image, BatchFormat format)>;

struct Run {
    const BatchPlan *plan = nullptr; // a frozen copy
    // The series of the target pane's volume; none when the pane shows no volume.
    std::optional<DerivedCapture> capture;
    QString destination; // an existing folder
    FrameSource frames;
    ImageEncoder images;                          // PNG and JPEG runs
    std::function<void(std::int64_t)> progress;   // frames finished, after each frame
    std::stop_token stop;
    QString runID; // the run's upper-case UUID; a new one when empty
};

// One DICOM, PNG or JPEG run taken a frame at a time, so that a caller can
// render on its own thread and encode and write elsewhere. Making it checks
// the plan and creates the staging folder; destroying it before finish()
// discards the staging folder with every frame written.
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
    // Encodes and writes frame `index` into the staging folder; any thread,
    // one call per frame. Throws ImportError.
    void write(std::int64_t index, const Camera &camera, const RenderedImage &image) const;
    // Moves the staging folder to its final name and returns that path.
    QString finish();

private:
    Run run_;
    BatchFormat format_;
    std::int64_t count_ = 0;
    QString staging_;
    QString finalPath_;
};

// Runs a DICOM, PNG or JPEG export and returns the path of the output folder.
// Throws ImportError with the user's sentence, or Cancelled when stopped
// (checked before every frame); the staging folder is gone on every exit.
QString exportFrames(const Run &run);

} // namespace BatchWriter
