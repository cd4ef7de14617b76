#pragma once

// The grid of a workspace and its rows: the layout, the preset and the order
// of the slots, the pane shown alone or enlarged, the workspace of each grid
// slot, the slot that receives commands and the enlarged one, the two scans
// of a comparison and how their head–foot axes are aligned, the slots marked
// and linked together, and the orthogonal layout.
//
// Part of a Workspace, reached by rows(): the workspace owns it and announces
// its writes. It knows the rest of the workspace only through the workspace
// it is built with; its members are defined in this folder.

#include "base/Published.h"
#include "browser/BrowserStudy.h"
#include "browser/ScanChoice.h"
#include "pane/GridLayout.h"
#include "pane/Pane.h"
#include "preferences/PaneGridPreset.h"
#include "workspace/WorkspaceAspect.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class Workspace;
struct PaneDrag;
struct Volume;

class GridRows
{
public:
    using PaneAction = std::function<void(Workspace &workspace, Pane pane)>;

    // 2 rows of 4 panes, no split column.
    static constexpr PaneGridPreset defaultComparisonPreset{2, 4, false};
    // 0 … n − 1, n the largest pane count of the offered grid presets (4
    // when none are offered); computed once.
    static const std::vector<int> &defaultPaneOrder();
    // The choice of a study that shows what the reference acquisition shows:
    // of the study's choices whose series all belong to the reference, the
    // one with the reference's acquisition id, else the only one; none when
    // that is ambiguous or nothing fits.
    static std::optional<ScanChoice> matchingScanChoice(const QString &study, const BrowserAcquisition &reference,
                                                        const std::vector<ScanChoice> &choices);

    // Part of `workspace`; writes announce themselves to the publisher.
    GridRows(Workspace &workspace, PublishedOwner &publisher);
    GridRows(const GridRows &) = delete;
    GridRows &operator=(const GridRows &) = delete;
    ~GridRows();

private:
    Workspace &workspace_;
    PublishedOwner &publisher_;

public:
    Published<GridLayout> gridLayout{publisher_, WorkspaceAspect::grid, GridLayout::clinical};
    Published<PaneGridPreset> preset{publisher_, WorkspaceAspect::grid, PaneGridPreset::quad()};
    // Slot by slot, the position of the pane it shows.
    Published<std::vector<int>> paneOrder{publisher_, WorkspaceAspect::grid, defaultPaneOrder()};
    // One pane shown alone, and the enlarged one.
    Published<std::optional<Pane>> singlePane{publisher_, WorkspaceAspect::grid};
    Published<std::optional<Pane>> maximizedPane{publisher_, WorkspaceAspect::grid};
    // The row workspaces by grid slot; slot order is the table's order.
    Published<std::map<int, std::shared_ptr<Workspace>>> assignedPanes{publisher_, WorkspaceAspect::grid};
    Published<std::optional<int>> activeAssignment{publisher_, WorkspaceAspect::grid};
    Published<std::optional<int>> maximizedAssignment{publisher_, WorkspaceAspect::grid};
    Published<bool> comparing{publisher_, WorkspaceAspect::grid, false};
    Published<QStringList> rowSources{publisher_, WorkspaceAspect::grid, QStringList{QString(), QString()}};
    Published<std::optional<float>> scanOffset{publisher_, WorkspaceAspect::view}; // mm
    Published<std::set<int>> markedPanes{publisher_, WorkspaceAspect::grid};
    Published<std::set<int>> linkedSelection{publisher_, WorkspaceAspect::grid};
    float scanScale = 1;
    Published<QString> scanAlignment{publisher_, WorkspaceAspect::session};
    Published<bool> orthogonalRows{publisher_, WorkspaceAspect::grid, false};

    // Leaves comparison: the rows of a comparison end, and so do the scan
    // link, the marks and the links of the slots.
    void endComparison();

    // --- Slot workspaces and comparison rows (SlotWorkspaces.cpp) ------------

    std::vector<ScanChoice> scanChoices() const;
    std::int64_t panesPerRow() const;
    bool hasComparisonScans() const;
    // A workspace for a grid slot that shares this one's notes, stored in
    // assignedPanes; it holds this workspace only weakly.
    std::shared_ptr<Workspace> makeAssignedPane(int slot, const std::shared_ptr<Volume> &volume);
    // Fills row 0 (current) or 1 (prior) of a comparison with a scan.
    void loadComparisonRow(const std::optional<ScanChoice> &choice, int row);

    // --- Comparison (Comparison.cpp) -----------------------------------------

    // Enters comparison with a grid of an even pane count from 2 to the slot
    // count (other presets change nothing). The first given choice is the
    // current scan and the second the prior one; missing ones are picked
    // newest first, keeping the rows already compared, within the given
    // studies or, without them, within the current scan's patient.
    void startComparison(const PaneGridPreset &grid, const QStringList &studies,
                         const std::vector<ScanChoice> &choices);

    // --- Scan alignment (ScanAlignment.cpp) ----------------------------------

    // Maps the head–foot axis of the current row onto the prior row (matched
    // crosshairs, a shared frame of reference, or the two scans' z ranges),
    // then pushes the focused view of source (this workspace stands for the
    // current row) so that the other row follows. Nothing unless two scans
    // are compared.
    void alignScans(Workspace &source, bool atLandmarks);
    // Aligns the rows from the active workspace, or unlinks them when they
    // are linked; unlinking keeps the last mapping's scale and label.
    void linkComparisonScans(bool atLandmarks);

    // --- Grid slots, maximising and orthogonal rows (GridArrangement.cpp) ----

    bool canRearrangePanes() const;
    bool canDropPane(const PaneDrag &drag, std::int64_t slot) const;
    // Swaps the dragged slot with the target slot in paneOrder.
    bool dropPane(const PaneDrag &drag, std::int64_t slot);
    void toggleMaximized(Pane pane);
    // Shows one pane alone, in its default plane.
    void showSinglePane(Pane pane);
    // The orthogonal command, on the window's workspace: two rows of three
    // slots, fused (or emission) above and anatomy below, one plane a column.
    void showOrthogonalViews(Workspace &source);
    bool showsOrthogonalRows() const;

    // --- Linked slots (PaneLinks.cpp) ----------------------------------------

    // The grid slot showing a pane: a row's key in its owner's assignedPanes,
    // else the pane's position in layoutPanes.
    std::optional<int> slot(Pane pane) const;
    // Runs an action for every slot linked to a slot, over this workspace's
    // grid; call it on the owner.
    void propagateToLinkedPanes(int fromSlot, const PaneAction &action);

    // --- Grid arrangement and presets (GridPresets.cpp) ----------------------

    void arrange(GridLayout layout);
    void applyPreset(const PaneGridPreset &chosen);
    void resyncLinkedViews();

    // --- Marked and linked slots (PaneLinks.cpp) -----------------------------

    // Marks or unmarks the pane's slot on the owner; not while synchronized.
    void toggleMark(Pane pane);
    // Empties the owner's links and marks.
    void unlinkPanes();
    // Links the marked slots among the shown ones (two at least) and pushes
    // the focused pane's view to the others when it is linked.
    void linkMarkedPanes();

    // --- Slots shown (GridArrangement.cpp) -----------------------------------

    // The panes of this workspace's own grid, in slot order.
    std::vector<Pane> layoutPanes() const;
    std::vector<int> shownPaneOrder() const;
    std::vector<int> visibleSlots() const;
    std::optional<Pane> enlargedPane() const;

private:
    // Free frames of the active planar series into the empty shown slots
    // (GridPresets.cpp).
    void fillPlanarFrames();

    // The workspace this part belongs to; its operations reach the other
    // parts through it.
    Workspace &workspace() { return workspace_; }
    const Workspace &workspace() const { return workspace_; }
};
