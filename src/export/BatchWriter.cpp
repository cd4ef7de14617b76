/*
 * Writes the frames of one batch export, either as numbered image files in a folder or as a single
 * movie, and gives the result its final name only at the end. A FrameRun checks the plan and
 * creates a staging folder, then takes frames through write, which blocks, or submit, which hands
 * image files to the thread pool; finish renames the result into place. exportFrames drives that
 * sequence frame by frame on the calling thread. The helpers before FrameRun derive names, movie
 * size and rate, pixel order and the values that accompany a DICOM frame.
 */
#include "export/BatchWriter.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "base/RawValue.h"
#include "export/BatchPlan.h"
#include "pane/Camera.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BatchWriter {

namespace batchwriter_detail {

constexpr qsizetype keptGraphemes = 48;
// A file name's limit on Linux file systems; the movie adds ".mp4".
constexpr qsizetype nameBytes = 255;

// Control and format characters count as separators too, so a line break or an invisible joiner in
// a series name also becomes a dash.
bool isSeparator(char32_t c)
{
    if (c == U'/' || c == U':' || c == U'\\')
        return true;
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace batchwriter_detail

QString notExportableMessage()
{
    return QStringLiteral("Check the export geometry and series name.");
}

// The name is cut by two limits, whichever comes first: 48 graphemes, or the bytes left beside the
// suffix. With an ASCII run ID of eight or more characters the suffix takes 9 bytes, which leaves
// 255 - 4 - 9 = 242. An empty name yields the suffix alone.
QString outputFolderName(const QString &expandedName, const QString &runID)
{
    using namespace batchwriter_detail;
    QString joined;
    joined.reserve(expandedName.size());
    for (const char32_t c : expandedName.toUcs4())
        joined += isSeparator(c) ? QStringLiteral("-") : QString::fromUcs4(&c, 1);

    const QString suffix = u'-' + runID.left(8);
    const qsizetype budget = nameBytes - QByteArrayLiteral(".mp4").size() - suffix.toUtf8().size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, joined);
    qsizetype end = 0;
    qsizetype count = 0;
    while (count < keptGraphemes) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        // File systems count bytes, not characters, so the UTF-8 size is measured, and a grapheme
        // that doesn't fit is dropped whole rather than split.
        if (joined.left(next).toUtf8().size() > budget)
            break;
        end = next;
        ++count;
    }
    return joined.left(end) + suffix;
}

// Index 0 gives IM00001. Five digits are a minimum width: index 99999 gives IM100000, which no
// longer sorts by name after IM99999.
QString frameFileName(std::int64_t index, BatchFormat format)
{
    const char *extension = format == BatchFormat::png ? ".png" : format == BatchFormat::jpeg ? ".jpg" : ".dcm";
    return QStringLiteral("IM%1").arg(index + 1, 5, 10, QLatin1Char('0')) + QLatin1String(extension);
}

// The shortest digits that read back as the same float, with a decimal point ensured: 10 becomes
// "10.0" and 22.5 stays as it is. Exponents, infinities and NaN are recognised by their letters
// and get no ".0".
QString shortestAngleText(float degrees)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, degrees);
    QString text = error == std::errc{} ? QString::fromLatin1(buffer, end - buffer) : QStringLiteral("0");
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

DerivedCapture::Frame frameValues(const BatchPlan &plan, const Camera &camera, std::int64_t index)
{
    DerivedCapture::Frame frame;
    frame.instanceNumber = index + 1;
    // DICOM limits a series description to 64 characters.
    frame.seriesDescription = plan.expandedName().left(64);
    frame.burnedIn = plan.overlays();
    const Pane target = plan.target();
    // Only slice frames get a geometry; for a projection it stays unset, and the angle is recorded
    // in the derivation text instead.
    if (target == Pane::mip) {
        frame.derivation = QStringLiteral("Rendered maximum intensity projection, angle ") +
                           shortestAngleText(plan.frameLevel(index)) + QStringLiteral(" degrees.");
    } else {
        frame.derivation = QStringLiteral("Rendered ") + rawValue(target) + QStringLiteral(" average slab.");
        DerivedCapture::Geometry geometry;
        geometry.position = camera.point(QPointF(0.5, 0.5));
        geometry.rowDirection = camera.right;
        geometry.columnDirection = camera.down;
        geometry.pixelSpacing = camera.scale;
        geometry.thickness = plan.thickness();
        frame.geometry = geometry;
    }
    return frame;
}

namespace batchwriter_detail {

// The renderer's BGRA bytes as RGBA into `rgba`; false for an incomplete image.
bool fillRGBA(const RenderedImage &image, std::vector<std::uint8_t> &rgba)
{
    // The loop below reads four bytes per pixel unchecked, so a short buffer must be refused here.
    // The product is formed in size_t because it could overflow an int. Surplus bytes are ignored.
    if (image.width <= 0 || image.height <= 0 ||
        image.bytes.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
        return false;
    rgba.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
    const std::uint8_t *from = image.bytes.data();
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // Red and blue change places, and the alpha from the renderer is replaced by fully opaque.
        rgba[i] = from[i + 2];
        rgba[i + 1] = from[i + 1];
        rgba[i + 2] = from[i];
        rgba[i + 3] = 255;
    }
    return true;
}

} // namespace batchwriter_detail

Bitmap bitmapOf(const RenderedImage &image)
{
    Bitmap bitmap;
    std::vector<std::uint8_t> rgba;
    if (!batchwriter_detail::fillRGBA(image, rgba))
        return bitmap;
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
    return bitmap;
}

// Sides are rounded up to even numbers, at least 2: 511.2 gives 2 * ceil(255.6) = 512, and 513
// gives 514. NaN and infinity also end up as 2.
QSize movieSize(double width, double height)
{
    const auto even = [](double side) {
        if (!std::isfinite(side) || !(side > 2))
            return 2;
        // A frame is at most a few thousand pixels a side; the guard keeps a
        // stray value from overflowing.
        const double rounded = 2 * std::ceil(std::min(side, 65534.0) / 2);
        return int(rounded);
    };
    return QSize(even(width), even(height));
}

int movieRate(std::int64_t fps)
{
    return int(std::clamp<std::int64_t>(fps, 1, 60));
}

FrameRun::FrameRun(const Run &run)
    : run_(run)
{
    const BatchPlan &plan = *run.plan;
    count_ = plan.frameCount();
    // Checked before the staging folder is created, so a refused export leaves nothing on disk.
    if (!run.capture || !plan.isExportable() || count_ < 1)
        throw ImportError(notExportableMessage());
    format_ = plan.format();

    // One ID serves both the staging folder and the suffix of the final name, so it is settled
    // before either is made.
    const QString runID =
        run.runID.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : run.runID;
    run_.destination = QDir::cleanPath(run.destination);
    finalPath_ = run_.destination + u'/' + outputFolderName(plan.expandedName(), runID);

    // The destination must exist: its parents are never made.
    if (!staging_.create(run_.destination, runID, 0700))
        throw ImportError(StagingFolder::writeFailure(run_.destination, errno));
    if (format_ == BatchFormat::mp4) {
        finalPath_ += QStringLiteral(".mp4");
        // The movie has one size for its whole length, taken from the camera of frame 0.
        const Camera first = plan.frameCamera(0);
        const QSize size = movieSize(first.size.width(), first.size.height());
        sink_ = std::make_shared<MovieSink>(staging_.path() + QStringLiteral("/cine.mp4"), size.width(),
                                            size.height(), movieRate(run.fps));
    }
}

FrameRun::~FrameRun()
{
    // The sink first: it writes into the staging folder, which goes after.
    if (sink_ && sink_->writing())
        sink_->abandon();
}

Camera FrameRun::camera(std::int64_t index) const
{
    return run_.plan->frameCamera(index);
}

namespace batchwriter_detail {

// The bytes go to the sink in the renderer's own order, without the swap that fillRGBA does for
// the DICOM encoder.
MovieImage movieImage(const RenderedImage &image)
{
    MovieImage movie;
    movie.width = image.width;
    movie.height = image.height;
    movie.pixels = image.bytes;
    return movie;
}

} // namespace batchwriter_detail

void FrameRun::write(std::int64_t index, const Camera &camera, const RenderedImage &image) const
{
    if (sink_) {
        // Waiting makes the call synchronous, as for image files, and rethrows here an exception
        // stored in the future.
        sink_->append(batchwriter_detail::movieImage(image), index, run_.stop).waitForFinished();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    if (format_ == BatchFormat::dicom) {
        // The RGBA copy goes into a buffer of the writing thread, reused frame
        // after frame: a new megabyte for every frame costs more in fresh
        // pages than the encoding itself. The encoder keeps no reference.
        thread_local std::vector<std::uint8_t> rgba;
        Bitmap bitmap;
        if (batchwriter_detail::fillRGBA(image, rgba)) {
            bitmap.width = image.width;
            bitmap.height = image.height;
            // An aliasing pointer with an empty owner: it refers to the thread's buffer without
            // owning or freeing it. The bitmap must therefore not be used once the next frame on
            // this thread refills that buffer.
            bitmap.rgba = std::shared_ptr<const std::vector<std::uint8_t>>(std::shared_ptr<void>(), &rgba);
        }
        bytes = run_.capture->encode(bitmap, frameValues(*run_.plan, camera, index));
    }
    else
        bytes = run_.images(image, format_);
    // Pool threads add to the same counters, so the totals are summed work and can exceed the
    // elapsed time of the export.
    encodeNanos_ += clock.nsecsElapsed();
    clock.restart();
    writeFrame(staging_.path() + u'/' + frameFileName(index, format_), bytes);
    writeNanos_ += clock.nsecsElapsed();
}

void FrameRun::writeFrame(const QString &path, const QByteArray &bytes) const
{
    // A new file of the staging folder, which nothing else writes; synced,
    // since the folder becomes the result by a rename alone.
    FileDescriptor file(
        ::open(FileSystem::encodedPath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // The chain stops at the first failing call, so errno still belongs to that call when the
    // message is built. O_EXCL makes a second write of the same index fail instead of overwriting
    // the frame.
    if (file.get() < 0 || !FileSystem::writeAll(file.get(), bytes.constData(), std::size_t(bytes.size()))
        || ::fsync(file.get()) != 0 || file.close() != 0)
        throw ImportError(StagingFolder::writeFailure(run_.destination, errno));
}

QFuture<void> FrameRun::submit(const std::shared_ptr<const FrameRun> &run, std::int64_t index, const Camera &camera,
                               RenderedImage image)
{
    // Movie frames skip the thread pool; the sink's own future is returned.
    if (run->sink_)
        return run->sink_->append(batchwriter_detail::movieImage(image), index, run->run_.stop);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([run = std::shared_ptr<const FrameRun>(run), promise, index, camera,
                                          image = std::move(image)]() mutable {
        try {
            run->write(index, camera, image);
        } catch (...) {
            // The failure travels through the future to whoever waits for this frame, instead of
            // escaping into the pool's thread.
            promise->setException(std::current_exception());
        }
        // Let go of the run before telling: whoever waits for this frame
        // may then drop the last reference and so discard the staging folder.
        run.reset();
        promise->finish();
    });
    return future;
}

FrameRun::Timing FrameRun::timing() const
{
    Timing timing;
    timing.encode = double(encodeNanos_.load()) / 1e9;
    timing.write = double(writeNanos_.load()) / 1e9;
    // Movie frames leave write before its clock starts, so their time comes from the sink and the
    // write share stays zero.
    if (sink_)
        timing.encode += sink_->busySeconds();
    return timing;
}

// Call it after every write has returned and every submitted future has finished: pool frames are
// not waited for here, and one still running would lose its folder to the rename.
QString FrameRun::finish()
{
    const auto moveIntoPlace = [this](const QString &from) {
        // An existing file or folder of the same name makes the rename fail and the export throw,
        // rather than being replaced.
        if (!FileSystem::renameWithoutReplacing(FileSystem::encodedPath(from), FileSystem::encodedPath(finalPath_)))
            throw ImportError(StagingFolder::writeFailure(run_.destination, errno));
    };
    if (sink_) {
        // The sink has to complete the file before it is moved; only the movie leaves the staging
        // folder, so that folder is not kept.
        sink_->finish(count_).waitForFinished();
        moveIntoPlace(staging_.path() + QStringLiteral("/cine.mp4"));
    } else {
        // The output folder must not carry the staging mark.
        staging_.unmark();
        moveIntoPlace(staging_.path());
        // Reached only after a successful move; if the rename throws, the folder is still the
        // staging object's to discard.
        staging_.keep();
    }
    // The rename changes the destination's directory entries, which the syncing of each frame file
    // doesn't cover.
    FileSystem::syncFolder(run_.destination);
    return finalPath_;
}

QString exportFrames(const Run &run)
{
    FrameRun frames(run);
    for (std::int64_t i = 0; i < frames.count(); ++i) {
        // Checked once per frame, before rendering. An exception from here or from any later step
        // unwinds through the FrameRun, so finish is never reached and nothing appears under the
        // final name.
        throwIfStopped(run.stop);
        const Camera camera = frames.camera(i);
        RenderedImage image = run.frames(i, camera);
        if (run.compose)
            image = run.compose(i, camera, image);
        frames.write(i, camera, image);
        if (run.progress)
            run.progress(i + 1);
    }
    return frames.finish();
}

} // namespace BatchWriter
