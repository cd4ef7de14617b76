#pragma once

// The export guide over a preview pane of the export tab: the range box on
// the panes that are neither the target nor 3D MIP, the projection guide on
// 3D MIP, the crop outline on the target. It paints what the headless box
// and guide derive from the plan at paint time and takes no pointer input.
// The drawing is kept as an image until the plan or the scene changes: the
// window repaints the layer under every control of the pane that changes (a
// focus border, a button), and a range box of hundreds of antialiased lines
// costs tens of milliseconds on the software renderer.

#include "export/BatchPlan.h"
#include "pane/Camera.h"
#include "viewport/ExportTab.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

class ExportGuideLayer final : public QWidget
{
public:
    explicit ExportGuideLayer(QWidget *parent = nullptr);

    struct Scene {
        QPointer<BatchPlan> plan;
        ExportTab::Guide guide = ExportTab::Guide::none;
        Camera camera;
        QColor accent;
        // Areas the guide leaves out: the corner texts over the pane, so
        // that no guide line runs behind their glyphs.
        std::vector<QRectF> clear;
    };
    void setScene(Scene scene);
    // The areas of the scene kept clear (see Scene::clear).
    void setClearAreas(std::vector<QRectF> areas);
    const Scene &scene() const { return scene_; }

    // The drawing of a scene, for the layer and for grabs of a pane.
    static void draw(QPainter &painter, const Scene &scene);
    // How often the layer drew its scene anew, for tests that check a
    // repaint of the pane reuses the kept image.
    int drawings() const { return drawings_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Everything the drawing reads, for telling whether the kept image is
    // still the drawing of the scene.
    struct Drawn {
        BatchPlan::Saved plan;
        ExportTab::Guide guide = ExportTab::Guide::none;
        Camera camera;
        QColor accent;
        std::vector<QRectF> clear;
        QSize pixels;
        friend bool operator==(const Drawn &, const Drawn &) = default;
    };
    std::optional<Drawn> drawnNow() const;

    Scene scene_;
    std::optional<Drawn> drawn_;
    QImage image_;
    int drawings_ = 0;
};
