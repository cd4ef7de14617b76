#pragma once

// The rules of the Sync popover: linking the panes the user marked, and
// linking the current and prior scans of a comparison, either at patient Z
// or at landmarks the user selected. What it shows follows the shown
// workspace, which the view passes in as a `Links` snapshot at every redraw.

#include <QString>

namespace LinkMenuState {

// The shown workspace's links as the menu reads them.
struct Links {
    bool synchronized = true;
    int markedPanes = 0;
    bool hasLinkedSelection = false; // panes linked by an earlier "Sync Windows"
    bool hasScanOffset = false;      // the comparison scans are linked
    bool hasComparisonScans = false;
};

// What the menu offers for that state.
struct Menu {
    // "Sync Windows": off while synchronised or with fewer than two panes marked.
    bool syncWindowsEnabled = false;
    // "Unlink Windows", only while panes are linked.
    bool showsUnlinkWindows = false;
    // "Sync Current & Prior Scans", or "Unlink Current & Prior Scans" while linked.
    QString scanButtonTitle;
    bool scanButtonEnabled = false;
    // "Link at selected landmarks", only while the scans are not linked.
    bool showsLandmarks = false;
    bool landmarksEnabled = false;
};

inline constexpr const char *panesCaption = "Turn off Synchronize and Command-click panes to select them.";
inline constexpr const char *syncWindowsTitle = "Sync Windows";
inline constexpr const char *unlinkWindowsTitle = "Unlink Windows";
inline constexpr const char *scansCaption =
    "Link by patient Z in a shared frame, or by relative scan coverage across different frames.";
inline constexpr const char *syncScansTitle = "Sync Current & Prior Scans";
inline constexpr const char *unlinkScansTitle = "Unlink Current & Prior Scans";
inline constexpr const char *landmarksTitle = "Link at selected landmarks";

Menu menu(const Links &links);

} // namespace LinkMenuState
