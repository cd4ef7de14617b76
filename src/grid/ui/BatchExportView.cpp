/*
 * Builds the batch export preview as rows of cells, each joining a viewport to a pan surface.
 * Camera data is pulled: a viewport asks for its camera by size, and the answer comes from the
 * workspace's views. Sizes flow the other way, since a cell writes its own size into the batch
 * plan when shown or resized. Over an oblique host, each cell is also wrapped in a drop target
 * that acts through a grid port owned by this view.
 */
#include "grid/ui/BatchExportView.h"

#include "browser/ui/PaneDropTarget.h"
#include "viewport/ExportTab.h"
#include "grid/WorkspaceGridPort.h"
#include "viewport/WorkspacePaneModel.h"
#include "viewport/ui/ExportPanSurface.h"
#include "viewport/ui/Viewport.h"
#include "grid/ui/WorkstationGrid.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

// One preview cell: the pan surface behind the pane, both filling the cell.
class BatchExportView::Cell final : public QWidget
{
public:
    Cell(Workspace &workspace, Pane pane, const PaneFactory &factory, QWidget *parent)
        : QWidget(parent), workspace_(&workspace), pane_(pane)
    {
        setMinimumSize(1, 1);
        surface = new ExportPanSurface(this);
        if (factory)
            viewport = factory(workspace, pane);
        // Reached both without a factory and when the factory returns null, so the code below can
        // rely on a viewport.
        if (!viewport) {
            auto *paneModel = new WorkspacePaneModel(workspace);
            viewport = new Viewport(*paneModel, pane, true, false);
            // The viewport refers to the model, so the model is deleted only when the viewport's
            // destroyed signal fires.
            QObject::connect(viewport, &QObject::destroyed, [paneModel] { delete paneModel; });
        }
        viewport->setParent(this);
        // The callbacks hold this guarded pointer: once the workspace is gone, the camera falls
        // back to a default one, and wheel and pan do nothing.
        const QPointer<Workspace> followed = workspace_;
        viewport->setBatchCameraSource([followed, pane](QSizeF size) {
            return followed ? followed->views().camera(pane, size) : Camera{};
        });
        viewport->show();
        surface->lower();
        surface->setScroll([followed, pane](float amount) {
            if (followed)
                ExportTab::wheel(*followed, pane, amount);
        });
        // The scale is read anew on each drag step, because it depends on the zoom and cell size
        // of that moment.
        surface->setPan([this, followed, pane](double dx, double dy) {
            if (followed)
                ExportTab::pan(*followed, pane, QPointF(dx, dy), followed->views().camera(pane, QSizeF(size())).scale);
        });
    }

    ExportPanSurface *surface = nullptr;
    Viewport *viewport = nullptr;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        surface->setGeometry(rect());
        viewport->setGeometry(rect());
        // A hidden cell may be resized to sizes nobody sees; showEvent records the size it finally
        // has.
        if (isVisible())
            record();
    }
    void showEvent(QShowEvent *) override { record(); }

private:
    // Does nothing when the workspace has ended or holds no batch plan.
    void record()
    {
        if (workspace_ && workspace_->tabs().batchPlan)
            ExportTab::recordPreviewSize(*workspace_->tabs().batchPlan, pane_, QSizeF(size()));
    }

    QPointer<Workspace> workspace_;
    Pane pane_;
};

BatchExportView::BatchExportView(Workspace &workspace, Workspace &windowWorkspace, Workspace *obliqueHost, PaneFactory factory,
                                 QWidget *parent)
    : QWidget(parent), workspace_(&workspace)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    const bool overOblique = obliqueHost != nullptr;
    if (overOblique)
        port_ = new WorkspaceGridPort(workspace, windowWorkspace, this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    for (const std::vector<Pane> &row : ExportTab::rows(overOblique)) {
        auto *line = new QHBoxLayout;
        line->setSpacing(1);
        for (const Pane pane : row) {
            auto *cell = new Cell(workspace, pane, factory, this);
            cells_[pane] = cell;
            order_.push_back(pane);
            // The row receives the outermost widget: the bare cell, or the drop target around it.
            QWidget *placed = cell;
            if (overOblique) {
                auto *target = new PaneDropTarget(this);
                target->setFunctions(obliqueFusionDrop(port_.data(), pane));
                target->setContent(cell);
                targets_[pane] = target;
                placed = target;
            }
            line->addWidget(placed, 1);
        }
        stack->addLayout(line, 1);
    }
}

BatchExportView::~BatchExportView() = default;

std::vector<Pane> BatchExportView::panes() const
{
    return order_;
}

// Null for a pane that has no cell in this layout.
Viewport *BatchExportView::viewport(Pane pane) const
{
    const auto found = cells_.find(pane);
    return found == cells_.end() ? nullptr : found->second->viewport;
}

ExportPanSurface *BatchExportView::surface(Pane pane) const
{
    const auto found = cells_.find(pane);
    return found == cells_.end() ? nullptr : found->second->surface;
}

QWidget *BatchExportView::cell(Pane pane) const
{
    // Targets are searched first because a wrapped pane is in both maps.
    if (const auto target = targets_.find(pane); target != targets_.end())
        return target->second;
    const auto found = cells_.find(pane);
    return found == cells_.end() ? nullptr : found->second;
}

PaneDropTarget *BatchExportView::dropTarget(Pane pane) const
{
    const auto found = targets_.find(pane);
    return found == targets_.end() ? nullptr : found->second;
}

void BatchExportView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(gapWhite, gapWhite, gapWhite));
}
