#include "render/gl/OffscreenImage.h"

#include "pane/Camera.h"
#include "render/GPUParameters.h"
#include "render/PaneRenderState.h"
#include "render/gl/GLEngine.h"
#include "render/gl/OffscreenTarget.h"
#include "render/gl/PlainPass.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QThread>

#include <cmath>

namespace {

ImportError failure(const char *message)
{
    return ImportError(QString::fromUtf8(message));
}

// Whole pixels toward zero; none for a size that is not finite or does not
// fit a texture.
std::optional<int> pixels(double side, int largest)
{
    if (!std::isfinite(side) || side < 1 || side >= double(largest) + 1)
        return std::nullopt;
    return int(side);
}

} // namespace

RenderedImage renderImage(GLEngine &engine, const PaneRenderState &state, const Camera &camera,
                          const StationConfiguration &configuration)
{
    return renderImage(engine, state, GPUParameters::make(state, camera, configuration), camera.size.width(),
                       camera.size.height());
}

RenderedImage renderImage(GLEngine &engine, const PaneRenderState &state, const GPUParameters &parameters,
                          double imageWidth, double imageHeight)
{
    // The engine's context is used only on the thread it belongs to: the main
    // thread's, or the render thread's of an engine made for one.
    Q_ASSERT(QThread::currentThread() == engine.context().thread());
    EngineContextScope scope(engine, EngineContextScope::Needs::ownContext);
    if (!scope)
        throw failure(OffscreenImage::allocationMessage);
    QOpenGLFunctions_4_3_Core &gl = engine.gl();

    GLint largest = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    const auto width = pixels(imageWidth, largest);
    const auto height = pixels(imageHeight, largest);
    OffscreenTarget target(engine);
    if (!width || !height || !target.allocate(*width, *height))
        throw failure(OffscreenImage::allocationMessage);

    const auto correction = state.renderedAnatomy != state.anatomy ? state.renderedAnatomy : nullptr;
    const auto anatomy = engine.anatomyTexture(state.anatomy, correction);
    const auto emission = engine.texture(state.emission);
    const auto depths = engine.depthTable(state.anatomy);
    if (!anatomy || !emission || !depths)
        throw failure(OffscreenImage::allocationMessage);

    if (!target.attach())
        throw failure(OffscreenImage::renderMessage);
    const DrawTarget drawTarget{target.framebuffer(), *width, *height, engine.offscreenVertexArray()};
    if (!drawPlainPass(engine, drawTarget, engine.offscreenParameters(), parameters,
                       {*anatomy, *emission, *depths}))
        throw failure(OffscreenImage::allocationMessage);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.glFinish();
    if (const GLenum error = gl.glGetError(); error != GL_NO_ERROR)
        throw failure(error == GL_OUT_OF_MEMORY ? OffscreenImage::allocationMessage
                                                : OffscreenImage::renderMessage);
    auto bytes = target.readBGRA();
    if (!bytes)
        throw failure(OffscreenImage::imageMessage);
    return RenderedImage{*width, *height, SharedBytes::adopt(std::move(*bytes))};
}
