#pragma once

// The pane grid's interface over a Workspace: the grid of `workspace`, with
// the window's main workspace `windowWorkspace` for oblique fusions. Reads
// come from the workspace's published state and every action is the
// workspace's own, so a drop is reported as done only when the workspace
// carried it out.

#include "grid/PaneGridPort.h"

#include <QPointer>

class Workspace;

class WorkspaceGridPort final : public PaneGridPort
{
    Q_OBJECT

public:
    // Announces changed() after every grid, session or overlay change of the
    // workspace and of its rows, for as long as the workspace lives.
    WorkspaceGridPort(Workspace &workspace, Workspace &windowWorkspace, QObject *parent = nullptr);

    GridState gridState() const override;
    bool textVisible() const override;

    SeriesDropMode seriesDropMode(const BrowserSeries &series, int slot, std::optional<Pane> pane) override;
    bool dropSeries(const BrowserSeries &series, int slot, std::optional<Pane> pane) override;
    bool canDropPane(const PaneDrag &drag, int slot) override;
    bool dropPane(const PaneDrag &drag, int slot) override;
    SeriesDropMode obliqueDropMode(const BrowserSeries &series) override;
    bool dropObliqueFusion(const BrowserSeries &series, Pane pane) override;

    std::optional<AssignedSlotView> assignedSlot(int slot) const override;
    void setActiveAssignment(int slot) override;
    void setReferenceFrame(int slot, int frame) override;
    void setPlaying(int slot, bool playing) override;
    void toggleMaximized(int slot) override;
    void showReferenceSeries(int slot, const ReferenceSeries &series, int frame) override;
    bool placeSeries(const BrowserSeries &series, int slot, std::optional<Pane> pane) override;
    std::vector<std::shared_ptr<Volume>> volumes() const override;
    std::vector<ReferenceSeries> references() const override;

private:
    Workspace *row(int slot) const;
    void observeRows();

    QPointer<Workspace> workspace_;
    QPointer<Workspace> windowWorkspace_;
    std::vector<QMetaObject::Connection> rowConnections_;
};
