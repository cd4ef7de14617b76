#include "render/gl/RenderThread.h"

#include "base/ImportError.h"
#include "render/CPUSliceImage.h"
#include "render/ProjectionEngine.h"
#include "render/gl/GLEngine.h"
#include "render/gl/ProjectionRenderer.h"
#include "volume/Volume.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPromise>
#include <QSurfaceFormat>
#include <QThread>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

struct RenderThread::Shared {
    std::shared_ptr<QOffscreenSurface> surface;
    // Lives on the thread: the frames are posted to it.
    std::unique_ptr<QObject> receiver;
    // The thread's engine, made by its first frame; used on the thread only.
    std::optional<EngineOutcome> engine;
    std::atomic<bool> closing{false};
};

namespace renderthread_detail {

EngineOutcome makeEngine(std::shared_ptr<QOffscreenSurface> surface)
{
    try {
        return EngineOutcome(GLEngine::create(GLEngine::Resources::application(), std::move(surface)));
    } catch (const ImportError &error) {
        return EngineOutcome(error);
    }
}

// A slice or slab on a software rasteriser: the CPU slice pass draws the same
// bytes several times faster. None where OpenGL draws the frame.
std::optional<CPUProjectionOutcome> cpuSlice(const PaneRenderState &state, const Camera &camera,
                                             const StationConfiguration &configuration, const EngineOutcome &engine)
{
    if (state.showsProjection || !engine.engine() || !isSoftwareRenderer(engine.renderer()))
        return std::nullopt;
    std::optional<RenderedImage> image =
        CPUSliceImage::render(CPUProjectionRequest::make(state, camera, configuration));
    if (!image)
        return std::nullopt;
    return CPUProjectionOutcome::ofImage(std::move(*image));
}

} // namespace renderthread_detail

bool RenderThread::isAvailable()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QOpenGLContext::globalShareContext() &&
           QOpenGLContext::supportsThreadedOpenGL();
}

RenderThread::RenderThread()
    : shared_(std::make_shared<Shared>()), thread_(std::make_unique<QThread>())
{
    // The format the engine asks of its context.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    shared_->surface = std::make_shared<QOffscreenSurface>();
    shared_->surface->setFormat(format);
    shared_->surface->create();
    shared_->receiver = std::make_unique<QObject>();
    thread_->setObjectName(QStringLiteral("Offscreen frames"));
    shared_->receiver->moveToThread(thread_.get());
    thread_->start();
}

RenderThread::~RenderThread()
{
    shared_->closing = true;
    // The engine's objects are deleted with its context current: on its thread.
    QMetaObject::invokeMethod(
        shared_->receiver.get(), [shared = shared_] { shared->engine.reset(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    // Frames never begun go with their posts: their futures end cancelled.
    shared_->receiver.reset();
    if (QCoreApplication *application = QCoreApplication::instance();
        application && QThread::currentThread() != application->thread()) {
        // The surface is released on the main thread, where it was made.
        QMetaObject::invokeMethod(application, [surface = std::move(shared_->surface)] {}, Qt::QueuedConnection);
    }
}

QFuture<CPUProjectionOutcome> RenderThread::render(PaneRenderState state, const Camera &camera, ComputeEngine engine,
                                                   StationConfiguration configuration)
{
    auto promise = std::make_shared<QPromise<CPUProjectionOutcome>>();
    QFuture<CPUProjectionOutcome> future = promise->future();
    promise->start();
    // Volumes the panes already show are on the GPU: the thread's engine uses
    // those textures (one share group) instead of uploading its own copies.
    std::vector<std::pair<std::shared_ptr<const Volume>, GPUTexture>> lent;
    if (const EngineOutcome *main = GLEngine::sharedIfMade(); main && main->engine())
        for (const std::shared_ptr<Volume> &volume : {state.anatomy, state.renderedAnatomy, state.emission})
            if (const auto texture = main->engine()->heldTexture(volume))
                lent.emplace_back(volume, *texture);
    QMetaObject::invokeMethod(
        shared_->receiver.get(),
        [shared = shared_, promise, state = std::move(state), camera, engine,
         configuration = std::move(configuration), lent = std::move(lent)] {
            if (shared->closing)
                return; // the dropped promise ends the future cancelled
            if (!shared->engine)
                shared->engine.emplace(renderthread_detail::makeEngine(shared->surface));
            if (std::optional<CPUProjectionOutcome> slice =
                    renderthread_detail::cpuSlice(state, camera, configuration, *shared->engine)) {
                promise->addResult(std::move(*slice));
                promise->finish();
                return;
            }
            if (GLEngine *own = shared->engine->engine())
                for (const auto &[volume, texture] : lent)
                    own->borrowTexture(volume, texture);
            QFuture<CPUProjectionOutcome> drawn =
                ProjectionRenderer::render(state, camera, engine, configuration, *shared->engine);
            // A projection on the CPU finishes on the pool; this thread waits
            // for it so that frames stay in order.
            drawn.waitForFinished();
            promise->addResult(drawn.resultCount() > 0 ? drawn.result() : CPUProjectionOutcome::ofCancellation());
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}
