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
// Most of the state and its operations sit in five parts, each with the fields
// that change together and the operations that edit them, in a folder of its
// own: marks() (MeasurementSession, marks/), views() (PaneViews: cameras and
// navigation, views/), tabs() (WorkspaceTabs: oblique and export tabs, frozen
// copies, tabs/), rows() (GridRows: the grid, slot rows, comparison, scan
// alignment, rows/) and studies() (StudyBrowserState: studies, folders, the
// browser list, studies/). The workspace owns them as members, built first
// and destroyed last, and announces their writes; each part reaches the
// others through the workspace it is built with. The workspace itself keeps
// the signals, the properties of the shown volumes and reference series,
// windows, fusion and palettes, slabs, focus and snapshots, and the
// operations that span parts. A part's header pulls in neither this header
// nor another part's (the layering test checks it).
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
#include "import/StudyLoader.h"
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
#include "workspace/rows/GridRows.h"
#include "workspace/marks/MeasurementSession.h"
#include "workspace/views/PaneViews.h"
#include "workspace/SavedWorkspace.h"
#include "workspace/marks/StatisticsScheduler.h"
#include "workspace/studies/StudyBrowserState.h"
#include "workspace/WorkspaceAspect.h"
#include "workspace/tabs/WorkspaceTabs.h"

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

class Workspace final : public QObject,
                        private PublishedOwner
{
    Q_OBJECT

    // The parts come first: they are built before the workspace's own
    // properties and outlive them.
    MeasurementSession marks_;
    PaneViews views_;
    WorkspaceTabs tabs_;
    GridRows rows_;
    StudyBrowserState studies_;

public:
    MeasurementSession &marks() { return marks_; }
    const MeasurementSession &marks() const { return marks_; }
    PaneViews &views() { return views_; }
    const PaneViews &views() const { return views_; }
    WorkspaceTabs &tabs() { return tabs_; }
    const WorkspaceTabs &tabs() const { return tabs_; }
    GridRows &rows() { return rows_; }
    const GridRows &rows() const { return rows_; }
    StudyBrowserState &studies() { return studies_; }
    const StudyBrowserState &studies() const { return studies_; }

    // What a view redraws after a write; each has its signal below.
    using Aspect = WorkspaceAspect;

    // Every property at its initial value; reads the station preferences once
    // (fusion weight, standard palette, export defaults).
    Workspace();
    ~Workspace() override;

    // --- Properties of the workspace itself; the components hold the rest ---------

    Published<std::vector<std::shared_ptr<Volume>>> volumes{*this, Aspect::image};
    // Every write runs anatomyChanged with the previous volume.
    Published<std::shared_ptr<Volume>> anatomy{*this, Aspect::image};
    // The subscription to the anatomy's corrected image; ends when dropped.
    std::optional<Subscription> marSubscription;
    Published<std::shared_ptr<Volume>> nuclear{*this, Aspect::image};
    // windowsWillChange carries the new table before it is stored.
    Published<PaneWindows> windows{*this, Aspect::image};
    Pane lastAnatomyPane = Pane::anatomy;
    Pane lastEmissionPane = Pane::emission;
    Published<WindowTarget> fusedWindowTarget{*this, Aspect::image, WindowTarget::anatomy};
    // Every write also reaches the partner workspace, one hop.
    Published<float> alpha;
    Published<std::set<Pane>> clearedFusion{*this, Aspect::image};
    std::map<Pane, float> savedBalances;
    Published<std::set<Pane>> addedFusion{*this, Aspect::image};
    // palettesWillChange carries the new value before it is stored.
    Published<PanePalettes> palettes;
    Published<bool> oblique{*this, Aspect::overlay, true};
    Published<bool> viewportTextVisible{*this, Aspect::overlay, true};
    // Every write is copied into the rows, which pass it on to theirs.
    Published<bool> referenceLines{*this, Aspect::overlay, true};
    // A write is focus(): it also clears activeAssignment and runs didFocus.
    Published<Pane> focusedPane{*this, Aspect::grid, Pane::fused};
    // A write of another series (by id) resets referenceFrame to 0.
    Published<std::optional<ReferenceSeries>> referenceSeries{*this, Aspect::image};
    Published<int> referenceFrame{*this, Aspect::image, 0};
    QPointer<Workspace> primaryOwner;
    std::function<void()> didFocus;
    std::function<void()> maximizeSlot;
    std::weak_ptr<Volume> linkedMARSource;
    // The two link subscriptions of that pairing; emptying ends them.
    std::vector<Subscription> marLinks;
    std::optional<ReferenceSeries> planarSeries;
    Published<bool> snapshotBusy{*this, Aspect::session, false};
    Published<std::optional<QString>> lastSnapshot{*this, Aspect::session}; // file path
    Published<QString> snapshotMessage{*this, Aspect::session};
    Published<std::map<Pane, SlabSettings>> slabs{*this, Aspect::image};
    float nativeWindowLimit = 30;

    // --- State and family (WorkspaceState.cpp) -----------------------------------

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
    bool showsDetectorView() const;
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
    // The key's fusion is no longer marked as cleared (a new pairing shows it).
    void forgetClearedFusion(Pane key);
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
    // The pane whose zoom, pan and roll entries a pane uses.
    Pane viewKey(Pane pane) const;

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

    // Writes a range for a pane (focusedPane when absent) and spreads it.
    void applyEmissionRange(ClosedRange range, std::optional<Pane> pane = std::nullopt);
    // Each slot in use (shown or visible) as its workspace and pane, when it
    // shows a volume and no reference series, in ascending slot order.
    void forEachVisiblePane(const GridRows::PaneAction &action);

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

    // --- One volume or series in the grid (ShownVolume.cpp) ------------------------

    void showSingleVolume(const std::shared_ptr<Volume> &volume);
    // A frame past the end shows the first.
    void showReferenceSeries(const ReferenceSeries &series, int frame);

    // --- Selection and cards (MeasurementSelection.cpp) ---------------------------

    // Moves a pane to a point of a mark that belongs to the pane's volume.
    void jumpToMeasurement(const ImageMeasurement &mark, Vec3 point, Pane pane);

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

    // --- Saved workspaces (SavedWorkspace*.cpp) -----------------------------------

    using StackKey = savedworkspace::StackKey;
    using ViewState = savedworkspace::ViewState;
    using SavedPane = savedworkspace::SavedPane;
    using Session = savedworkspace::Session;
    using StackTable = std::map<StackKey, std::shared_ptr<Volume>>;
    using SeriesTable = std::map<QString, ReferenceSeries>;
    // A workspace of the rebuilt tree and the saved pane it took, in pre-order.
    using SavedPairs = std::vector<std::pair<Workspace *, const SavedPane *>>;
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
    friend class MeasurementSession;
    friend class StudyBrowserState;
    friend class GridRows;
    friend class PaneViews;
    friend class WorkspaceTabs;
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
                       const GridRows::PaneAction &action);

    // The volume half of assignVolume: the assignment rules and, unless the
    // slot already shows the result, the assignment proper.
    bool assignSeriesVolume(const QUuid &id, bool fusionOnly, std::int64_t slot, std::optional<Pane> role,
                            bool userDrop, SeriesDropMode mode, const std::shared_ptr<Volume> &fuseWith);

    // The slots a change can reach: the shown ones and the visible ones,
    // ascending and without repeats.
    std::set<int> slotsInUse() const;

    // Set while the partner writes its alpha here, so it is not sent back.
    bool receivingPartnerAlpha_ = false;
};
