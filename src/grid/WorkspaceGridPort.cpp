#include "grid/WorkspaceGridPort.h"

#include "workspace/Workspace.h"

#include <algorithm>

WorkspaceGridPort::WorkspaceGridPort(Workspace &model, Workspace &library, QObject *parent)
    : PaneGridPort(parent), model_(&model), library_(&library)
{
    for (auto signal : {&Workspace::gridChanged, &Workspace::sessionChanged, &Workspace::overlayChanged,
                        &Workspace::imageChanged})
        connect(&model, signal, this, &PaneGridPort::changed);
    if (&library != &model)
        connect(&library, &Workspace::overlayChanged, this, &PaneGridPort::changed);
    connect(&model, &Workspace::gridChanged, this, &WorkspaceGridPort::observeRows);
    observeRows();
}

// A row's content decides its empty-row badge and what an assigned pane shows.
void WorkspaceGridPort::observeRows()
{
    for (const auto &connection : rowConnections_)
        disconnect(connection);
    rowConnections_.clear();
    if (!model_)
        return;
    for (const auto &[slot, row] : model_->rows().assignedPanes())
        if (row) {
            rowConnections_.push_back(connect(row.get(), &Workspace::imageChanged, this, &PaneGridPort::changed));
            rowConnections_.push_back(connect(row.get(), &Workspace::gridChanged, this, &PaneGridPort::changed));
        }
}

GridState WorkspaceGridPort::gridState() const
{
    GridState state;
    if (!model_)
        return state;
    const Workspace &model = *model_;
    state.preset = model.rows().preset();
    state.paneOrder = model.rows().paneOrder();
    state.layoutPanes = model.rows().layoutPanes();
    state.enlargedPane = model.rows().enlargedPane();
    state.maximizedAssignment = model.rows().maximizedAssignment();
    state.activeAssignment = model.rows().activeAssignment();
    for (const auto &[slot, row] : model.rows().assignedPanes())
        if (row)
            state.assignedSlots[slot] = row->primaryVolume() || row->referenceSeries();
    state.isObliqueSession = model.tabs().isObliqueSession;
    state.comparing = model.rows().comparing();
    state.markedPanes = model.rows().markedPanes();
    state.linkedSelection = model.rows().linkedSelection();
    state.browserSession = model.studies().browserSession;
    return state;
}

bool WorkspaceGridPort::textVisible() const
{
    return library_ ? library_->viewportTextVisible() : true;
}

SeriesDropMode WorkspaceGridPort::seriesDropMode(const BrowserSeries &item, int slot, std::optional<Pane> role)
{
    return model_ ? model_->seriesDropMode(item, slot, role) : SeriesDropMode::unavailable;
}

bool WorkspaceGridPort::dropSeries(const BrowserSeries &item, int slot, std::optional<Pane> role)
{
    return model_ && model_->dropSeries(item, slot, role);
}

bool WorkspaceGridPort::canDropPane(const PaneDrag &drag, int slot)
{
    return model_ && gridState().canDropPane(drag, slot);
}

bool WorkspaceGridPort::dropPane(const PaneDrag &drag, int slot)
{
    if (!canDropPane(drag, slot))
        return false;
    model_->rows().paneOrder.modify([&](std::vector<int> &order) {
        const auto from = std::find(order.begin(), order.end(), drag.paneID);
        const auto to = std::find(order.begin(), order.end(), slot);
        if (from != order.end() && to != order.end())
            std::iter_swap(from, to);
    });
    return true;
}

// The series comes from the library's browser; the library decides whether
// it fuses with the oblique tab's anatomy.
SeriesDropMode WorkspaceGridPort::obliqueDropMode(const BrowserSeries &item)
{
    if (!model_ || !library_)
        return SeriesDropMode::unavailable;
    return library_->canDropObliqueFusion(item, *model_);
}

bool WorkspaceGridPort::dropObliqueFusion(const BrowserSeries &item, Pane pane)
{
    return model_ && library_ && library_->dropObliqueFusion(item, *model_, pane);
}

Workspace *WorkspaceGridPort::row(int slot) const
{
    if (!model_)
        return nullptr;
    const auto found = model_->rows().assignedPanes->find(slot);
    return found == model_->rows().assignedPanes->end() ? nullptr : found->second.get();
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
    view.flip = slotModel->views().flip(view.focusedPane);
    view.playing = slotModel->views().isPlaying(view.focusedPane);
    return view;
}

void WorkspaceGridPort::setActiveAssignment(int slot)
{
    if (model_)
        model_->rows().activeAssignment.set(slot);
}

void WorkspaceGridPort::setReferenceFrame(int slot, int frame)
{
    if (Workspace *slotModel = row(slot))
        slotModel->referenceFrame.set(std::max(frame, 0));
}

void WorkspaceGridPort::setPlaying(int slot, bool playing)
{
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
    return model_ && model_->placeSeries(item, slot, role);
}

std::vector<std::shared_ptr<Volume>> WorkspaceGridPort::volumes() const
{
    return model_ ? model_->volumes() : std::vector<std::shared_ptr<Volume>>{};
}

std::vector<ReferenceSeries> WorkspaceGridPort::references() const
{
    return model_ ? model_->studies().references() : std::vector<ReferenceSeries>{};
}
