#pragma once

// The observable viewing state of one open study in one window, and of each
// secondary view the window derives from it: the rows of a comparison or of
// the orthogonal layout, the oblique (3D MPR) tab, the export preview and the
// frozen copies export draws from. Views read it and call its operations;
// none of them owns it.
//
// The workspaces of a window form a tree: parents hold children strongly
// (assignedPanes, obliqueTab, exportTab, exportOverOblique), children point
// back weakly (primaryOwner, annotationOwner, obliqueExportHost). Window-wide
// state (the shared cursor, link marks, scan alignment, the pane grid) lives on
// the owner: a workspace's primaryOwner when it has one, else itself.
//
// Published properties announce every write through willChange() before the
// value is stored, also when it is unchanged (operations that must not cause a
// redraw compare first), and then one of the grouped signals below, by what a
// view redraws. Writes that do more than store run their effect from the
// property's hook, so `x.set(v)` is the whole write wherever it is made.
//
// Main thread only; never subclassed.

#include "base/Published.h"
#include "base/Quaternion.h"
#include "base/Subscription.h"
#include "base/Vec2.h"
#include "base/Vec3.h"
#include "browser/BrowserStudy.h"
#include "browser/FusionDropReview.h"
#include "export/BatchPlan.h"
#include "export/BatchPreferences.h"
#include "measure/DrawTool.h"
#include "measure/ImageMeasurement.h"
#include "measure/MeasurementDrag.h"
#include "measure/MeasurementHit.h"
#include "measure/Measurements.h"
#include "measure/PatientNotes.h"
#include "measure/Region.h"
#include "measure/ValueLabel.h"
#include "pane/Camera.h"
#include "pane/GridLayout.h"
#include "pane/Pane.h"
#include "pane/PaneIntensity.h"
#include "pane/PanePalettes.h"
#include "pane/PatientCursor.h"
#include "pane/ReferenceLimb.h"
#include "pane/SlabSettings.h"
#include "platform/RegionPasteboard.h"
#include "preferences/PaneGridPreset.h"
#include "mar/MARDisplay.h"
#include "volume/ReferenceSeries.h"
#include "volume/TracerAdministration.h"
#include "workspace/SavedWorkspace.h"
#include "workspace/StatisticsScheduler.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

class FolderChooser;
class PlanarExportWindow;
class SaveChooser;
class ViewportCapture;
class StudyDatabase;
struct PaneDrag;
struct StudyRecord;
struct SavedAnnotation;
struct StationConfiguration;
struct StudyImport;
struct Volume;

// Per-pane tables hold only panes that differ from the default.
using PaneWindows = std::map<Pane, PaneIntensity>;

class Workspace final : public QObject, private PublishedOwner
{
    Q_OBJECT

public:
    // What a view redraws after a write; each has its signal below.
    enum class Aspect { image, view, grid, overlay, session };

    // The statistics of a mark on a planar view, with the identity they were
    // computed for.
    struct PlanarReading {
        QUuid id;
        Region region;
        Measurements measurements;
    };

    // A running statistics computation of one mark; requesting a stop cancels
    // it. Dropping the handle does not.
    struct StatisticsTask {
        std::stop_source stop;
    };

    using PaneAction = std::function<void(Workspace &workspace, Pane pane)>;

    // Every property at its initial value; reads the station preferences once
    // (fusion weight, standard palette, export defaults).
    Workspace();
    ~Workspace() override;

    // --- Properties, in declaration order --------------------------------------

    Published<std::vector<std::shared_ptr<Volume>>> volumes{*this, Aspect::image}; // 1
    // Every write runs anatomyChanged with the previous volume.
    Published<std::shared_ptr<Volume>> anatomy{*this, Aspect::image}; // 2
    // 3 marImageChanged: a signal, below.
    // The subscription to the anatomy's corrected image; ends when dropped.
    std::optional<Subscription> marSubscription; // 4
    // In a frozen export copy: the corrected display in force when it was made.
    std::shared_ptr<const MARDisplay> frozenMAR; // 5
    bool isFrozenExport = false; // 6
    Published<std::shared_ptr<Volume>> nuclear{*this, Aspect::image}; // 7
    Published<Vec3> sliceLocation{*this, Aspect::view}; // 8
    // windowsWillChange carries the new table before it is stored.
    Published<PaneWindows> windows{*this, Aspect::image}; // 9
    Pane lastAnatomyPane = Pane::anatomy;   // 10
    Pane lastEmissionPane = Pane::emission; // 11
    Published<WindowTarget> fusedWindowTarget{*this, Aspect::image, WindowTarget::anatomy}; // 12
    // Every write also reaches the partner workspace, one hop.
    Published<float> alpha; // 13
    Published<float> threshold{*this, Aspect::overlay, 2.5f}; // 14
    Published<float> yaw{*this, Aspect::view, 0.0f};  // 15, degrees
    Published<float> tilt{*this, Aspect::view, 0.0f}; // 16, degrees
    Published<Quaternion> dragRotation{*this, Aspect::view}; // 17, identity at first
    // In an export preview every write is also assigned to the batch plan.
    Published<std::map<Pane, Vec2>> paneFlips{*this, Aspect::view}; // 18
    Published<std::map<Pane, float>> paneRoll{*this, Aspect::view}; // 19, radians
    Published<QString> pairingNotice{*this, Aspect::session}; // 20
    Published<float> angle{*this, Aspect::view, 0.0f}; // 21, degrees
    Published<bool> rotating{*this, Aspect::view, true}; // 22
    Published<std::map<Pane, bool>> projectionOverrides{*this, Aspect::view}; // 23
    Published<std::map<Pane, float>> projectionAngles{*this, Aspect::view};   // 24
    Published<std::map<Pane, bool>> projectionPlaying{*this, Aspect::view};   // 25
    Published<std::set<Pane>> clearedFusion{*this, Aspect::image}; // 26
    std::map<Pane, float> savedBalances;                           // 27
    Published<std::set<Pane>> addedFusion{*this, Aspect::image};   // 28
    std::shared_ptr<Volume> obliqueFusionCandidate; // 29
    QPointer<Workspace> obliqueExportHost;          // 30
    // palettesWillChange carries the new value before it is stored.
    Published<PanePalettes> palettes; // 31
    std::int64_t toolCancellation = 0; // 32
    Published<DrawTool> tool{*this, Aspect::overlay, DrawTool::cursor}; // 33
    Published<bool> oblique{*this, Aspect::overlay, true}; // 34
    Published<bool> viewportTextVisible{*this, Aspect::overlay, true}; // 35
    // Every write is copied into the rows, which pass it on to theirs.
    Published<bool> referenceLines{*this, Aspect::overlay, true}; // 36
    Published<bool> synchronized{*this, Aspect::view, true}; // 37
    Published<std::map<Pane, Vec3>> paneLocations{*this, Aspect::view}; // 38
    Published<std::map<Pane, float>> zoom{*this, Aspect::view}; // 39
    Published<std::map<Pane, Vec2>> pan{*this, Aspect::view};   // 40
    Published<Pane> clinicalPlane{*this, Aspect::view, Pane::axial}; // 41
    Published<std::map<Pane, Quaternion>> unlinkedRotationOffsets{*this, Aspect::view}; // 42
    Published<std::map<Pane, Pane>> mprPlanes{*this, Aspect::view}; // 43
    Published<GridLayout> gridLayout{*this, Aspect::grid, GridLayout::clinical}; // 44
    // A write is focus(): it also clears activeAssignment and runs didFocus.
    Published<Pane> focusedPane{*this, Aspect::grid, Pane::fused}; // 45
    Published<PaneGridPreset> preset{*this, Aspect::grid, PaneGridPreset::quad()}; // 46
    Published<std::vector<int>> paneOrder{*this, Aspect::grid, defaultPaneOrder()}; // 47
    // The row workspaces by grid slot; slot order is the table's order.
    Published<std::map<int, std::shared_ptr<Workspace>>> assignedPanes{*this, Aspect::grid}; // 48
    Published<std::optional<int>> activeAssignment{*this, Aspect::grid};    // 49
    Published<std::optional<int>> maximizedAssignment{*this, Aspect::grid}; // 50
    // A write of another series (by id) resets referenceFrame to 0.
    Published<std::optional<ReferenceSeries>> referenceSeries{*this, Aspect::image}; // 51
    Published<int> referenceFrame{*this, Aspect::image, 0}; // 52
    QPointer<Workspace> primaryOwner;  // 53
    std::function<void()> didFocus;    // 54
    std::function<void()> maximizeSlot; // 55
    Published<std::shared_ptr<Workspace>> obliqueTab{*this, Aspect::grid}; // 56
    Published<bool> showingObliqueTab{*this, Aspect::grid, false}; // 57
    bool isObliqueSession = false; // 58
    Published<std::map<Pane, Quaternion>> planeRotations{*this, Aspect::view}; // 59
    Published<bool> comparing{*this, Aspect::grid, false}; // 60
    Published<QStringList> rowSources{*this, Aspect::grid, QStringList{QString(), QString()}}; // 61
    Published<std::optional<float>> scanOffset{*this, Aspect::view}; // 62, mm
    Published<std::set<int>> markedPanes{*this, Aspect::grid};     // 63
    Published<std::set<int>> linkedSelection{*this, Aspect::grid}; // 64
    Published<std::shared_ptr<Workspace>> exportTab{*this, Aspect::grid}; // 65
    Published<bool> showingExport{*this, Aspect::grid, false}; // 66
    std::shared_ptr<BatchPreferences> batchPreferences; // 67
    bool isBatchPreview = false; // 68
    std::optional<Pane> batchSourceRole; // 69
    std::shared_ptr<BatchPlan> batchPlan = std::make_shared<BatchPlan>(); // 70
    // In a frozen export copy: the marks burned into exported frames.
    std::vector<ImageMeasurement> exportMarks; // 71
    std::map<Pane, QSizeF> viewportSizes; // 72
    Published<std::shared_ptr<Workspace>> exportOverOblique{*this, Aspect::grid}; // 73
    float scanScale = 1; // 74
    Published<QString> scanAlignment{*this, Aspect::session}; // 75
    std::weak_ptr<Volume> linkedMARSource; // 76
    // The two link subscriptions of that pairing; emptying ends them.
    std::vector<Subscription> marLinks; // 77
    QUuid browserSession = QUuid::createUuid(); // 78
    Published<std::optional<FusionDropReview>> fusionDropReview{*this, Aspect::session}; // 79
    float planarScrollRemainder = 0; // 80
    std::optional<ReferenceSeries> planarSeries; // 81
    Published<std::optional<Pane>> singlePane{*this, Aspect::grid};    // 82
    Published<std::optional<Pane>> maximizedPane{*this, Aspect::grid}; // 83
    Published<bool> snapshotBusy{*this, Aspect::session, false}; // 84
    Published<std::optional<QString>> lastSnapshot{*this, Aspect::session}; // 85, file path
    Published<QString> snapshotMessage{*this, Aspect::session}; // 86
    Published<bool> browserVisible{*this, Aspect::session, true}; // 87
    Published<std::optional<Pane>> cinePane{*this, Aspect::view}; // 88
    Published<std::map<Pane, SlabSettings>> slabs{*this, Aspect::image}; // 89
    Published<std::optional<ImageMeasurement>> annotationDraft{*this, Aspect::overlay}; // 90
    float nativeWindowLimit = 30; // 91
    Published<bool> orthogonalRows{*this, Aspect::grid, false}; // 92
    Published<std::optional<PatientCursor>> sharedCursor{*this, Aspect::view}; // 93
    // Shared by the rows and the oblique session; export previews and frozen
    // copies have their own.
    std::shared_ptr<PatientNotes> patientNotes = std::make_shared<PatientNotes>(); // 94
    Published<std::map<Pane, std::set<QUuid>>> collapsedMIPCallouts{*this, Aspect::overlay}; // 95
    Published<std::map<Pane, std::map<QUuid, QPointF>>> mipCalloutAnchors{*this, Aspect::overlay}; // 96
    // The marks of the shown volumes, drawn in list order.
    Published<std::vector<ImageMeasurement>> measurements{*this, Aspect::overlay}; // 97
    std::map<QUuid, PlanarReading> planarReadings; // 98, by mark
    Published<std::optional<MeasurementDrag>> measurementDrag{*this, Aspect::overlay}; // 99
    Published<std::map<QUuid, ImageMeasurement>> groupPreviews{*this, Aspect::overlay}; // 100
    QPointer<Workspace> annotationOwner; // 101
    Published<std::vector<QUuid>> selectedIDs{*this, Aspect::overlay}; // 102, in selection order
    Published<std::optional<QUuid>> inspectedID{*this, Aspect::overlay}; // 103
    std::map<QString, std::int64_t> nameCounters; // 104
    std::int64_t nextMeasurementNumber = 1;       // 105
    std::map<QUuid, StatisticsTask> statisticsTasks; // 106
    Published<bool> loading{*this, Aspect::session, false}; // 107
    Published<QStringList> issues{*this, Aspect::session}; // 108
    Published<std::vector<ReferenceSeries>> references{*this, Aspect::session}; // 109
    Published<std::vector<BrowserStudy>> browserStudies{*this, Aspect::session}; // 110
    // Folder path → the study identifiers its import produced.
    std::map<QString, std::set<QString>> importedFolders; // 111
    Published<QString> folderName{*this, Aspect::session, QStringLiteral("No folder loaded")}; // 112
    Published<bool> details{*this, Aspect::session, false}; // 113
    std::function<void(const StudyImport &import, const QString &folder)> didImport; // 114
    Published<bool> databaseVisible{*this, Aspect::session, true}; // 115
    std::vector<ImageMeasurement> copiedRegions; // 116
    // The general pasteboard, taken from the installed one at creation.
    std::shared_ptr<RegionPasteboard> regionPasteboard = RegionPasteboard::installed(); // 117
    std::optional<std::int64_t> regionClipboardVersion; // 118

    // --- State and family (WorkspaceState.cpp) -----------------------------------

    // 0 … n − 1, n the largest pane count of the offered grid presets (4
    // when none are offered); computed once.
    static const std::vector<int> &defaultPaneOrder();
    // The panes of an oblique session, in slot order.
    static constexpr std::array<Pane, 3> obliquePanes{Pane::sagittal, Pane::axial, Pane::coronal};

    // primaryOwner while it exists, else this workspace.
    Workspace &owner();
    const Workspace &owner() const;
    // The workspace that receives commands: the row of activeAssignment when
    // there is one, else this workspace.
    Workspace &activeWorkspace();
    // This workspace, then its rows in slot order (not recursive).
    std::vector<Workspace *> allWorkspaces();
    // viewportTextVisible of primaryOwner while it exists, else this one's.
    bool primaryViewportTextVisible() const;

    // The change notification of the whole workspace, or of one aspect:
    // willChange(), then the aspect's signals.
    void announceChange();
    void announceChange(Aspect aspect);

    // --- Pane focus and shared pane queries (PaneFocus.cpp) ----------------------

    // The setter of focusedPane.
    void focus(Pane pane);
    // The didFocus action of a row made for a slot: tells the owner, while it
    // exists, that the row in that slot took the focus.
    static std::function<void()> focusReporter(Workspace &owner, int slot);
    // The panes of this workspace's own grid, in slot order.
    std::vector<Pane> layoutPanes() const;
    std::vector<int> shownPaneOrder() const;
    std::vector<int> visibleSlots() const;
    std::optional<Pane> enlargedPane() const;
    bool isPlaying(Pane pane) const;
    void setPlaying(bool play, Pane pane);
    bool showsDetectorView() const;
    bool showsProjection(Pane pane) const;
    // The plane a pane cuts, or mip for a projection.
    Pane plane(Pane pane) const;
    // Sets the owner's crosshair to a point on a volume; an unchanged cursor
    // announces nothing.
    void updateSharedCursor(const Volume &volume, Vec3 point);

    // --- Pane roles, fusion and palettes (PaneRoles.cpp) -------------------------

    // The kind of image a pane draws.
    Pane role(Pane pane) const;
    // The volume a pane shows.
    std::shared_ptr<Volume> volume(Pane pane) const;
    std::shared_ptr<Volume> primaryVolume() const;
    // axial for every pane in oblique contexts, else the pane itself.
    Pane fusionKey(Pane pane) const;
    // obliqueExportHost while it exists, else exportOverOblique; may be null.
    Workspace *fusionPartner() const;
    bool showsFusion(Pane pane) const;
    bool isFusionCleared(Pane pane) const;
    void clearFusion(Pane pane);
    void restoreFusion(Pane pane);
    // The weight renderers use: 1 with only an emission volume, 0 with only
    // an anatomy, else alpha.
    float effectiveAlpha() const;
    bool mipShowsEmissionOnly() const;
    Palette palette(Pane pane) const;
    Palette fusionPalette() const;
    // The standard (fusion) map; drops the fused pane's override.
    void setFusionPalette(Palette palette);
    // Focuses the pane and overrides its map.
    void setPalette(Palette palette, Pane pane);
    bool showsInverseEmission(Pane pane) const;

    // --- Metal-artifact display (MetalArtifacts.cpp) ------------------------------

    // Runs after every write of anatomy: a new CT anatomy is subscribed to
    // its corrected image, and the links of the previous one end.
    void anatomyChanged(const std::shared_ptr<Volume> &previous);
    // Two links that keep the metal-artifact reduction choices of two CT
    // volumes equal: a selection changed on either is made on the other
    // while it exists. Dropping them ends both.
    static std::vector<Subscription> mirrorMetalReduction(const std::shared_ptr<Volume> &first,
                                                          const std::shared_ptr<Volume> &second);
    // The corrected display in force: frozenMAR in a frozen copy, else the
    // current display of a CT anatomy.
    std::shared_ptr<const MARDisplay> marDisplay() const;
    // The anatomical volume the renderers draw: the corrected one when a
    // correction is in force.
    std::shared_ptr<Volume> renderedAnatomy() const;
    // The CT in HU the metal-artifact command applies to.
    std::shared_ptr<Volume> marCandidate() const;
    void toggleMetalReduction();
    // Keeps this workspace's CT anatomy choosing the same reduction as
    // `source` (a CT shown elsewhere, e.g. the pane a tab was made from),
    // both ways; none ends the link.
    void linkMetalReduction(const std::shared_ptr<Volume> &source);

    // --- Tracer corrections (TracerCorrection.cpp) --------------------------------

    // Corrects one value of the tracer administration of `volume` on every
    // volume of its study documented with the same administration, stores the
    // correction in the study's annotations and redraws the whole tree.
    // Throws ImportError with the message to show; nothing changes when the
    // text, unit or half-life is refused.
    void applyTracerAdministration(TracerField field, const QString &text, const QString &doseUnit,
                                   const std::shared_ptr<Volume> &volume);

    // --- The workspace tree (WorkspaceTree.cpp) -----------------------------------

    // The tabs that exist, by their saved names: "mpr" (obliqueTab), "export"
    // (exportTab), "obliqueExport" (exportOverOblique).
    std::map<QString, std::shared_ptr<Workspace>> tabWorkspaces() const;
    // This workspace, then the tree of each assigned pane and of each tab.
    std::vector<Workspace *> workspaceTree();

    // --- CT windows and emission ranges (Windows.cpp) ----------------------------

    PaneIntensity intensity(Pane pane) const;
    // Writes one pane, or all seven when allPanes, synchronized or an oblique
    // session; publishes windows once, and only when an entry changed.
    void setAnatomicalWindow(const std::optional<QString> &presetName, Pane pane, bool allPanes,
                             float width, float level);
    // Inverted or non-finite ranges are ignored.
    void setEmissionRange(ClosedRange range, Pane pane, bool allPanes);
    // The entry point of presets, window bars, keys and drags: non-finite
    // values are ignored, widths below 1 become 1; spreads to linked panes.
    void applyCTWindow(std::optional<Pane> pane, const std::optional<QString> &presetName,
                       float width, float level);
    // A CT window set in this workspace, applied to a linked pane elsewhere.
    void applyLinkedCTWindow(Workspace &target, Pane pane, const std::optional<QString> &presetName,
                             float width, float level);
    // Drags one edge of the CT window bar of an anatomy pane.
    void moveCTWindowEdge(bool upperEdge, Pane pane, double value);
    // The default range of a newly shown emission volume, its limit and MTV
    // threshold, and the standard palette of the preferences.
    void applyDefaultEmissionWindow(const Volume *emission);
    QString emissionDisplayUnit() const;
    float emissionWindowLimit() const;
    float focusedEmissionUpper() const;
    std::optional<WindowTarget> windowTarget(Pane pane) const;
    // The emission bar's fields; non-finite values are ignored.
    void setEmissionLower(double value, std::optional<Pane> pane = std::nullopt);
    void setEmissionUpper(double value, std::optional<Pane> pane = std::nullopt);
    // Drags on emission and MIP panes move the bounds independently ...
    void dragEmissionRange(ClosedRange atMouseDown, Pane pane, float dx, float dy);
    // ... on other panes width and centre, like a CT window.
    void dragFusedEmissionRange(ClosedRange atMouseDown, Pane pane, float dx, float dy);
    // An emission range set in this workspace, applied to a linked pane.
    void applyLinkedEmissionRange(Workspace &target, Pane pane, ClosedRange range);

    // --- Linked panes (LinkedPanes.cpp) -------------------------------------------

    // The grid slot showing a pane: a row's key in its owner's assignedPanes,
    // else the pane's position in layoutPanes.
    std::optional<int> slot(Pane pane) const;
    // Runs an action for every slot linked to a slot, over this workspace's
    // grid; call it on the owner.
    void propagateToLinkedPanes(int fromSlot, const PaneAction &action);
    // Writes a range for a pane (focusedPane when absent) and spreads it.
    void applyEmissionRange(ClosedRange range, std::optional<Pane> pane = std::nullopt);

    // --- Series drop, volume assignment and planar frames (SeriesDrop.cpp) --------

    // What dropping a series on a grid slot would do; asked while a drag hovers.
    SeriesDropMode seriesDropMode(const BrowserSeries &item, std::int64_t slot, std::optional<Pane> role) const;
    // The drop itself. A fusion onto an anatomy of another frame of reference
    // stores a review in fusionDropReview and waits for the user's choice.
    bool dropSeries(const BrowserSeries &item, std::int64_t slot, std::optional<Pane> role);
    // A placement without a drag (launcher, keys, slot picker): never asks.
    bool placeSeries(const BrowserSeries &item, std::int64_t slot, std::optional<Pane> role, bool userDrop = false);
    // The user's choice of anatomy for the pending review; a review that is no
    // longer pending changes nothing.
    bool confirmFusionReview(const FusionDropReview &review, const std::shared_ptr<Volume> &chosen);
    // Puts a series into the slot's workspace, alone or fused with what the
    // slot shows, keeping as much of the slot's view as still fits. True when
    // something was assigned (or the slot already showed it).
    bool assignVolume(const BrowserSeries &item, std::int64_t slot, std::optional<Pane> role, bool userDrop,
                      SeriesDropMode mode, const std::shared_ptr<Volume> &fuseWith);
    // After a comparison row's first slot changed: ends the scan link when
    // the rows no longer compare two scans, else aligns the rows again.
    void realignRowsAfterDrop(const std::shared_ptr<Volume> &previousLead, std::int64_t slot);
    // The emission volume a series dragged onto the oblique tab (or the export
    // opened over it) would fuse; called on the window's workspace.
    std::shared_ptr<Volume> obliqueFusionVolume(const BrowserSeries &item, const Workspace &tab) const;
    SeriesDropMode canDropObliqueFusion(const BrowserSeries &item, const Workspace &tab) const;
    bool dropObliqueFusion(const BrowserSeries &item, Workspace &tab, Pane pane);
    // Called on the oblique session or the export over it.
    bool applyObliqueFusion(const std::shared_ptr<Volume> &emission, Pane pane);
    void replaceEmission(const std::shared_ptr<Volume> &emission);
    // The fusion command: undoes a cleared fusion, clears a shown one, or adds
    // fusion to an anatomy pane. True when something changed.
    bool toggleFusion(Pane pane);
    // (frame number from 1, frame count) of a planar series shown as detector
    // images; nothing otherwise.
    std::optional<std::pair<std::int64_t, std::int64_t>> planarFramePosition() const;
    // Shows frame `index` (from 0) of the planar series; out of range, the
    // current frame or a frame without counts changes nothing.
    void showPlanarFrame(std::int64_t index);

    // --- Shared cursor and synchronised navigation (Navigation.cpp) --------------

    // Stores sliceLocation; while synchronized the cursor follows.
    void setSliceLocation(Vec3 point);
    // The cursor was set on another frame of reference than the pane's volume.
    bool cursorFromOtherFrame(Pane pane) const;
    // Captures the cursor and every location of the window; the action puts
    // back what differs and nothing else.
    std::function<void()> makeCursorUndo(Pane pane);
    // Moves the crosshair to a point of a pane and every shown pane with it.
    void propagateSliceLocation(Vec3 point, Pane pane);
    // The sync command: switches the window between synchronised and
    // independent panes, every pane ending on its reference pane's location.
    void syncPanes();
    // Sends a slice pane's location, plane, rotation, roll, pan and zoom to
    // its linked panes again (after a layout change).
    void broadcastPaneView(Pane pane);
    // The reset command: default orientation, zoom and pan in every workspace
    // of the window; cursor, locations and projection switches stay.
    void resetViews();
    void resetOrientation();
    void clearPanZoom();
    // In the oblique tab: the three planes pass through the shared cursor.
    void recenterObliquePanes();
    // The fit command: the shown panes lose their zoom and pan.
    void fitPanes();
    // Scrolls a pane by `step` slices (planar series: frames) along the unit
    // normal of its camera; stops at the first and last slice.
    void scrollSlices(Pane pane, float step, Vec3 normal, const std::shared_ptr<Volume> &volume = nullptr);

    // --- Grid slots, maximising, orthogonal rows and cine (GridAndCine.cpp) ------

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
    // One tick of the cine timer over the visible slots.
    void advancePlayback();
    // One cine step of a slice pane, wrapping from the last slice to the first.
    void advanceFrame(Pane pane);

    // --- Measurement list and selection (MeasurementList.cpp) --------------------

    // annotationOwner while it exists, else this workspace: it keeps the label
    // counters and the inspected mark of its sharing group.
    Workspace &measurementOwner();
    // Runs after every write of tool: a different tool ends the drag; the
    // rows always receive the tool and run theirs.
    void toolChanged(DrawTool previous);
    // Back to the crosshair here and in every row (rows first), cancelling
    // the gestures under way.
    void resetTool();
    // The Escape command, on the window's workspace: ends the drag of the
    // active workspace, or clears the group's selection and resets the tool.
    void cancelCurrentAction();
    void endMeasurementDrag();
    // Adds the annotation being typed with its text; nothing without one.
    void commitAnnotationDraft(const QString &text);
    // Stores a finished mark (a mark with a known id replaces it in place),
    // saves it, selects it unless keepingSelection and moves the panes to an
    // annotation's anchor.
    void addMeasurement(ImageMeasurement mark, bool keepingSelection);
    void selectMeasurement(std::optional<QUuid> id, bool extending, bool inspecting);
    void clearInspection();
    // The marks as drawn: previews and the mark being dragged in place.
    std::vector<ImageMeasurement> displayedMeasurements() const;
    // The marks shown on one pane: its own, then the shared marks of other
    // workspaces that apply to its volume, in the notes' order.
    std::vector<ImageMeasurement> visibleMeasurements(Pane pane, const PatientNotes *notes = nullptr);
    // A mark on a dynamic planar frame carries that frame's statistics,
    // computed once per frame and region.
    ImageMeasurement planarReading(const ImageMeasurement &mark, const std::shared_ptr<Volume> &volume);
    // Takes over a shared mark shown from another workspace.
    void adoptMeasurement(const ImageMeasurement &mark);
    // Run after every write of measurementDrag and groupPreviews: they drop the
    // live maxima of marks no longer moved.
    void measurementDragChanged(const std::optional<MeasurementDrag> &previous);
    void groupPreviewsChanged(const std::map<QUuid, ImageMeasurement> &previous);
    bool hasSelection();
    bool hasMeasurements();
    // Restarts the statistics of the displayed marks without a CT source.
    void thresholdChanged();
    // Starts a region mark's statistics: a live request (during a drag) while
    // the mark's task runs does nothing, any other cancels and replaces it.
    void refreshStatistics(const ImageMeasurement &mark, bool live);
    // The volume a mark belongs to; null when there is none.
    std::shared_ptr<Volume> sourceVolume(const ImageMeasurement &mark) const;
    // Moves a pane to a point of a mark that belongs to the pane's volume.
    void jumpToMeasurement(const ImageMeasurement &mark, Vec3 point, Pane pane);
    // Each slot in use (shown or visible) as its workspace and pane, when it
    // shows a volume and no reference series, in ascending slot order.
    void forEachVisiblePane(const PaneAction &action);
    // The pane whose zoom, pan and roll entries a pane uses.
    Pane viewKey(Pane pane) const;

    // --- Drawing and editing (MeasurementEditing.cpp) ---------------------------

    // The mark under a view point of a pane: upper marks first; a handle before
    // a label, an outline and an interior, then the nearer, then a mark of the
    // current tool. Labels count only when includesLabels.
    std::optional<MeasurementHit> hitTestMeasurement(QPointF at, Pane pane, const Camera &camera,
                                                     bool includesLabels);
    // A press: grabs the hit mark whatever the tool, or starts a new mark of
    // the current tool. allowsNew is false when the press grabs the crosshair.
    // True when the press became a measurement gesture.
    bool beginMeasurement(QPointF at, Pane pane, const Camera &camera, const std::optional<MeasurementHit> &hit,
                          bool allowsNew);
    // A press while a vertex tool collects points; finishing ends the mark.
    void placeVertex(Vec3 point, Pane pane, bool finishing);
    // The release: commits the mark (and its group), opens the text entry of
    // a new annotation, or drops a mark without extent.
    void finishMeasurement(Pane pane);
    // The native slice a mark in its current position lies on.
    std::optional<NativeSliceAnchor> sliceAnchor(const ImageMeasurement &mark) const;
    // Moves what the gesture holds to a patient point under the pointer
    // (MeasurementDragging.cpp).
    void updateMeasurementDrag(Pane pane, Vec3 point);
    // The copy of a mark being edited: the dragged mark, else its group
    // preview; none when neither is under way.
    std::optional<ImageMeasurement> liveVersion(const std::optional<QUuid> &id) const;
    // Sizes value labels for hit tests; installed once by the application
    // (the label font lives with the widgets). Without one labels have no box.
    static void setLabelMeasurer(TextMeasurer measurer);

    // --- Background statistics (MeasurementStatistics.cpp) ------------------------

    // The voxel walk of one task, off the main thread; a stopped job gives
    // the empty record.
    static Measurements computeStatistics(const StatisticsJob &job);

    // --- Planes, flips and projections (Planes.cpp) ------------------------------

    Vec2 flip(Pane pane) const;
    void toggleFlip(Pane pane, bool horizontal);
    // Switches the focused pane between slice and projection.
    void toggleProjection();
    float projectionAngle(Pane pane) const;
    void setProjectionAngle(Pane pane, float degrees);
    // dragRotation, then yaw about z, then tilt about x (tilt applied first).
    Quaternion obliqueRotation() const;
    // The plane button: the next of axial, sagittal, coronal, carried to the
    // linked panes, shown square to the patient axes.
    void cyclePlane(Pane pane);
    // A plane chosen in a pane of source, applied to a linked pane of target.
    static void assignPlane(Workspace &target, Pane targetPane, Workspace &source, Pane plane, Pane sourcePane);
    // A broadcast orientation, applied to a linked pane of target.
    static void adoptPlaneRotation(Quaternion rotation, float roll, Workspace &target, Pane targetPane);

    // --- Pane camera (PaneCamera.cpp) --------------------------------------------

    // The slice location a pane shows: the shared sliceLocation while
    // synchronized, else the pane's paneLocations entry when it has one.
    Vec3 sliceLocationFor(Pane pane) const;
    // The view frame of a pane for a view size in points. Derived afresh from
    // the workspace (and its primary) on every call; nothing is cached. Zoom 1
    // fits the framing volume's box with a 6 % margin.
    Camera camera(Pane pane, QSizeF size) const;
    // The arrow-key step: a reference series moves by frames (held at its
    // ends), else the focused slice pane moves by slices along its normal.
    // False when there is nothing to step or a measurement is being drawn.
    bool stepSlice(int step);

    // --- Marks, links and view setters (PaneLinks.cpp) -----------------------------

    // Marks or unmarks the pane's slot on the owner; not while synchronized.
    void toggleMark(Pane pane);
    // Empties the owner's links and marks.
    void unlinkPanes();
    // Links the marked slots among the shown ones (two at least) and pushes
    // the focused pane's view to the others when it is linked.
    void linkMarkedPanes();
    // The setters of a pane's view: each stores and then carries the change
    // to the panes linked to the pane's slot.
    void setPaneLocation(Vec3 location, Pane pane);
    void setZoom(float zoom, Pane pane);
    void setPan(Vec2 pan, Pane pane);
    // Where the pane draws the crosshair: the owner's shared cursor while
    // there is one outside a comparison, else the pane's slice location.
    Vec3 cursorLocation(Pane pane) const;

    // --- Plane rotation (PlaneRotation.cpp) ----------------------------------------

    // The orientation of a pane as a unit quaternion: a projection's angle
    // about the head–foot axis, the oblique tab's own plane rotation, or the
    // oblique rotation (with the pane's offset while not synchronized).
    Quaternion planeRotation(Pane pane) const;
    // planeRotations of the pane, else the oblique rotation.
    Quaternion obliquePlaneRotation(Pane pane) const;
    // One step of a rotation drag: the pane shall show the orientation `to`.
    void rotatePlane(Pane pane, Quaternion to);
    // Turns every plane of the table by one step, from the rotations given.
    void rotateObliquePlanes(const std::map<Pane, Quaternion> &rotations, Quaternion step);
    // The wheel on a projection: turns it about the head–foot axis.
    void rotateProjection(Pane pane, Vec2 scroll);

    // --- Reference lines, cursor snap and maximum search (ReferenceLines.cpp) -----

    // Empty while reference lines are off.
    std::vector<ReferenceLimb> intersectionLimbs(Pane pane, const Camera &camera) const;
    // The oblique tab's limbs carry grips while the tool zooms or pans.
    bool allowsLimbGrips() const;
    std::optional<ReferenceLimb> hitIntersectionLimb(QPointF point, Pane pane, const Camera &camera) const;
    // Moves the crosshair onto the pane's plane.
    void snapCursor(const Camera &camera, Pane pane);
    // A click into a pane: on a slice the crosshair moves to the point; on a
    // projection to the hottest voxel along the viewing ray through it.
    void locateMaximum(Vec3 point, Pane pane, const Camera &camera, bool fallBackToCursor);

    // --- Preference changes and export copies -----------------------------------

    // Carries a change of the station preferences into this workspace and
    // every workspace it holds (PreferenceChanges.cpp).
    void applyPreferenceChanges(const StationConfiguration &previous, const StationConfiguration &current);
    // An independent workspace that draws what this one shows now, with the
    // corrected image in force frozen (FrozenExportCopy.cpp).
    std::shared_ptr<Workspace> frozenExportCopy() const;

    // --- Opening a study (StudyLoading.cpp) --------------------------------------

    // Turns the result of one folder or catalogue import into browser
    // entries and, unless it adds a comparison study, a fresh view of it.
    // An import without any series leaves an open study as it is and only
    // adds its notices. Never fails: problems arrive and stay as notices in
    // issues.
    void applyImport(const StudyImport &import, const QString &folder, bool asComparison);

    // --- Study browser list (BrowserList.cpp) -------------------------------------

    void toggleStudyExpanded(const QString &study);
    void toggleAcquisitionExpanded(const QString &acquisition, const QString &study);
    // Series the program wrote itself, shown in their study's entry; a series
    // written again replaces its older copy.
    void mergeWrittenSeries(const StudyImport &written, const QString &study);

    // --- Pairing and loading volumes (VolumePairing.cpp) ---------------------------

    // The order candidates are offered in: more slices, then modality text,
    // then corrections of PET, then more voxels. A strict weak ordering.
    static bool ranksBefore(const Volume &a, const Volume &b);
    // Shows a volume with the current partner of the other kind.
    void fuseVolume(const std::shared_ptr<Volume> &volume);
    // An MR study: one slot per sequence kind (T1, T2, FLAIR, DWI).
    void chooseInitialLayout();
    // Chooses the anatomy and emission volume that belong together.
    void pairVolumes();
    // A pair whose ids differ from the shown ones resets what belonged to the
    // previous pair; the view (cursor, zoom, rotations) always resets.
    void loadVolumes(const std::shared_ptr<Volume> &anatomy, const std::shared_ptr<Volume> &nuclear, Vec3 cursor);

    // --- Marks of the shown volumes (MarkLoading.cpp) ------------------------------

    void resetMeasurements();
    // Adds the stored marks of the shown volumes; marks already shown
    // anywhere in the window are not added again.
    void reloadMeasurements(const std::optional<std::set<QUuid>> &selecting, const std::set<QUuid> &keeping);
    // The mark commands act on: the one being dragged, else the last selected.
    std::optional<ImageMeasurement> activeMeasurement();
    // Throws ImportError when the mark's files cannot be read or the mark
    // does not belong to the volume.
    void restoreAnnotation(const SavedAnnotation &saved, const std::shared_ptr<Volume> &volume);

    // --- Slot workspaces and comparison rows (SlotWorkspaces.cpp) ------------------

    // One acquisition of one browser study.
    struct ScanChoice {
        BrowserStudy study;
        BrowserAcquisition acquisition;

        // "<study id>|<acquisition id>"
        QString id() const;
        QString label() const;
    };

    std::vector<ScanChoice> scanChoices() const;
    std::int64_t panesPerRow() const;
    bool hasComparisonScans() const;
    void endComparison();
    // A workspace for a grid slot that shares this one's notes, stored in
    // assignedPanes; it holds this workspace only weakly.
    std::shared_ptr<Workspace> makeAssignedPane(int slot, const std::shared_ptr<Volume> &volume);
    void showSingleVolume(const std::shared_ptr<Volume> &volume);
    // Fills row 0 (current) or 1 (prior) of a comparison with a scan.
    void loadComparisonRow(const std::optional<ScanChoice> &choice, int row);
    // A frame past the end shows the first.
    void showReferenceSeries(const ReferenceSeries &series, int frame);

    // --- Grid arrangement and presets (GridPresets.cpp) ----------------------------

    void arrange(GridLayout layout);
    void applyPreset(const PaneGridPreset &chosen);
    void resyncLinkedViews();

    // --- Comparison (Comparison.cpp) ---

    // 2 rows of 4 panes, no split column.
    static constexpr PaneGridPreset defaultComparisonPreset{2, 4, false};
    // The choice of a study that shows what the reference acquisition shows:
    // of the study's choices whose series all belong to the reference, the
    // one with the reference's acquisition id, else the only one; none when
    // that is ambiguous or nothing fits.
    static std::optional<ScanChoice> matchingScanChoice(const QString &study, const BrowserAcquisition &reference,
                                                        const std::vector<ScanChoice> &choices);
    // Enters comparison with a grid of an even pane count from 2 to the slot
    // count (other presets change nothing). The first given choice is the
    // current scan and the second the prior one; missing ones are picked
    // newest first, keeping the rows already compared, within the given
    // studies or, without them, within the current scan's patient.
    void startComparison(const PaneGridPreset &grid, const QStringList &studies,
                         const std::vector<ScanChoice> &choices);

    // --- Scan alignment (ScanAlignment.cpp) ---

    // Maps the head–foot axis of the current row onto the prior row (matched
    // crosshairs, a shared frame of reference, or the two scans' z ranges),
    // then pushes the focused view of source (this workspace stands for the
    // current row) so that the other row follows. Nothing unless two scans
    // are compared.
    void alignScans(Workspace &source, bool atLandmarks);
    // Aligns the rows from the active workspace, or unlinks them when they
    // are linked; unlinking keeps the last mapping's scale and label.
    void linkComparisonScans(bool atLandmarks);

    // --- Export and oblique tabs (Tabs.cpp) ---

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

    // --- Region clipboard (RegionClipboard.cpp) ----------------------------------
    //
    // The clipboard lives on the annotation owner: a workspace and its rows
    // copy into and paste from one set of copies. The pasteboard only carries
    // the copied ids; any later write to it disables paste.

    // Copies the selected marks of the owner's workspaces (the owner first,
    // then its rows, each in list order). False with nothing changed when
    // nothing is selected or a selected mark has no source volume; false when
    // the pasteboard refuses the entry (it then stays cleared).
    bool copyRegions();
    bool canPasteRegions(Pane pane);
    // Adds the copies to the pane as new marks: in place on the shown slice
    // without a location, else with the first copy's anchor at the location.
    // Exactly the new marks are selected afterwards.
    bool pasteRegions(Pane pane, std::optional<Vec3> location = std::nullopt);
    // The volume of the pane's workspace a copy would be pasted onto.
    std::shared_ptr<Volume> pasteTarget(const ImageMeasurement &copy, Pane pane) const;
    // A copy placed in the pane (at the target point when given) as a new mark
    // with a new id, turned to face the pane.
    ImageMeasurement pastedRegion(const ImageMeasurement &copy, Pane pane, std::optional<Vec3> target) const;
    // The unit rotation taking direction `from` onto direction `to` along the
    // shortest arc; a half turn about an axis perpendicular to `from` when the
    // two are opposite.
    static Quaternion shortestArcRotation(Vec3 from, Vec3 to);

    // --- Selection and cards (MeasurementSelection.cpp) ---------------------------

    // Selects the marks the pane shows (and on a projection also the regions
    // drawn on its emission volume anywhere in the study), each in the
    // workspace whose list holds it.
    void selectAllMeasurements(Pane pane);
    // Selects a mark of this workspace or one of its rows and brings a pane
    // of the grid to it; no id clears the active workspace's selection.
    void revealMeasurement(std::optional<QUuid> id, bool extendingSelection);
    // A click on a mark's card: selects the mark and, unless extending,
    // collapses or expands the card on that pane.
    void toggleStatisticsCard(const QUuid &id, Pane pane, bool extending);
    // A card dragged to a point of a pane of the given size: its place is kept
    // as fractions of the pane, each within 0…1.
    void moveStatisticsCard(const QUuid &id, Pane pane, QPointF to, QSizeF within);
    // Keep a card's or a projection callout's place and collapsed state in
    // the study's annotation files.
    void storeStatisticsCard(const ImageMeasurement &mark, Pane pane);
    void storeMIPCallout(const QUuid &id, const std::shared_ptr<Volume> &volume, Pane pane);

    // --- Removing annotations (MeasurementRemoval.cpp) ----------------------------

    // Deletes the selected marks of every workspace sharing annotations, with
    // their files; drags in progress end first.
    void removeSelectedMeasurements();
    // Whether "Clear All" has anything to delete.
    bool hasAnnotationsToClear();
    // "Clear All": deletes the stored marks of every study of the window and
    // resets every mark of the window and its oblique tab.
    void clearAllAnnotations();
    // The in-memory part of "Clear All" for the sharing group.
    void resetAllMeasurements();

    // --- Opening a folder (FolderOpening.cpp) ------------------------------------

    // The panel that asks for a folder (or, with archives on, a file);
    // installed once by the application, none in a process without windows.
    static void setFolderChooser(std::shared_ptr<FolderChooser> chooser);
    // Nothing while a folder is loading or without a chooser.
    void chooseFolder(bool asComparison);
    // Imports the folder into the database, reads its files off the main
    // thread and applies the result; ignored while another folder loads. A
    // comparison folder read before only shows its studies again.
    void loadFolder(const QString &folder, bool asComparison);
    // The main-thread half of loadFolder: the import runs on the pool and
    // its result is applied here, unless this workspace is gone by then;
    // loading ends after the result is applied.
    void runFolderImport(const QString &folder, bool asComparison);
    // The off-thread part: never fails, failures become notices.
    static StudyImport importFolderInBackground(const QString &folder);


    // --- Saved workspaces (SavedWorkspace*.cpp) -----------------------------------

    using StackKey = savedworkspace::StackKey;
    using ViewState = savedworkspace::ViewState;
    using SavedPane = savedworkspace::SavedPane;
    using Session = savedworkspace::Session;
    using StackTable = std::map<StackKey, std::shared_ptr<Volume>>;
    using SeriesTable = std::map<QString, ReferenceSeries>;
    // A workspace of the rebuilt tree and the saved pane it took, in pre-order.
    using SavedPairs = std::vector<std::pair<Workspace *, const SavedPane *>>;
    // Loads a catalogued study off the main thread and hands the result to
    // done on the context's thread; nothing once the context is gone.
    using StudyLoader =
        std::function<void(const StudyRecord &record, QObject *context, std::function<void(StudyImport)> done)>;
    // Called once with nothing on success, else with the message to show.
    using RestoreDone = std::function<void(const std::optional<QString> &failure)>;

    // The name of a volume in a saved workspace.
    static StackKey stackKey(const Volume &volume);
    // The 47 display properties, copied as they are.
    ViewState currentViewState() const;
    // This workspace and, recursively, its assigned panes and tabs.
    SavedPane captureSavedPane();
    // On the window's workspace: files every mark of the pane tree (each once,
    // batch previews last), then writes the study's "Workspace.plist" whole.
    // Throws ImportError; marks written before a failure stay.
    void saveWorkspace();
    // On the window's workspace: brings back the study's saved workspace,
    // loading the comparison studies it needs one at a time. done receives
    // the outcome, synchronously when nothing has to be loaded. Nothing changes
    // before every saved stack and series has been found; nothing happens once
    // this workspace is gone. A restore started while another one is loading
    // ends the earlier one with the cancellation message.
    void restoreWorkspace(const StudyDatabase &database, bool silentWhenMissing, RestoreDone done);
    // Throws ImportError "A series used by this saved workspace is
    // unavailable." when the pane or one below it names a stack or series that
    // is not loaded, or a frame outside its series.
    static void validateSavedPane(const SavedPane &pane, const std::set<StackKey> &stacks,
                                  const SeriesTable &references);
    // Lays a saved pane onto a workspace, building its assigned panes and tabs
    // anew; appends every (workspace, pane) pair it touched in pre-order.
    static void applySavedPane(const SavedPane &pane, const StackTable &volumes, const SeriesTable &references,
                               const std::shared_ptr<BatchPreferences> &batchPreferences, SavedPairs &collected,
                               Workspace &workspace);
    // Assigns a saved display state field by field. A field whose saved
    // value the workspace cannot hold (row sources not two, a preset that is
    // not offered, a pane order that is not a permutation of the default, a
    // real that is not finite, a scan scale of 0) keeps its current value.
    void applyViewState(const ViewState &view);
    // How comparison studies are loaded during a restore; loadStudyInBackground
    // when empty.
    StudyLoader comparisonStudyLoader;

    // --- Key images (KeyImages.cpp) -------------------------------------------------

    // On the window's workspace, for the Snapshot command: stores what the
    // target's focused pane shows on screen as the next key image of its
    // study, lists it in the browser and announces it in snapshotMessage for
    // snapshotMessageLifetime. Ignored while snapshotBusy; a failure goes to
    // the database's error.
    void captureKeyImage(Workspace &target, StudyDatabase &database, ViewportCapture &capture);
    // "Save Copy…": the file copied whole to the path the user chooses, unless
    // that is the file itself; a failure goes to snapshotMessage.
    void saveCopy(const QString &source, SaveChooser &chooser);
    std::chrono::milliseconds snapshotMessageLifetime{10000};

    // --- Planar NM export (PlanarExport.cpp, PlanarCineExport.cpp) ----------------

    // How an export ends: its error message, or none when it was written or
    // cancelled. Called once, on the main thread.
    using ExportDone = std::function<void(const std::optional<QString> &failure)>;
    // "Save" (fromSave) and "Export" on a planar detector view: the format
    // alert (PNG without it for Save), the save panel, then the displayed
    // frame as the window shows it, written as DICOM, PNG or JPEG, or the
    // dynamic acquisition as a movie. A cine the focused pane plays is paused
    // meanwhile and plays again on every exit.
    void exportPlanarView(bool fromSave, PlanarExportWindow &window, ViewportCapture &capture, ExportDone done);
    // Every frame of the dynamic series rendered into a frozen copy at the
    // pane's size in points (each side floored to even, at least 2), with the
    // marks and their readings of each frame burned in when the station asks
    // for it, encoded into a movie beside `path` that replaces it only when
    // complete. Shows its progress; a cancel ends it quietly. The visible
    // workspace is never changed.
    void exportPlanarCine(const ReferenceSeries &series, const QString &path, QSizeF paneSize,
                          PlanarExportWindow &window, ExportDone done);

Q_SIGNALS:
    // Before every write of a published property, also of an equal value.
    void willChange();
    // The new table or palettes, before they are stored (GPU canvas).
    void windowsWillChange(const PaneWindows &next);
    void palettesWillChange(const PanePalettes &next);
    // The corrected image of the anatomy changed.
    void marImageChanged();

    // After a write, grouped by what a view redraws:
    // volumes, windows, palettes, fusion, slabs, reference series.
    void imageChanged();
    // locations, rotations, flips, zoom and pan, planes, projections, cine, cursor.
    void viewChanged();
    // layout, focus, slots and rows, tabs, comparison, enlargement.
    void gridChanged();
    // tool, texts, reference lines, marks, selection, callouts, threshold.
    void overlayChanged();
    // loading, notices, study lists, browser, snapshots, launcher.
    void sessionChanged();

private:
    explicit Workspace(const StationConfiguration &station);

    void publishing(int aspect) override;
    void published(int aspect) override;

    void installWriteEffects();
    void referenceLinesChanged();
    void referenceSeriesChanged(const std::optional<ReferenceSeries> &previous);
    void focusChanged();
    void alphaChanged();
    void paneFlipsChanged();
    void paneRollChanged();
    // Runs the action on the pane each slot shows: the slot's own workspace
    // and its focused pane, or this workspace's pane of the layout.
    using SlotAction = std::function<void(int slot, Workspace &shown, Pane pane)>;
    void forEachShownPane(const std::vector<int> &slots, const SlotAction &action);
    // Each of the slots (ascending) that the filter keeps, as the workspace
    // and pane it shows, skipping slots without a volume or with a reference
    // series.
    void forEachPaneAt(const std::set<int> &slots, const std::function<bool(int slot)> &keep,
                       const PaneAction &action);

    // Steps of opening a study (StudyLoading.cpp).
    void expandShownAcquisitions();
    // An import without any series: its own notices, else one saying so,
    // and the notice list opens.
    void showNothingFound(const StudyImport &import, const QStringList &handOffNotices, const QString &name);
    void layOutImport(const PaneGridPreset &chosen);
    // Free frames of the active planar series into the empty shown slots
    // (GridPresets.cpp).
    void fillPlanarFrames();
    // The volume half of assignVolume: the assignment rules and, unless the
    // slot already shows the result, the assignment proper.
    bool assignSeriesVolume(const QUuid &id, bool fusionOnly, std::int64_t slot, std::optional<Pane> role,
                            bool userDrop, SeriesDropMode mode, const std::shared_ptr<Volume> &fuseWith);
    // Carries a location set on a source pane to one linked pane (the
    // location step of setPaneLocation), across frames of reference and
    // comparison rows.
    static void applyLinkedLocation(Workspace &target, Pane targetPane, Workspace &source, Pane sourcePane,
                                    const Volume &sourceVolume, Vec3 point, bool comparing);

    // A point of a comparison row carried into the other row through the
    // volumes of the two rows' first slots and the scan alignment; called on
    // the owner. Nothing when a row or its volume is missing.
    std::optional<Vec3> mapBetweenRows(const Volume &sourceVolume, Vec3 point, std::int64_t sourceSlot,
                                       std::int64_t sourceLead, std::int64_t targetLead,
                                       const Volume &targetVolume) const;
    // One workspace's half of the sync command.
    void switchSynchronization(bool leaving);
    void scrollPlanarFrames(float step);
    // Where a scroll by `step` slices along a unit normal lands; nothing when
    // the normal does not reach the volume's index space.
    static std::optional<Vec3> scrolledLocation(const Volume &volume, Vec3 location, float step, Vec3 normal);
    // One cine tick of the pane a slot shows.
    void advanceSlot(Pane pane);
    // The slots a change can reach: the shown ones and the visible ones,
    // ascending and without repeats.
    std::set<int> slotsInUse() const;

    // Set while the partner writes its alpha here, so it is not sent back.
    bool receivingPartnerAlpha_ = false;
};
