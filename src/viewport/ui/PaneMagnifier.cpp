/*
 * Shows a magnified picture of the pane around the mark being dragged. showDrag takes the drag
 * from the workspace, derives a loupe camera from the pane's camera, places the widget and hands
 * the camera to present, which makes, updates or drops the canvas for the image. The lens, a
 * transparent child, paints the mark and border above that canvas. The shadow is a sibling below
 * the loupe, so its geometry, visibility and stacking have to be kept in step by hand.
 */
#include "viewport/ui/PaneMagnifier.h"

#include "render/gl/GLEngine.h"
#include "render/ui/CPUProjectionCanvas.h"
#include "render/ui/GLCanvas.h"
#include "viewport/PaneFacts.h"
#include "viewport/ui/WorkspaceCanvas.h"
#include "workspace/PaneRendering.h"
#include "workspace/Workspace.h"

#include <QPainter>
#include <QPainterPath>

namespace panemagnifier_detail {

// The half-pixel inset keeps a one-pixel stroke inside the widget: for a width of 100 the path
// runs from 0.5 to 99.5 and the stroke covers 0 to 100.
QPainterPath loupeShape(const QRect &rect)
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    return shape;
}

// What the loupe draws over its image: the dragged mark, the reticle and
// the border.
class LoupeLens final : public QWidget
{
public:
    explicit LoupeLens(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    std::optional<MeasurementDrag> drag;
    Camera paneCamera;
    Camera loupeCamera;
    MarkStyle style;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = loupeShape(rect());
        painter.save();
        painter.setClipPath(shape);
        if (drag)
            drawLoupeOverlay(painter, size(), *drag, paneCamera, loupeCamera, style);
        // Drops the clip before the border is stroked; the clip follows the same path and would
        // cut off the stroke's outer half.
        painter.restore();
        painter.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1));
    }
};

// The soft black shadow around the magnifier (black at 0.65, radius 3, no
// offset): a ring of rounded rectangles, fading outwards, in a widget below
// the magnifier, since the magnifier's own image may be a GL surface.
class MagnifierShadow final : public QWidget
{
public:
    static constexpr int radius = 3;

    explicit MagnifierShadow(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int step = 0; step < radius; ++step) {
            // Each ring adds its share, so the edge reaches 0.65 and the
            // outermost ring stays faint.
            painter.setBrush(QColor(0, 0, 0, int(0.65 * 255 / radius)));
            // Insets of 0, 1 and 2 go with corner radii of 12, 11 and 10, so the corners stay
            // concentric with the loupe's own radius of 9 at inset 3.
            const QRectF ring = QRectF(rect()).adjusted(step, step, -step, -step);
            painter.drawRoundedRect(ring, 9 + radius - step, 9 + radius - step);
        }
    }
};

} // namespace panemagnifier_detail

using panemagnifier_detail::LoupeLens;
using panemagnifier_detail::MagnifierShadow;

PaneMagnifier::PaneMagnifier(QWidget *pane) : QWidget(pane)
{
    // The shadow is the pane's layer just below the loupe.
    shadow_ = new MagnifierShadow(pane);
    // Has to be hidden explicitly, or it would appear together with the pane.
    shadow_->hide();
    lens_ = new LoupeLens(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Measurement magnifier"));
    hide();
}

void PaneMagnifier::hideLoupe()
{
    hide();
    // As a child of the pane, the shadow does not vanish with the loupe.
    shadow_->hide();
}

void PaneMagnifier::showDrag(PaneImageKind kind, Workspace &workspace, Pane pane, const EngineOutcome &engine,
                             const std::optional<Camera> &camera, const MarkStyle &style)
{
    const auto &drag = workspace.marks().measurementDrag();
    if (!camera || !drag || drag->pane != pane) {
        // Kind none drops both canvases. The visibility stays as it was, since hiding is the task
        // of hideLoupe.
        present(PaneImageKind::none, workspace, pane, engine, {});
        return;
    }
    const double side = magnifierSide(camera->size);
    LoupeLens &lens = *lens_;
    lens.drag = drag;
    lens.paneCamera = *camera;
    lens.loupeCamera = camera->magnifier(drag->anchor(), side);
    lens.style = style;
    // Comes before present, because a new canvas takes its size from rect().
    setGeometry(6, 32, int(side), int(side));
    // The canvas gets the camera in device pixels, while the lens keeps it in points, the units
    // its painter works in.
    present(kind, workspace, pane, engine, inDevicePixels(lens.loupeCamera, devicePixelRatioF()));
    const int radius = MagnifierShadow::radius;
    shadow_->setGeometry(geometry().adjusted(-radius, -radius, radius, radius));
    shadow_->show();
    // Works because both widgets are children of the pane.
    shadow_->stackUnder(this);
    show();
    lens.update();
}

void PaneMagnifier::present(PaneImageKind kind, Workspace &workspace, Pane pane, const EngineOutcome &engine,
                            const Camera &device)
{
    // The QPointers clear themselves on deletion, so the tests below see a dropped canvas as
    // absent. At most one of the two canvases is left.
    if (kind != PaneImageKind::gpu && gpu_)
        delete gpu_;
    if (kind != PaneImageKind::cpu && cpu_)
        delete cpu_;
    if (kind == PaneImageKind::gpu && engine.engine()) {
        if (!gpu_) {
            gpu_ = new GLCanvas(*engine.engine(), this);
            gpu_->setAttribute(Qt::WA_TransparentForMouseEvents);
            gpu_->setGeometry(rect());
            gpu_->show();
        }
        ::present(*gpu_, workspace, pane, device);
    } else if (kind == PaneImageKind::cpu) {
        if (!cpu_) {
            cpu_ = new CPUProjectionCanvas(this);
            cpu_->setAttribute(Qt::WA_TransparentForMouseEvents);
            cpu_->setGeometry(rect());
            cpu_->show();
        }
        cpu_->setRequest(cpuProjectionRequest(workspace, pane, device));
    }
    // A canvas made just now lies on top of its siblings and would cover the mark and the border.
    lens_->raise();
}

void PaneMagnifier::resizeEvent(QResizeEvent *)
{
    for (QWidget *layer : std::initializer_list<QWidget *>{gpu_, cpu_, lens_})
        if (layer)
            layer->setGeometry(rect());
    // The image is clipped to the rounded frame too.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 9, 9);
    // The mask also cuts the child canvases, which the lens's clip path cannot do.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void PaneMagnifier::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}
