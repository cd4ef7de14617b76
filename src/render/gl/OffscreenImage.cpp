/*
 * Draws one pane's image into an offscreen target on the engine's own context and returns its
 * bytes, either in one blocking call or in bands spread over turns of the event loop. Both ways
 * resolve the state's volumes to GPU copies through the engine, draw with the plain pass, wait for
 * the GPU and read back BGRA rows. The blocking way throws its failures; the banded way delivers
 * them through a future. In bands, a shared job carries the target, the next row and the bytes
 * from turn to turn, and the rows are flipped once, after the last band.
 */
#include "render/gl/OffscreenImage.h"

#include "pane/Camera.h"
#include "render/GPUParameters.h"
#include "render/PaneRenderState.h"
#include "render/gl/GLEngine.h"
#include "render/gl/OffscreenTarget.h"
#include "render/gl/PlainPass.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPromise>
#include <QTimer>
#include <QOpenGLFunctions_4_3_Core>
#include <QThread>

#include <cmath>
#include <memory>

namespace {

ImportError failure(const char *message)
{
    return ImportError(QString::fromUtf8(message));
}

// Whole pixels toward zero; none for a size that is not finite or does not
// fit a texture.
std::optional<int> pixels(double side, int largest)
{
    // With a largest side of 16384, 16384.9 gives 16384 and 16385 is refused, as are 0.9 and NaN.
    // A largest of 0 refuses every size. The range is checked before the cast, which is undefined
    // for a double that int cannot hold.
    if (!std::isfinite(side) || side < 1 || side >= double(largest) + 1)
        return std::nullopt;
    return int(side);
}

} // namespace

RenderedImage renderImage(GLEngine &engine, const PaneRenderState &state, const Camera &camera,
                          const StationConfiguration &configuration)
{
    // The size goes on as doubles; the overload below cuts it to whole pixels and refuses what
    // does not fit.
    return renderImage(engine, state, GPUParameters::make(state, camera, configuration), camera.size.width(),
                       camera.size.height());
}

RenderedImage renderImage(GLEngine &engine, const PaneRenderState &state, const GPUParameters &parameters,
                          double imageWidth, double imageHeight)
{
    // The engine's context is used only on the thread it belongs to: the main
    // thread's, or the render thread's of an engine made for one.
    Q_ASSERT(QThread::currentThread() == engine.context().thread());
    // A context of the share group is not enough here: the framebuffer and the offscreen vertex
    // array exist only in the engine's own context. The target below is declared after this scope,
    // so it is destroyed first, while that context is still current.
    EngineContextScope scope(engine, EngineContextScope::Needs::ownContext);
    if (!scope)
        throw failure(OffscreenImage::allocationMessage);
    QOpenGLFunctions_4_3_Core &gl = engine.gl();

    GLint largest = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const auto width = pixels(imageWidth, largest);
    const auto height = pixels(imageHeight, largest);
    OffscreenTarget target(engine);
    // The order matters: allocate() runs only when both sides hold a value.
    if (!width || !height || !target.allocate(*width, *height))
        throw failure(OffscreenImage::allocationMessage);

    // The same volume in both members means that no correction is shown; null then makes the
    // engine take the anatomy's own texture.
    const auto correction = state.renderedAnatomy != state.anatomy ? state.renderedAnatomy : nullptr;
    const auto anatomy = engine.anatomyTexture(state.anatomy, correction);
    const auto emission = engine.texture(state.emission);
    const auto depths = engine.depthTable(state.anatomy);
    // A volume that is absent is no failure, since the engine answers with its placeholder or
    // empty depth table; none here means that the driver refused an allocation.
    if (!anatomy || !emission || !depths)
        throw failure(OffscreenImage::allocationMessage);

    if (!target.attach())
        throw failure(OffscreenImage::renderMessage);
    const DrawTarget drawTarget{target.framebuffer(), *width, *height, engine.offscreenVertexArray()};
    if (!drawPlainPass(engine, drawTarget, engine.offscreenParameters(), parameters,
                       {*anatomy, *emission, *depths}))
        throw failure(OffscreenImage::allocationMessage);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Waits for the draw to end before the error is read, so that an error raised while it
    // executes is not missed.
    gl.glFinish();
    if (const GLenum error = gl.glGetError(); error != GL_NO_ERROR)
        throw failure(error == GL_OUT_OF_MEMORY ? OffscreenImage::allocationMessage
                                                : OffscreenImage::renderMessage);
    auto bytes = target.readBGRA();
    if (!bytes)
        throw failure(OffscreenImage::imageMessage);
    return RenderedImage{*width, *height, SharedBytes::adopt(std::move(*bytes))};
}

namespace {

// One banded render in progress: its target, the rows drawn so far and the
// bytes read back (bottom row first until the last band is in).
struct BandedRender {
    explicit BandedRender(GLEngine &e) : engine(e) {}
    // Held by reference, so the engine must outlive the job and its queued turns.
    GLEngine &engine;
    PaneRenderState state;
    GPUParameters parameters;
    int width = 0;
    int height = 0;
    int bandRows = 1;
    // Counted from the bottom, as OpenGL counts rows; also the number of rows already in bytes.
    int nextRow = 0;
    std::unique_ptr<OffscreenTarget> target;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> band; // the band just read
    QPromise<CPUProjectionOutcome> promise;

    // Ends the job on success and failure alike, and must run once only. The target goes first,
    // with its context current, and the inner block restores the caller's context before anyone
    // waiting on the future sees the result. The target may still be null when the first turn
    // failed early.
    void finish(CPUProjectionOutcome outcome)
    {
        {
            EngineContextScope scope(engine, EngineContextScope::Needs::ownContext);
            target.reset();
        }
        promise.addResult(std::move(outcome));
        promise.finish();
    }
};

// Runs as a turn of its own and draws nothing. The framebuffer attached here serves every later
// band.
void allocateBands(BandedRender &job)
{
    QOpenGLFunctions_4_3_Core &gl = job.engine.gl();
    job.target = std::make_unique<OffscreenTarget>(job.engine);
    if (!job.target->allocate(job.width, job.height))
        throw failure(OffscreenImage::allocationMessage);
    // Reserved, not filled: its pages are first touched band by band, so
    // that no single turn pays for faulting in the whole image.
    job.bytes.reserve(std::size_t(job.width) * 4 * std::size_t(job.height));
    if (!job.target->attach())
        throw failure(OffscreenImage::renderMessage);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Draws and reads the next band; true when it was the last one.
bool drawNextBand(BandedRender &job)
{
    QOpenGLFunctions_4_3_Core &gl = job.engine.gl();
    const PaneRenderState &state = job.state;
    const auto correction = state.renderedAnatomy != state.anatomy ? state.renderedAnatomy : nullptr;
    // Asked again for each band, but the engine keeps its copies while the volumes live, and the
    // job's state holds the volumes; so only the first band pays for an upload.
    const auto anatomy = job.engine.anatomyTexture(state.anatomy, correction);
    const auto emission = job.engine.texture(state.emission);
    const auto depths = job.engine.depthTable(state.anatomy);
    if (!anatomy || !emission || !depths)
        throw failure(OffscreenImage::allocationMessage);
    // The last band takes what is left: 1001 rows in bands of 256 give 256, 256, 256 and 233.
    const int rows = std::min(job.bandRows, job.height - job.nextRow);
    // The target keeps the size of the whole image, and the band only selects rows of it, so the
    // bands join into one picture.
    DrawTarget drawTarget{job.target->framebuffer(), job.width, job.height, job.engine.offscreenVertexArray()};
    drawTarget.bandFirstRow = job.nextRow;
    drawTarget.bandRows = rows;
    if (!drawPlainPass(job.engine, drawTarget, job.engine.offscreenParameters(), job.parameters,
                       {*anatomy, *emission, *depths}))
        throw failure(OffscreenImage::allocationMessage);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.glFinish();
    if (const GLenum error = gl.glGetError(); error != GL_NO_ERROR)
        throw failure(error == GL_OUT_OF_MEMORY ? OffscreenImage::allocationMessage : OffscreenImage::renderMessage);
    const std::size_t rowBytes = std::size_t(job.width) * 4;
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, job.target->framebuffer());
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    // With a pack buffer bound, glReadPixels would take the pointer below as an offset into that
    // buffer. The two pack settings after it make the rows follow each other without gaps, as
    // rowBytes assumes.
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    job.band.resize(rowBytes * std::size_t(rows));
    gl.glReadPixels(0, job.nextRow, job.width, rows, GL_BGRA, GL_UNSIGNED_BYTE, job.band.data());
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Bands rise from the bottom and each is read bottom row first, so appending keeps one
    // continuous order. The capacity reserved earlier covers the whole image, so nothing is moved.
    job.bytes.insert(job.bytes.end(), job.band.begin(), job.band.end());
    job.nextRow += rows;
    return job.nextRow >= job.height;
}

// One turn: the target first, then a band per turn; the next turn is queued
// on the application object, which outlives every pane and window.
void bandedTurn(const std::shared_ptr<BandedRender> &job)
{
    bool over = false;
    try {
        // Taken anew in each turn, since other code may make its own context current between
        // turns. It ends with the try block, before finish() is called.
        EngineContextScope scope(job->engine, EngineContextScope::Needs::ownContext);
        if (!scope)
            throw failure(OffscreenImage::allocationMessage);
        if (!job->target)
            allocateBands(*job);
        else
            over = drawNextBand(*job);
    } catch (const ImportError &error) {
        job->finish(CPUProjectionOutcome::ofFailure(error.message));
        return;
    } catch (const std::bad_alloc &) {
        job->finish(CPUProjectionOutcome::ofFailure(QString::fromUtf8(OffscreenImage::imageMessage)));
        return;
    }
    if (over) {
        OffscreenTarget::flipRows(job->bytes, job->width, job->height);
        job->finish(CPUProjectionOutcome::ofImage(
            RenderedImage{job->width, job->height, SharedBytes::adopt(std::move(job->bytes))}));
        return;
    }
    // The queued closure holds the job, keeping it alive between turns; returning without queueing
    // lets it go. A delay of zero still returns to the event loop, so waiting events get their
    // chance between bands.
    QTimer::singleShot(0, QCoreApplication::instance(), [job] { bandedTurn(job); });
}

} // namespace

QFuture<CPUProjectionOutcome> renderImageInBands(GLEngine &engine, const PaneRenderState &state,
                                                 const Camera &camera, const StationConfiguration &configuration,
                                                 int bandRows)
{
    Q_ASSERT(QThread::currentThread() == engine.context().thread());
    auto job = std::make_shared<BandedRender>(engine);
    QFuture<CPUProjectionOutcome> future = job->promise.future();
    job->promise.start();
    GLint largest = 0;
    {
        EngineContextScope scope(engine, EngineContextScope::Needs::ownContext);
        // Without a context the limit stays 0, so the size check below fails and the caller gets
        // the allocation failure.
        if (scope)
            engine.gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    }
    const auto width = pixels(camera.size.width(), largest);
    const auto height = pixels(camera.size.height(), largest);
    if (!width || !height) {
        // Reported through the future like later failures, so the caller has one path to handle;
        // the future is already finished when it is returned.
        job->promise.addResult(CPUProjectionOutcome::ofFailure(QString::fromUtf8(OffscreenImage::allocationMessage)));
        job->promise.finish();
        return future;
    }
    // Copied, because the turns run after this call has returned and the caller's state may be
    // gone.
    job->state = state;
    job->parameters = GPUParameters::make(state, camera, configuration);
    job->width = *width;
    job->height = *height;
    // Even, so that no 2 × 2 block of pixels is split between two draws.
    job->bandRows = std::max(2, bandRows + (bandRows % 2));
    QTimer::singleShot(0, QCoreApplication::instance(), [job] { bandedTurn(job); });
    return future;
}
