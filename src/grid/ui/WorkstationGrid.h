#pragma once

// The pane grid of one workspace: one cell per visible slot, placed by the
// preset, each a drop target for dragged series and panes hosting its pane
// (or its assigned pane) under its decorations: the dashed border of marked
// and linked panes, the badge of an empty comparison row and the swap handle.
// What each cell shows is GridCells'; a cell widget belongs to its slot and
// moves with it, so a pane's view and its state travel along when panes are
// swapped. It reads again whenever the port announces a change.

#include "browser/DropDecision.h"
#include "grid/GridCells.h"
#include "grid/PaneGridPort.h"
#include "platform/ui/CoalescedRefresh.h"
#include "viewport/ui/PaneFactory.h"

#include <QPointer>
#include <QWidget>

#include <map>

// The drop functions of a pane of the oblique tab: a series dragged onto it
// may become an oblique fusion candidate; panes are never swapped there.
DropFunctions obliqueFusionDrop(QPointer<PaneGridPort> port, std::optional<Pane> pane);

class AssignedPane;
class PaneDropTarget;
class ViewportGridLayout;
class WorkstationDragSource;

// The swap handle: the two-arrow symbol on a black plate, under a drag source
// that carries the pane.
class SwapHandle final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize plate{24, 22};
    explicit SwapHandle(QWidget *parent = nullptr);
    void configure(const PaneDrag &drag, int number);
    WorkstationDragSource *dragSource() const { return source_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WorkstationDragSource *source_;
};

// The content of one cell with its decorations over it.
class GridCellView final : public QWidget
{
    Q_OBJECT

public:
    explicit GridCellView(QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    void setContent(QWidget *content);
    void setDecorations(bool dashedBorder, QWidget *emptyRowBadge, std::optional<PaneDrag> swapDrag, int number);
    SwapHandle *swapHandle() const { return swapHandle_; }
    QWidget *dashedBorder() const { return dashedBorder_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QPointer<QWidget> content_;
    QWidget *dashedBorder_;
    QPointer<QWidget> badge_;
    SwapHandle *swapHandle_;
};

class WorkstationGrid final : public QWidget
{
    Q_OBJECT

public:
    WorkstationGrid(PaneGridPort &port, GridViewFactories factories, QWidget *parent = nullptr);

    // Reads the port now; changes the port announces are read once the
    // event loop runs, never in the middle of a drop.
    void refresh();
    // Stops reading the port for good: the grid is being replaced, and what
    // it shows may belong to a workspace that is ending.
    void detach();

    const GridCells &cells() const { return cells_; }
    // The cell of a visible slot (its drop target), or null.
    PaneDropTarget *cell(int slot) const;
    GridCellView *cellView(int slot) const;
    AssignedPane *assignedPane(int slot) const;
    ViewportGridLayout *layout() const { return layout_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Cell {
        PaneDropTarget *target = nullptr;
        GridCellView *view = nullptr;
        // What the content was built for: it is rebuilt only when this changes.
        std::optional<GridCell> builtFor;
        AssignedPane *assigned = nullptr;
    };

    void scheduleRefresh();
    void updateCell(Cell &cell, const GridCell &data, const GridState &state);
    // The pane view a cell of the grid's own workspace asks for.
    static PaneRequest paneRequest(const GridCell &data, const GridState &state);
    QWidget *makeContent(const GridCell &data, const GridState &state, Cell &cell);

    QPointer<PaneGridPort> port_;
    GridViewFactories factories_;
    ViewportGridLayout *layout_;
    GridCells cells_;
    std::map<int, Cell> slots_;
    CoalescedRefresh refreshSoon_{this, [this] { refresh(); }};
};
