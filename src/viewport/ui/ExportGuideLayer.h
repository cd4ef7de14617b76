#pragma once

// The export guide over a preview pane of the export tab: the range box on
// the panes that are neither the target nor 3D MIP, the projection guide on
// 3D MIP, the crop outline on the target. It paints what the headless box
// and guide derive from the plan at paint time and takes no pointer input.

#include "pane/Camera.h"
#include "viewport/ExportTab.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

class BatchPlan;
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Scene scene_;
};
