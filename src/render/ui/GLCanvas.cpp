#include "render/ui/GLCanvas.h"

#include "render/PaneRenderState.h"
#include "render/gl/GLEngine.h"
#include "render/gl/PlainPass.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QPointer>

#include <cmath>

GLCanvas::GLCanvas(GLEngine &engine, QWidget *parent)
    : QOpenGLWidget(parent), engine_(engine),
      renderer_(new GLCanvasRenderer(engine, [this] { update(); }, this))
{
    // Keeps the last frame in the framebuffer, so that a paint that draws
    // nothing (no change, or a frame still in flight) shows it again.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    connect(this, &QOpenGLWidget::frameSwapped, renderer_, &GLCanvasRenderer::frameSwapped);
}

GLCanvas::~GLCanvas()
{
    renderer_->stop();
    if (vertexArray_ && context()) {
        makeCurrent();
        engine_.gl().glDeleteVertexArrays(1, &vertexArray_);
        doneCurrent();
    }
}

void GLCanvas::present(const PaneRenderState &state, const GPUParameters &parameters)
{
    renderer_->setRotating(state.showsProjection && state.isPlaying);
    try {
        renderer_->apply(state, parameters);
    } catch (const ImportError &error) {
        renderer_->clearParameters();
        if (failure_ != error.message)
            reportFailure(error.message);
        return;
    }
    if (!failure_.isEmpty())
        reportFailure({});
}

void GLCanvas::reportFailure(const QString &text)
{
    // Outside the update that found the failure, as the view's state changes.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (failure_ == text)
                return;
            failure_ = text;
            Q_EMIT failureChanged(failure_);
        },
        Qt::QueuedConnection);
}

void GLCanvas::prepareHost(QWidget &host)
{
    // The share context exists only where the platform has OpenGL.
    if (!QOpenGLContext::globalShareContext())
        return;
    // A child that draws into a texture makes its window draw through
    // OpenGL; hidden, it is never drawn itself.
    auto *marker = new QOpenGLWidget(&host);
    marker->setObjectName(QStringLiteral("OpenGL surface"));
    marker->setAttribute(Qt::WA_DontShowOnScreen);
    marker->hide();
}

void GLCanvas::initializeGL()
{
    // The vertex array belongs to this widget's context (vertex arrays are not
    // shared); every pass draws three vertices from gl_VertexID alone. A new
    // context (the widget moved to another window) needs a new one; the old
    // one went with its context.
    vertexArray_ = 0;
    engine_.gl().glGenVertexArrays(1, &vertexArray_);
    renderer_->framebufferReplaced();
}

void GLCanvas::resizeGL(int, int)
{
    // The widget made a new framebuffer for the new size.
    renderer_->framebufferReplaced();
    update();
}

void GLCanvas::paintGL()
{
    const qreal ratio = devicePixelRatioF();
    const DrawTarget target{defaultFramebufferObject(), int(std::lround(width() * ratio)),
                            int(std::lround(height() * ratio)), vertexArray_};
    renderer_->draw(target);
}
