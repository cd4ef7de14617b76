#pragma once

// What the pane grid shows, as a pure function of the grid state of a
// workspace: which slots are visible in which preset, and per cell its pane,
// its number, what it hosts and which decorations lie over it.

#include "browser/PaneDrag.h"
#include "pane/Pane.h"
#include "preferences/PaneGridPreset.h"

#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <vector>

// The grid state of a workspace that the grid reads.
struct GridState {
    PaneGridPreset preset = PaneGridPreset::quad();
    std::vector<int> paneOrder;
    std::vector<Pane> layoutPanes;
    // The maximised pane, else the single pane.
    std::optional<Pane> enlargedPane;
    std::optional<int> maximizedAssignment;
    std::optional<int> activeAssignment;
    // The assigned slots, each with whether its workspace shows anything (a
    // volume or a reference series).
    std::map<int, bool> assignedSlots;
    bool isObliqueSession = false;
    bool comparing = false;
    std::set<int> markedPanes;
    std::set<int> linkedSelection;
    QUuid browserSession;

    // The first paneCount entries of paneOrder.
    std::vector<int> shownPaneOrder() const;
    // Panes may be swapped: no oblique session, more than one pane, nothing
    // enlarged or maximised.
    bool canRearrangePanes() const;
    // Panes in one comparison row: half the preset's panes, never 0.
    int panesPerRow() const;
    // Whether a dragged pane may be dropped on a slot: rearranging is offered,
    // the drag comes from this grid, from another slot, and both are shown.
    bool canDropPane(const PaneDrag &drag, int slot) const;
};

struct GridCell {
    // What the cell hosts.
    enum class Content { pane, assigned, empty };

    int slot = 0;
    std::optional<Pane> pane;
    int number = 1; // shown to the user, from 1
    Content content = Content::empty;
    // The pane view of the cell takes commands (no assigned slot is active).
    bool selectedSlot = true;
    // The comparison row whose badge the cell content shows.
    std::optional<int> badgeRow;
    // An empty comparison row: its badge is drawn over the cell.
    bool emptyRowBadge = false;
    bool dashedBorder = false;
    bool swapHandle = false;
    // In an oblique session a cell with a pane takes only oblique fusions and
    // carries no decorations.
    bool obliqueTarget = false;

    bool operator==(const GridCell &) const = default;
};

struct GridCells {
    std::vector<int> slots;
    PaneGridPreset preset;
    std::vector<GridCell> cells; // in slot list order

    static GridCells of(const GridState &state, bool textVisible);
};
