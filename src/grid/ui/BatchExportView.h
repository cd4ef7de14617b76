#pragma once

// The main area of the export tab: the live preview of one batch export in
// place of the pane grid. Axial | Sagittal over Coronal | 3D MIP, or over
// the oblique tab one row of its three panes, each inside the oblique fusion
// drop target; 1-point gaps on dark grey. Each cell shows a pane of the
// export workspace drawn with the plan's camera for the cell's size, over a
// surface that turns the wheel into export slice steps (projection turns on
// 3D MIP) and a middle-button drag into pan. Every cell reports its size to
// the plan as it is laid out.

#include "pane/Pane.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class ExportPanSurface;
class PaneDropTarget;
class Viewport;
class Workspace;
class WorkspaceGridPort;

class BatchExportView final : public QWidget
{
    Q_OBJECT

public:
    // The grey of the gaps between the cells, as sRGB white level.
    static constexpr double gapWhite = 0.15;

    // Makes the pane of the export workspace for a cell; the view hands it
    // its camera. Without one, a plain pane is made.
    using PaneFactory = std::function<Viewport *(Workspace &workspace, Pane pane)>;

    // workspace: the export (batch-preview) workspace; windowWorkspace: the
    // window's main workspace; obliqueHost: the oblique tab the export was
    // opened over, else null.
    BatchExportView(Workspace &workspace, Workspace &windowWorkspace, Workspace *obliqueHost, PaneFactory factory = {},
                    QWidget *parent = nullptr);
    ~BatchExportView() override;

    // The panes in the order of the cells, row by row.
    std::vector<Pane> panes() const;
    Viewport *viewport(Pane pane) const;
    ExportPanSurface *surface(Pane pane) const;
    // The cell of a pane: its drop target over the oblique tab, else the
    // cell itself.
    QWidget *cell(Pane pane) const;
    PaneDropTarget *dropTarget(Pane pane) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Cell;

    QPointer<Workspace> workspace_;
    QPointer<WorkspaceGridPort> port_;
    std::vector<Pane> order_;
    std::map<Pane, Cell *> cells_;
    std::map<Pane, PaneDropTarget *> targets_;
};
