#pragma once

// What the pane grid, its assigned panes and the series browser ask of a
// workspace, as one narrow interface: the views read and act through it, the
// workspace adapter (WorkspaceGridPort) forwards to the model, and tests
// record the calls.

#include "base/Vec2.h"
#include "browser/BrowserSeries.h"
#include "browser/PaneDrag.h"
#include "pane/GridLayout.h"
#include "pane/Pane.h"
#include "grid/GridCells.h"
#include "volume/ReferenceSeries.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

struct Volume;

// What an assigned slot's own workspace shows.
struct AssignedSlotView {
    // The slot's workspace, for identity only: a slot given a new workspace
    // needs new views, whatever it shows.
    QPointer<QObject> workspace;
    std::optional<ReferenceSeries> referenceSeries;
    int referenceFrame = 0;
    Pane focusedPane = Pane::fused;
    Vec2 flip{1, 1}; // −1 mirrors
    bool playing = false;
};

class PaneGridPort : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual GridState gridState() const = 0;
    // Overlay texts and pane controls are shown (the window's setting).
    virtual bool textVisible() const = 0;

    // Drops on a cell of the grid.
    virtual SeriesDropMode seriesDropMode(const BrowserSeries &series, int slot, std::optional<Pane> pane) = 0;
    virtual bool dropSeries(const BrowserSeries &series, int slot, std::optional<Pane> pane) = 0;
    virtual bool canDropPane(const PaneDrag &drag, int slot) = 0;
    // Exchanges the two slots in the pane order when canDropPane allows it.
    virtual bool dropPane(const PaneDrag &drag, int slot) = 0;
    // Drops on a pane of an oblique session: fusions only.
    virtual SeriesDropMode obliqueDropMode(const BrowserSeries &series) = 0;
    virtual bool dropObliqueFusion(const BrowserSeries &series, Pane pane) = 0;

    // Assigned slots.
    virtual std::optional<AssignedSlotView> assignedSlot(int slot) const = 0;
    virtual void setActiveAssignment(int slot) = 0;
    virtual void setReferenceFrame(int slot, int frame) = 0;
    virtual void setPlaying(int slot, bool playing) = 0;
    virtual void toggleMaximized(int slot) = 0;
    virtual void showReferenceSeries(int slot, const ReferenceSeries &series, int frame) = 0;
    virtual bool placeSeries(const BrowserSeries &series, int slot, std::optional<Pane> pane) = 0;
    // The series one slot can be given: the grid workspace's volumes and
    // reference series.
    virtual std::vector<std::shared_ptr<Volume>> volumes() const = 0;
    virtual std::vector<ReferenceSeries> references() const = 0;

Q_SIGNALS:
    // The grid, a row or the series lists changed: the views read again.
    void changed();
};
