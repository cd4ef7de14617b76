#pragma once

// The loupe a pane shows while one of its marks is dragged: the pane's
// picture under the grab point, magnified and drawn by the pane's own kind of
// canvas, with the dragged mark's outline and a reticle over it, framed with
// rounded corners and a soft shadow.

#include "pane/Camera.h"
#include "pane/Pane.h"
#include "viewport/PaneImageKind.h"
#include "viewport/ui/PaneDrawing.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class CPUProjectionCanvas;
class EngineOutcome;
class GLCanvas;
class Workspace;

namespace panemagnifier_detail {
class LoupeLens;
}

class PaneMagnifier final : public QWidget
{
public:
    // The loupe and its shadow are layers of the pane; both start hidden.
    explicit PaneMagnifier(QWidget *pane);

    // Hides the loupe and its shadow, keeping its canvas.
    void hideLoupe();
    // Shows the loupe over the mark dragged on the pane (drawn with the
    // pane's camera), or releases its canvas when no mark of the pane is
    // dragged or the pane has no camera.
    void showDrag(PaneImageKind kind, Workspace &workspace, Pane pane, const EngineOutcome &engine,
                  const std::optional<Camera> &camera, const MarkStyle &style);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The image of the loupe camera (in device pixels) as the pane draws its
    // own: none, the GPU canvas or the CPU projection.
    void present(PaneImageKind kind, Workspace &workspace, Pane pane, const EngineOutcome &engine,
                 const Camera &device);

    panemagnifier_detail::LoupeLens *lens_;
    QWidget *shadow_;
    QPointer<GLCanvas> gpu_;
    QPointer<CPUProjectionCanvas> cpu_;
};
