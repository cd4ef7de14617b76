/*
 * Connects the grid views to live workspaces. Signals of the workspace, the window workspace and
 * the assigned rows are joined into changed(), after which the views read a fresh snapshot from
 * gridState() and assignedSlot(). Actions on one slot mostly go through row() to that slot's own
 * workspace, the others to the grid's workspace or, for oblique fusions, to the window's. Both
 * workspaces are held by QPointer, which turns null when they are destroyed, so the methods test
 * them before use.
 */
#include "grid/WorkspaceGridPort.h"

#include "workspace/Workspace.h"

#include <algorithm>

WorkspaceGridPort::WorkspaceGridPort(Workspace &workspace, Workspace &windowWorkspace, QObject *parent)
    : PaneGridPort(parent), workspace_(&workspace), windowWorkspace_(&windowWorkspace)
{
    for (auto signal : {&Workspace::gridChanged, &Workspace::sessionChanged, &Workspace::overlayChanged,
                        &Workspace::imageChanged})
        connect(&workspace, signal, this, &PaneGridPort::changed);
    // If both are the same workspace, its overlayChanged is already connected above, and a second
    // connection would announce each change twice.
    if (&windowWorkspace != &workspace)
        connect(&windowWorkspace, &Workspace::overlayChanged, this, &PaneGridPort::changed);
    // A grid change may add or remove rows, so their connections are rebuilt then; the direct call
    // covers the rows present now.
    connect(&workspace, &Workspace::gridChanged, this, &WorkspaceGridPort::observeRows);
    observeRows();
}

// A row's content decides its empty-row badge and what an assigned pane shows.
void WorkspaceGridPort::observeRows()
{
    // The old connections go first, otherwise a row that stays assigned would gain another pair
    // with each grid change and announce its changes repeatedly.
    for (const auto &connection : rowConnections_)
        disconnect(connection);
    rowConnections_.clear();
    if (!workspace_)
        return;
    for (const auto &[slot, row] : workspace_->rows().assignedPanes())
        if (row) {
            rowConnections_.push_back(connect(row.get(), &Workspace::imageChanged, this, &PaneGridPort::changed));
            rowConnections_.push_back(connect(row.get(), &Workspace::gridChanged, this, &PaneGridPort::changed));
        }
}

GridState WorkspaceGridPort::gridState() const
{
    // Without a workspace the defaults stand: their pane order is empty, so the grid has no cells.
    GridState state;
    if (!workspace_)
        return state;
    const Workspace &workspace = *workspace_;
    state.preset = workspace.rows().preset();
    state.paneOrder = workspace.rows().paneOrder();
    state.layoutPanes = workspace.rows().layoutPanes();
    state.enlargedPane = workspace.rows().enlargedPane();
    state.maximizedAssignment = workspace.rows().maximizedAssignment();
    state.activeAssignment = workspace.rows().activeAssignment();
    // A null row is left out and its slot counts as unassigned. False marks a row with neither
    // volume nor reference series, which is what the empty-row badge looks for.
    for (const auto &[slot, row] : workspace.rows().assignedPanes())
        if (row)
            state.assignedSlots[slot] = row->primaryVolume() || row->referenceSeries();
    state.isObliqueSession = workspace.tabs().isObliqueSession;
    state.comparing = workspace.rows().comparing();
    state.markedPanes = workspace.rows().markedPanes();
    state.linkedSelection = workspace.rows().linkedSelection();
    state.browserSession = workspace.studies().browserSession;
    return state;
}

bool WorkspaceGridPort::textVisible() const
{
    return windowWorkspace_ ? windowWorkspace_->viewportTextVisible() : true;
}

SeriesDropMode WorkspaceGridPort::seriesDropMode(const BrowserSeries &item, int slot, std::optional<Pane> role)
{
    return workspace_ ? workspace_->seriesDropMode(item, slot, role) : SeriesDropMode::unavailable;
}

bool WorkspaceGridPort::dropSeries(const BrowserSeries &item, int slot, std::optional<Pane> role)
{
    return workspace_ && workspace_->dropSeries(item, slot, role);
}

bool WorkspaceGridPort::canDropPane(const PaneDrag &drag, int slot)
{
    // Judged on the state at the time of the call, not on one a view read earlier.
    return workspace_ && gridState().canDropPane(drag, slot);
}

bool WorkspaceGridPort::dropPane(const PaneDrag &drag, int slot)
{
    // Asked again at the drop itself, because the grid may have changed while the pane was being
    // dragged. A true answer also means that workspace_ is set.
    if (!canDropPane(drag, slot))
        return false;
    // The two entries trade places and the rest stay: in {0, 1, 2, 3}, dropping 3 on 1 gives {0,
    // 3, 2, 1}.
    workspace_->rows().paneOrder.modify([&](std::vector<int> &order) {
        const auto from = std::find(order.begin(), order.end(), drag.paneID);
        const auto to = std::find(order.begin(), order.end(), slot);
        if (from != order.end() && to != order.end())
            std::iter_swap(from, to);
    });
    return true;
}

// The series comes from the window workspace's browser; the window workspace
// decides whether it fuses with the oblique tab's anatomy.
SeriesDropMode WorkspaceGridPort::obliqueDropMode(const BrowserSeries &item)
{
    if (!workspace_ || !windowWorkspace_)
        return SeriesDropMode::unavailable;
    return windowWorkspace_->canDropObliqueFusion(item, *workspace_);
}

bool WorkspaceGridPort::dropObliqueFusion(const BrowserSeries &item, Pane pane)
{
    return workspace_ && windowWorkspace_ && windowWorkspace_->dropObliqueFusion(item, *workspace_, pane);
}

// Null when the workspace is gone, the slot has no assignment or its row is null. The pointer is
// borrowed from the assignment map, so callers use it at once or keep it in a QPointer.
Workspace *WorkspaceGridPort::row(int slot) const
{
    if (!workspace_)
        return nullptr;
    const auto found = workspace_->rows().assignedPanes->find(slot);
    return found == workspace_->rows().assignedPanes->end() ? nullptr : found->second.get();
}

std::optional<AssignedSlotView> WorkspaceGridPort::assignedSlot(int slot) const
{
    Workspace *slotModel = row(slot);
    if (!slotModel)
        return std::nullopt;
    AssignedSlotView view;
    view.workspace = slotModel;
    view.referenceSeries = slotModel->referenceSeries();
    view.referenceFrame = slotModel->referenceFrame();
    view.focusedPane = slotModel->focusedPane();
    // Flip and playback are looked up per pane, so the focused pane must be read first.
    view.flip = slotModel->views().flip(view.focusedPane);
    view.playing = slotModel->views().isPlaying(view.focusedPane);
    return view;
}

void WorkspaceGridPort::setActiveAssignment(int slot)
{
    if (workspace_)
        workspace_->rows().activeAssignment.set(slot);
}

void WorkspaceGridPort::setReferenceFrame(int slot, int frame)
{
    // Only the lower end is bounded here; AssignedPaneState::of limits the frame to the series
    // length when it is read.
    if (Workspace *slotModel = row(slot))
        slotModel->referenceFrame.set(std::max(frame, 0));
}

void WorkspaceGridPort::setPlaying(int slot, bool playing)
{
    // Acts on the focused pane, the same one whose playing state assignedSlot() reports.
    if (Workspace *slotModel = row(slot))
        slotModel->views().setPlaying(playing, slotModel->focusedPane());
}

// The slot's own workspace hands the maximising to its owner.
void WorkspaceGridPort::toggleMaximized(int slot)
{
    if (Workspace *slotModel = row(slot))
        slotModel->rows().toggleMaximized(slotModel->focusedPane());
}

void WorkspaceGridPort::showReferenceSeries(int slot, const ReferenceSeries &series, int frame)
{
    Workspace *slotModel = row(slot);
    if (!slotModel)
        return;
    slotModel->showReferenceSeries(series, std::max(frame, 0));
}

bool WorkspaceGridPort::placeSeries(const BrowserSeries &item, int slot, std::optional<Pane> role)
{
    return workspace_ && workspace_->placeSeries(item, slot, role);
}

std::vector<std::shared_ptr<Volume>> WorkspaceGridPort::volumes() const
{
    return workspace_ ? workspace_->volumes() : std::vector<std::shared_ptr<Volume>>{};
}

std::vector<ReferenceSeries> WorkspaceGridPort::references() const
{
    return workspace_ ? workspace_->studies().references() : std::vector<ReferenceSeries>{};
}
