#pragma once

// What the command column does with a command: the snapshot of the window's
// workspaces that decides availability, and the dispatch of a command to the
// workspace operations. A column holds one dispatch over
//   windowWorkspace  the window's primary workspace
//   shown            the workspace of the tab shown
// and reads `active` (the shown workspace's active workspace) afresh for
// every command.
//
// Some commands reach modules that bring their own operations (the export of
// images, the comparison of studies, saved workspaces). Each such operation is
// one field of `Operations`; the column passes the ones the program has. A
// command whose operation is missing stays unavailable, so a button never
// looks as if it did something it cannot do.

#include "app/CommandAvailability.h"
#include "app/CommandToolbarState.h"
#include "pane/GridLayout.h"
#include "pane/SlabEdit.h"
#include "preferences/PaneGridPreset.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PlanarExportWindow;
class StudyDatabase;
class ViewportCapture;
class Workspace;

// The availability snapshot of the three workspaces; active is the shown
// workspace's active workspace.
CommandContext commandContext(Workspace &windowWorkspace, Workspace &shown);

// The slab of a workspace's pane as the slab editor reads and writes it; a
// workspace that is gone reads a single plane and takes no writes.
SlabEdit::Read slabReader(Workspace &workspace, Pane pane);
SlabEdit::Write slabWriter(Workspace &workspace, Pane pane);

class CommandDispatch
{
public:
    // How an asynchronous operation ends: its error message, or none on
    // success. It may be called later, on the main thread, or never.
    using Completion = std::function<void(const std::optional<QString> &error)>;

    struct Operations {
        // Opens the oblique (3D MPR) tab of the window's workspace.
        std::function<void(Workspace &windowWorkspace)> openObliqueSession;
        // Opens the export tab of the window's workspace with `source` as its
        // source.
        std::function<void(Workspace &windowWorkspace, Workspace &source)> openExportTab;
        // Exports the planar detector view of `active`; fromSave: started by Save.
        std::function<void(Workspace &windowWorkspace, Workspace &active, bool fromSave, Completion done)> exportPlanarView;
        // A save panel, then the PNG of the active workspace's focused pane.
        std::function<void(Workspace &active, Completion done)> saveImage;
        // The key image of `target`; it reports its own outcome in the
        // window workspace's snapshot message.
        std::function<void(Workspace &windowWorkspace, Workspace &target)> captureKeyImage;
        // Saves the window's workspace at once: the error message, or none.
        // An empty message: refused, and the alert is already up.
        std::function<std::optional<QString>(Workspace &windowWorkspace)> saveWorkspace;
        // Restores the window's saved workspace; a missing file is an error.
        std::function<void(Workspace &windowWorkspace, Completion done)> restoreWorkspace;
        // A comparison of a prior and the current study in the preset.
        std::function<void(Workspace &windowWorkspace, const PaneGridPreset &preset)> startComparison;
        // Links (or unlinks) the comparison rows' scans.
        std::function<void(Workspace &shown, bool atLandmarks)> linkComparisonScans;
    };

    // The operations this program provides today; those of modules not yet
    // present stay empty, and their commands unavailable. Restoring a saved
    // workspace needs the catalogue the window opened its studies from; key
    // images need it and the window's capture of panes; the planar export
    // needs that capture and the window's export dialogs. The PNG save of a
    // pane renders on the GPU: the window supplies it.
    static Operations standardOperations(StudyDatabase *database = nullptr,
                                         std::shared_ptr<ViewportCapture> capture = nullptr,
                                         std::shared_ptr<PlanarExportWindow> planar = nullptr);

    CommandDispatch(Workspace &windowWorkspace, Workspace &shown, CommandToolbarState &state,
                    Operations operations = standardOperations());
    ~CommandDispatch();

    Workspace *windowWorkspace() const;
    Workspace *shown() const;
    // The shown workspace's active workspace (its active assigned slot, else
    // the shown workspace); null once the shown workspace is gone.
    Workspace *active() const;

    CommandContext context() const;
    // Availability, with the commands whose module is missing unavailable.
    bool isEnabled(WorkCommand command) const;
    bool isSelected(WorkCommand command) const;
    // Whether the command's operation exists in this program.
    bool isProvided(WorkCommand command) const;

    // Runs the command as its button does: nothing when unavailable; the tool
    // commands change the shown workspace's tool; Layout, Sync and Slab
    // Thickness open their popover (the state's popup); the others act on the
    // workspaces. Gives whether anything was done.
    bool perform(WorkCommand command);
    // A shortcut from the bus: decided by the state, then performed.
    ShortcutOutcome receiveShortcut(const Workspace *posted, const QString &text);

    // The popover actions (they close both popovers).
    void applyPreset(const PaneGridPreset &preset);
    void arrange(GridLayout layout);
    void startComparison(const PaneGridPreset &preset);
    bool canStartComparison() const { return bool(operations_.startComparison); }
    void linkMarkedPanes();
    void unlinkPanes();
    void linkComparisonScans(bool atLandmarks);
    bool canLinkComparisonScans() const { return bool(operations_.linkComparisonScans); }
    // A tool row was chosen: the shown workspace's tool, the button's popover
    // closes.
    void chooseTool(DrawTool tool);
    // The layout picker's dismissal: back to the main layout (the export tab
    // hidden, the oblique tab not shown again), both popovers closed.
    void dismissLayoutPicker();

    // Called when a failure is stored in the state, so the column shows it.
    std::function<void()> failureReported;

private:
    // One function per command that is neither a tool nor a popover.
    void fit();
    void sync();
    void lines();
    void flip(bool horizontal);
    void reset();
    void cine();
    void orthogonal();
    void oblique();
    void mip();
    void importStudy(bool asComparison);
    void browser();
    void save();
    void batchExport();
    void snapshot();
    void saveWorkspace();
    void restoreWorkspace();

    void closeExport();
    Completion failureCompletion(std::function<void()> onSuccess = {});
    void reportFailure(const QString &message);

    QPointer<Workspace> windowWorkspace_;
    QPointer<Workspace> shown_;
    CommandToolbarState &state_;
    Operations operations_;
    // Completions of asynchronous operations check it: a column that is gone
    // takes no outcome.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
