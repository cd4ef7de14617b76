#pragma once

// The GPU-drawn image area of one pane. It paints only when its renderer asks
// for a frame (a change of parameters, textures, intensity, colour map,
// rotation or size) and keeps its last frame otherwise (partial updates), so
// an unchanged pane costs nothing. Sizes are device pixels.
//
// A failure to bind the pane's volumes is reported as text through
// failureChanged, from a queued call, once per distinct text; the next
// successful update clears it. The view above shows a non-empty text in place
// of the image.

#include "render/gl/GLCanvasRenderer.h"

#include <QOpenGLWidget>

struct PaneRenderState;
class GLEngine;

class GLCanvas final : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit GLCanvas(GLEngine &engine, QWidget *parent = nullptr);
    ~GLCanvas() override;

    // Readies a widget for the canvases it will hold: where OpenGL is there,
    // its window draws through OpenGL from the moment the widget is in it
    // (from the start, for a window not yet shown). Drawing otherwise, the
    // window would be made anew when its first canvas came, dark for a
    // moment, and a new native window that is not the active one.
    static void prepareHost(QWidget &host);

    GLCanvasRenderer &renderer() { return *renderer_; }

    // The pane's state and parameters after a rebuild of the view: the
    // rotation first, then the volumes and parameters.
    void present(const PaneRenderState &state, const GPUParameters &parameters);

    QString failure() const { return failure_; }

Q_SIGNALS:
    void failureChanged(const QString &failure);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void reportFailure(const QString &text);

    GLEngine &engine_;
    GLCanvasRenderer *renderer_; // a child
    QString failure_;
    GLName vertexArray_ = 0;
};
