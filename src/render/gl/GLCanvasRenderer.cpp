/*
 * Decides for one pane when a frame is needed and what goes into it. The setters store new state,
 * clear drawnFrame_ and ask for a frame; draw() later reads that state, leaves a target that
 * already holds it alone, and otherwise tries the projection pass before the plain one. While
 * params_ is empty draw() returns at once, and the setters do not fill it. A successful draw sets
 * frameInFlight_, which frameSwapped() has to clear before the next one.
 */
#include "render/gl/GLCanvasRenderer.h"

#include "render/PaneRenderState.h"
#include "render/gl/GLEngine.h"
#include "render/gl/PlainPass.h"

GLCanvasRenderer::GLCanvasRenderer(GLEngine &engine, std::function<void()> requestFrame,
                                         QObject *parent)
    : QObject(parent), engine_(engine), requestFrame_(std::move(requestFrame)), projections_(engine),
      parameterBuffer_(engine)
{
}

GLCanvasRenderer::~GLCanvasRenderer()
{
    stop();
}

void GLCanvasRenderer::requestFrame()
{
    if (requestFrame_)
        requestFrame_();
}

void GLCanvasRenderer::apply(const PaneRenderState &state, const GPUParameters &parameters)
{
    // Null when the anatomy itself is rendered, which makes anatomyTexture() fall back to it.
    const auto correction = state.renderedAnatomy != state.anatomy ? state.renderedAnatomy : nullptr;
    const auto ct = engine_.anatomyTexture(state.anatomy, correction);
    const auto nm = engine_.texture(state.emission);
    const auto depths = engine_.depthTable(state.anatomy);
    if (!ct || !nm || !depths)
        throw ImportError(QString::fromUtf8(textureMemoryMessage));
    // Recorded before the early return: correctionChanged() compares with the latest state even
    // when the handles are unchanged.
    boundAnatomy_ = state.anatomy;
    if (ct == ct_ && nm == nm_ && depths == depths_ && params_ && *params_ == parameters)
        return;
    ct_ = ct;
    nm_ = nm;
    depths_ = depths;
    params_ = parameters;
    drawnFrame_ = false;
    requestFrame();
}

void GLCanvasRenderer::setDisplay(const GPUParameters::Lanes &display)
{
    if (params_)
        params_->display = display;
    drawnFrame_ = false;
    requestFrame();
}

void GLCanvasRenderer::setPalette(int row, bool inverseBackground)
{
    if (params_) {
        params_->flags[3] = float(row);
        params_->slab[2] = inverseBackground ? 1.0f : 0.0f;
    }
    drawnFrame_ = false;
    requestFrame();
}

void GLCanvasRenderer::setRotating(bool rotating)
{
    if (rotating == rotating_)
        return;
    rotating_ = rotating;
    drawnFrame_ = false;
    requestFrame();
}

void GLCanvasRenderer::correctionChanged(const PaneRenderState &state)
{
    // A released volume reads as absent, so a new volume at its address is
    // never taken for it.
    if (!params_ || boundAnatomy_.lock() != state.anatomy)
        return;
    try {
        // The parameters are compared with themselves here, so only a changed texture or depth
        // table asks for a frame.
        apply(state, *params_);
    } catch (const ImportError &) {
        params_.reset();
    }
}

void GLCanvasRenderer::track(QMetaObject::Connection connection)
{
    connections_.push_back(std::move(connection));
}

void GLCanvasRenderer::untrack()
{
    for (const auto &connection : connections_)
        QObject::disconnect(connection);
    connections_.clear();
}

void GLCanvasRenderer::stop()
{
    untrack();
    requestFrame_ = nullptr;
}

void GLCanvasRenderer::draw(const DrawTarget &target)
{
    if (!params_ || !ct_ || !nm_ || !depths_)
        return;
    const GPUParameters parameters = *params_;
    // A rotating pane and a banded target (bandRows above 0) are drawn even when nothing changed.
    if (drawnFrame_ && !rotating_ && target.bandRows <= 0 && target.framebuffer == drawnFramebuffer_ &&
        target.width == drawnWidth_ && target.height == drawnHeight_)
        return;
    if (frameInFlight_) {
        requestFrame();
        return;
    }
    bool drawn = parameters.flags[2] == 1 &&
                 encodeProjection(engine_, target, parameterBuffer_, parameters, *nm_, ct_, depths_, rotating_,
                                  projections_);
    // Reached when flags[2] is not 1 or the projection pass returned false; the same parameter
    // copy serves both passes.
    if (!drawn)
        drawn = drawPlainPass(engine_, target, parameterBuffer_, parameters, {*ct_, *nm_, *depths_});
    if (!drawn) {
        requestFrame();
        return;
    }
    frameInFlight_ = true;
    ++framesDrawn_;
    drawnFrame_ = target.bandRows <= 0;
    drawnFramebuffer_ = target.framebuffer;
    drawnWidth_ = target.width;
    drawnHeight_ = target.height;
}
