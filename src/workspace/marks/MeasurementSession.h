#pragma once

// The marks of a workspace and everything that edits them: the list drawn
// on the panes, the selection and the inspected mark, the gesture under way
// (drag, group previews, the annotation being typed), the label counters, the
// statistics running off the main thread with their planar readings, the
// projection callouts and the region clipboard.
//
// Part of a Workspace, reached by marks(): the workspace owns it and announces
// its writes. It knows the rest of the workspace only through the workspace
// it is built with; its members are defined in this folder, and its header
// pulls in neither the workspace nor another part.

#include "base/Published.h"
#include "base/Quaternion.h"
#include "base/Vec3.h"
#include "measure/DrawTool.h"
#include "measure/ImageMeasurement.h"
#include "measure/MeasurementHit.h"
#include "measure/MeasurementDrag.h"
#include "measure/Measurements.h"
#include "measure/PatientNotes.h"
#include "measure/Region.h"
#include "measure/ValueLabel.h"
#include "pane/Pane.h"
#include "platform/RegionPasteboard.h"
#include "workspace/marks/StatisticsScheduler.h"
#include "workspace/WorkspaceAspect.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

class Workspace;
struct SavedAnnotation;
struct Volume;

class MeasurementSession
{
public:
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

    // Part of `workspace`; writes announce themselves to the publisher.
    MeasurementSession(Workspace &workspace, PublishedOwner &publisher);
    MeasurementSession(const MeasurementSession &) = delete;
    MeasurementSession &operator=(const MeasurementSession &) = delete;
    ~MeasurementSession();

private:
    Workspace &workspace_;
    PublishedOwner &publisher_;

public:
    Published<float> threshold{publisher_, WorkspaceAspect::overlay, 2.5f};
    std::int64_t toolCancellation = 0;
    Published<DrawTool> tool{publisher_, WorkspaceAspect::overlay, DrawTool::cursor};
    Published<std::optional<ImageMeasurement>> annotationDraft{publisher_, WorkspaceAspect::overlay};
    // Shared by the rows and the oblique session; export previews and frozen
    // copies have their own.
    std::shared_ptr<PatientNotes> patientNotes = std::make_shared<PatientNotes>();
    Published<std::map<Pane, std::set<QUuid>>> collapsedMIPCallouts{publisher_, WorkspaceAspect::overlay};
    Published<std::map<Pane, std::map<QUuid, QPointF>>> mipCalloutAnchors{publisher_, WorkspaceAspect::overlay};
    // The marks of the shown volumes, drawn in list order.
    Published<std::vector<ImageMeasurement>> measurements{publisher_, WorkspaceAspect::overlay};
    std::map<QUuid, PlanarReading> planarReadings; // by mark
    Published<std::optional<MeasurementDrag>> measurementDrag{publisher_, WorkspaceAspect::overlay};
    Published<std::map<QUuid, ImageMeasurement>> groupPreviews{publisher_, WorkspaceAspect::overlay};
    QPointer<Workspace> annotationOwner;
    Published<std::vector<QUuid>> selectedIDs{publisher_, WorkspaceAspect::overlay}; // in selection order
    Published<std::optional<QUuid>> inspectedID{publisher_, WorkspaceAspect::overlay};
    std::map<QString, std::int64_t> nameCounters;
    std::int64_t nextMeasurementNumber = 1;
    std::map<QUuid, StatisticsTask> statisticsTasks;
    std::vector<ImageMeasurement> copiedRegions;
    // The general pasteboard, taken from the installed one at creation.
    std::shared_ptr<RegionPasteboard> regionPasteboard = RegionPasteboard::installed();
    std::optional<std::int64_t> regionClipboardVersion;
    // Why the last press on a pane drew no mark, for the window's status
    // line: written on the window's workspace, it clears itself after
    // inputHintLifetime unless a newer hint replaced it.
    Published<QString> inputHint{publisher_, WorkspaceAspect::session};
    std::int64_t inputHintVersion = 0;
    std::chrono::milliseconds inputHintLifetime{6000};

    // The voxel walk of one task, off the main thread; a stopped job gives
    // the empty record.
    static Measurements computeStatistics(const StatisticsJob &job);
    // Sizes value labels for hit tests; installed once by the application
    // (the label font lives with the widgets). Without one labels have no box.
    static void setLabelMeasurer(TextMeasurer measurer);
    // The unit rotation taking direction `from` onto direction `to` along the
    // shortest arc; a half turn about an axis perpendicular to `from` when the
    // two are opposite.
    static Quaternion shortestArcRotation(Vec3 from, Vec3 to);

    // The marks as drawn: previews and the mark being dragged in place.
    std::vector<ImageMeasurement> displayedMeasurements() const;
    // Run after every write of measurementDrag and groupPreviews: they drop the
    // live maxima of marks no longer moved.
    void measurementDragChanged(const std::optional<MeasurementDrag> &previous);
    void groupPreviewsChanged(const std::map<QUuid, ImageMeasurement> &previous);
    // A mark on a dynamic planar frame carries that frame's statistics,
    // computed once per frame and region.
    ImageMeasurement planarReading(const ImageMeasurement &mark, const std::shared_ptr<Volume> &volume);
    // The copy of a mark being edited: the dragged mark, else its group
    // preview; none when neither is under way.
    std::optional<ImageMeasurement> liveVersion(const std::optional<QUuid> &id) const;

    // --- The list, the selection and the tool (MeasurementList.cpp) ----------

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
    // active workspace (or of the one of its slots that has one), or clears
    // the group's selection and resets the tool.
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
    // The marks shown on one pane: its own, then the shared marks of other
    // workspaces that apply to its volume, in the notes' order.
    std::vector<ImageMeasurement> visibleMeasurements(Pane pane, const PatientNotes *notes = nullptr);
    // Takes over a shared mark shown from another workspace.
    void adoptMeasurement(const ImageMeasurement &mark);
    bool hasSelection();
    bool hasMeasurements();
    // Restarts the statistics of the displayed marks without a CT source.
    void thresholdChanged();
    // The volume a mark belongs to; null when there is none.
    std::shared_ptr<Volume> sourceVolume(const ImageMeasurement &mark) const;

    // --- Drawing and editing (MeasurementEditing.cpp, MeasurementDragging.cpp) ---

    // The mark under a view point of a pane: upper marks first; a handle before
    // a label, an outline and an interior, then the nearer, then a mark of the
    // current tool. Labels count only when includesLabels.
    std::optional<MeasurementHit> hitTestMeasurement(QPointF at, Pane pane, const Camera &camera,
                                                     bool includesLabels);
    // A press: grabs the hit mark whatever the tool, or starts a new mark of
    // the current tool. allowsNew is false when the press grabs the crosshair.
    // True when the press became a measurement gesture. A projection takes
    // only arrows: a drawing tool pressed there starts nothing and says so
    // in the window's inputHint.
    bool beginMeasurement(QPointF at, Pane pane, const Camera &camera, const std::optional<MeasurementHit> &hit,
                          bool allowsNew);
    // A press while a vertex tool collects points; finishing ends the mark.
    void placeVertex(Vec3 point, Pane pane, bool finishing);
    // Shows a hint on the window's workspace for its lifetime.
    void showInputHint(const QString &hint);
    // The release: commits the mark (and its group), opens the text entry of
    // a new annotation, or drops a mark without extent.
    void finishMeasurement(Pane pane);
    // The native slice a mark in its current position lies on.
    std::optional<NativeSliceAnchor> sliceAnchor(const ImageMeasurement &mark) const;
    // Moves what the gesture holds to a patient point under the pointer
    // (MeasurementDragging.cpp).
    void updateMeasurementDrag(Pane pane, Vec3 point);

    // --- Background statistics (MeasurementStatistics.cpp) -------------------

    // Starts a region mark's statistics: a live request (during a drag) while
    // the mark's task runs does nothing, any other cancels and replaces it.
    void refreshStatistics(const ImageMeasurement &mark, bool live);

    // --- Marks of the shown volumes (MarkLoading.cpp) ------------------------

    void resetMeasurements();
    // Adds the stored marks of the shown volumes; marks already shown
    // anywhere in the window are not added again.
    void reloadMeasurements(const std::optional<std::set<QUuid>> &selecting, const std::set<QUuid> &keeping);
    // The mark commands act on: the one being dragged, else the last selected.
    std::optional<ImageMeasurement> activeMeasurement();
    // Throws ImportError when the mark's files cannot be read or the mark
    // does not belong to the volume.
    void restoreAnnotation(const SavedAnnotation &saved, const std::shared_ptr<Volume> &volume);

    // --- Removing annotations (MeasurementRemoval.cpp) -----------------------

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

    // --- Region clipboard (RegionClipboard.cpp) ------------------------------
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

private:
    // The workspace this part belongs to; its operations reach the other
    // parts through it.
    Workspace &workspace() { return workspace_; }
    const Workspace &workspace() const { return workspace_; }
};
