#pragma once

// When each workstation command can run and when its button shows it in
// effect, as pure functions over a snapshot of the three workspaces the
// command column works with:
//   windowWorkspace  the window's primary workspace (study, tabs, browser,
//                    saved state)
//   shown            the workspace of the tab shown (tool, synchronisation,
//                    links)
//   active           the workspace that receives pane commands: the shown
//                    workspace's assigned slot with the focus, else the
//                    shown workspace itself
// The toolbar takes a fresh snapshot at every redraw and before every
// command, so nothing here can go stale.

#include "app/WorkCommand.h"
#include "base/Vec2.h"
#include "measure/DrawTool.h"
#include "pane/Pane.h"

struct CommandContext {
    // The active workspace and its focused pane.
    struct Active {
        Pane focusedPane = Pane::fused;
        bool hasPrimaryVolume = false; // anatomy, or else emission
        bool hasAnatomy = false;
        bool hasNuclear = false;
        bool showsReferenceSeries = false;
        int referenceFrameCount = 0; // of the reference series shown
        bool focusedPaneHasVolume = false;
        bool showsDetectorView = false; // a planar NM detector view
        bool focusedShowsProjection = false;
        bool focusedPlaying = false;
        Vec2 focusedFlip{1, 1}; // horizontal, vertical factor
        float focusedSlabThickness = 0; // mm; 0 without a slab
    };
    // The workspace of the tab shown.
    struct Shown {
        DrawTool tool = DrawTool::cursor;
        bool synchronized = true;
        bool hasLinkedPanes = false;
        bool hasScanOffset = false;
        bool referenceLines = true;
        bool isObliqueSession = false;
    };
    // The window's primary workspace.
    struct WindowWorkspace {
        bool loading = false;
        bool snapshotBusy = false;
        bool hasStudies = false;
        bool showsOrthogonalRows = false;
        bool showingExport = false;
        bool browserVisible = true;
    };

    Active active;
    Shown shown;
    WindowWorkspace windowWorkspace;
};

namespace CommandAvailability {

// The active workspace has an image that is not a reference series.
bool hasVolume(const CommandContext &context);
// The focused pane shows a volume (no reference series).
bool paneHasVolume(const CommandContext &context);
// A slab can be set on the focused pane: no reference series, no projection,
// and the pane's volume exists (the emission volume for "PET Only", the
// anatomy for "CT Only", the primary volume for the others).
bool slabAvailable(const CommandContext &context);

// Whether the command can run now; its button is disabled otherwise and the
// dispatch ignores it.
bool isEnabled(WorkCommand command, const CommandContext &context);
// Whether the command's button shows it in effect.
bool isSelected(WorkCommand command, const CommandContext &context);

} // namespace CommandAvailability
