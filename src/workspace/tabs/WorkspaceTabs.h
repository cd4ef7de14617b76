#pragma once

// The tabs a workspace opens beside its grid and the copies export draws
// from: the oblique (3D MPR) tab, the export preview and the export opened
// over the oblique tab, with what makes a workspace one of them (an oblique
// session, a batch preview with its plan and preferences, a frozen copy with
// its marks and corrected display).
//
// Part of a Workspace, reached by tabs(): the workspace owns it and announces
// its writes. It knows the rest of the workspace only through the workspace
// it is built with; its members are defined in this folder.

#include "base/Published.h"
#include "export/BatchPlan.h"
#include "export/BatchPreferences.h"
#include "measure/ImageMeasurement.h"
#include "pane/Pane.h"
#include "mar/MARDisplay.h"
#include "workspace/WorkspaceAspect.h"

#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class Workspace;
struct StationConfiguration;
struct Volume;

class WorkspaceTabs
{
public:
    // Part of `workspace`; writes announce themselves to the publisher, and
    // the export defaults come from the station.
    WorkspaceTabs(Workspace &workspace, PublishedOwner &publisher, const StationConfiguration &station);
    WorkspaceTabs(const WorkspaceTabs &) = delete;
    WorkspaceTabs &operator=(const WorkspaceTabs &) = delete;
    ~WorkspaceTabs();

private:
    Workspace &workspace_;
    PublishedOwner &publisher_;

public:
    // In a frozen export copy: the corrected display in force when it was made.
    std::shared_ptr<const MARDisplay> frozenMAR;
    bool isFrozenExport = false;
    std::shared_ptr<Volume> obliqueFusionCandidate;
    QPointer<Workspace> obliqueExportHost;
    Published<std::shared_ptr<Workspace>> obliqueTab{publisher_, WorkspaceAspect::grid};
    Published<bool> showingObliqueTab{publisher_, WorkspaceAspect::grid, false};
    bool isObliqueSession = false;
    Published<std::shared_ptr<Workspace>> exportTab{publisher_, WorkspaceAspect::grid};
    Published<bool> showingExport{publisher_, WorkspaceAspect::grid, false};
    std::shared_ptr<BatchPreferences> batchPreferences;
    bool isBatchPreview = false;
    std::optional<Pane> batchSourceRole;
    std::shared_ptr<BatchPlan> batchPlan = std::make_shared<BatchPlan>();
    // In a frozen export copy: the marks burned into exported frames.
    std::vector<ImageMeasurement> exportMarks;
    Published<std::shared_ptr<Workspace>> exportOverOblique{publisher_, WorkspaceAspect::grid};
    // --- Export and oblique tabs (Tabs.cpp) ----------------------------------

    // On the window's workspace: the export preview of the source's focused
    // pane, reused while it shows the same volumes for the same role. On an
    // oblique source it opens over that tab, or closes the export already
    // over it.
    void openExportTab(Workspace &source);
    // On the window's workspace: the three-plane oblique tab of the active
    // workspace's focused pane, reused while it shows the same volumes.
    void openObliqueSession();
    // Hides the export (it stays for reuse); the oblique tab shows instead
    // when asked for and while it exists.
    void closeExport(bool returningToOblique);
    void closeObliqueSession();
    // With thin CT display on: a CT of at most 1.5 mm nominal thickness from
    // the same acquisition, study and frame that covers the volume (corners
    // pulled 10 % towards its centre), else the volume itself.
    std::shared_ptr<Volume> thinSliceCT(const std::shared_ptr<Volume> &volume);
    // A mark drawn on the emission volume, or one that applies to either.
    static bool markBelongs(const ImageMeasurement &mark, const std::shared_ptr<Volume> &emission,
                            const std::shared_ptr<Volume> &anatomy);

    // --- Frozen export copies (FrozenExportCopy.cpp) -------------------------

    // An independent workspace that draws what this one shows now, with the
    // corrected image in force frozen (FrozenExportCopy.cpp).
    std::shared_ptr<Workspace> frozenExportCopy() const;

    // --- The tabs of the workspace tree (Tabs.cpp) ---------------------------

    // The tabs that exist, by their saved names: "mpr" (obliqueTab), "export"
    // (exportTab), "obliqueExport" (exportOverOblique).
    std::map<QString, std::shared_ptr<Workspace>> tabWorkspaces() const;

private:
    // The workspace this part belongs to; its operations reach the other
    // parts through it.
    Workspace &workspace() { return workspace_; }
    const Workspace &workspace() const { return workspace_; }
};
