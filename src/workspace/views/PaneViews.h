#pragma once

// How the panes of a workspace look at its volumes: the cursor and the slice
// locations, the oblique rotation (yaw, tilt, drag rotation) and each pane's
// plane, rotation offset, roll and flips, zoom and pan, the projections and
// their angles, the cine pane and the shared crosshair, with the pane sizes
// last laid out.
//
// Part of a Workspace, reached by views(): the workspace owns it, announces
// its writes and derives each pane's camera from these fields. It knows the
// rest of the workspace only through the workspace it is built with; its
// members are defined in this folder.

#include "base/Published.h"
#include "base/Quaternion.h"
#include "base/Vec2.h"
#include "base/Vec3.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "pane/PatientCursor.h"
#include "workspace/WorkspaceAspect.h"

#include <QSizeF>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class Workspace;
struct Volume;

class PaneViews
{
public:
    // Part of `workspace`; writes announce themselves to the publisher.
    PaneViews(Workspace &workspace, PublishedOwner &publisher);
    PaneViews(const PaneViews &) = delete;
    PaneViews &operator=(const PaneViews &) = delete;
    ~PaneViews();

private:
    Workspace &workspace_;
    PublishedOwner &publisher_;

public:
    Published<Vec3> sliceLocation{publisher_, WorkspaceAspect::view};
    Published<float> yaw{publisher_, WorkspaceAspect::view, 0.0f}; // degrees
    Published<float> tilt{publisher_, WorkspaceAspect::view, 0.0f}; // degrees
    Published<Quaternion> dragRotation{publisher_, WorkspaceAspect::view}; // identity at first
    // In an export preview every write is also assigned to the batch plan.
    Published<std::map<Pane, Vec2>> paneFlips{publisher_, WorkspaceAspect::view};
    Published<std::map<Pane, float>> paneRoll{publisher_, WorkspaceAspect::view}; // radians
    Published<float> angle{publisher_, WorkspaceAspect::view, 0.0f}; // degrees
    Published<bool> rotating{publisher_, WorkspaceAspect::view, true};
    Published<std::map<Pane, bool>> projectionOverrides{publisher_, WorkspaceAspect::view};
    Published<std::map<Pane, float>> projectionAngles{publisher_, WorkspaceAspect::view};
    Published<std::map<Pane, bool>> projectionPlaying{publisher_, WorkspaceAspect::view};
    Published<bool> synchronized{publisher_, WorkspaceAspect::view, true};
    Published<std::map<Pane, Vec3>> paneLocations{publisher_, WorkspaceAspect::view};
    Published<std::map<Pane, float>> zoom{publisher_, WorkspaceAspect::view};
    Published<std::map<Pane, Vec2>> pan{publisher_, WorkspaceAspect::view};
    Published<Pane> clinicalPlane{publisher_, WorkspaceAspect::view, Pane::axial};
    Published<std::map<Pane, Quaternion>> unlinkedRotationOffsets{publisher_, WorkspaceAspect::view};
    Published<std::map<Pane, Pane>> mprPlanes{publisher_, WorkspaceAspect::view};
    Published<std::map<Pane, Quaternion>> planeRotations{publisher_, WorkspaceAspect::view};
    std::map<Pane, QSizeF> viewportSizes;
    float planarScrollRemainder = 0;
    Published<std::optional<Pane>> cinePane{publisher_, WorkspaceAspect::view};
    Published<std::optional<PatientCursor>> sharedCursor{publisher_, WorkspaceAspect::view};

    // The slice location a pane shows: the shared sliceLocation while
    // synchronized, else the pane's paneLocations entry when it has one.
    Vec3 sliceLocationFor(Pane pane) const;
    Vec2 flip(Pane pane) const;
    void toggleFlip(Pane pane, bool horizontal);
    // dragRotation, then yaw about z, then tilt about x (tilt applied first).
    Quaternion obliqueRotation() const;
    float projectionAngle(Pane pane) const;
    bool showsProjection(Pane pane) const;
    // planeRotations of the pane, else the oblique rotation.
    Quaternion obliquePlaneRotation(Pane pane) const;

    // --- Pane camera (PaneCamera.cpp) ----------------------------------------

    // The view frame of a pane for a view size in points. Derived afresh from
    // the workspace (and its primary) on every call; nothing is cached. Zoom 1
    // fits the framing volume's box with a 6 % margin.
    Camera camera(Pane pane, QSizeF size) const;
    // The arrow-key step: a reference series moves by frames (held at its
    // ends), else the focused slice pane moves by slices along its normal.
    // False when there is nothing to step or a measurement is being drawn.
    bool stepSlice(int step);

    // --- Planes, flips and projections (Planes.cpp) --------------------------

    // Switches the focused pane between slice and projection.
    void toggleProjection();
    void setProjectionAngle(Pane pane, float degrees);
    // The plane button: the next of axial, sagittal, coronal, carried to the
    // linked panes, shown square to the patient axes.
    void cyclePlane(Pane pane);
    // A plane chosen in a pane of source, applied to a linked pane of target.
    static void assignPlane(Workspace &target, Pane targetPane, Workspace &source, Pane plane, Pane sourcePane);
    // A broadcast orientation, applied to a linked pane of target.
    static void adoptPlaneRotation(Quaternion rotation, float roll, Workspace &target, Pane targetPane);

    // --- Plane rotation (PlaneRotation.cpp) ----------------------------------

    // The orientation of a pane as a unit quaternion: a projection's angle
    // about the head–foot axis, the oblique tab's own plane rotation, or the
    // oblique rotation (with the pane's offset while not synchronized).
    Quaternion planeRotation(Pane pane) const;
    // One step of a rotation drag: the pane shall show the orientation `to`.
    void rotatePlane(Pane pane, Quaternion to);
    // Turns every plane of the table by one step, from the rotations given.
    void rotateObliquePlanes(const std::map<Pane, Quaternion> &rotations, Quaternion step);
    // The wheel on a projection: turns it about the head–foot axis.
    void rotateProjection(Pane pane, Vec2 scroll);

    // --- Shared cursor and synchronised navigation (Navigation.cpp) ----------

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

    // --- View setters carried to linked panes (ViewSetters.cpp) --------------

    // The setters of a pane's view: each stores and then carries the change
    // to the panes linked to the pane's slot.
    void setPaneLocation(Vec3 location, Pane pane);
    void setZoom(float zoom, Pane pane);
    void setPan(Vec2 pan, Pane pane);
    // Where the pane draws the crosshair: the owner's shared cursor while
    // there is one outside a comparison, else the pane's slice location.
    Vec3 cursorLocation(Pane pane) const;

    // --- Cine (Playback.cpp) -------------------------------------------------

    // One tick of the cine timer over the visible slots.
    void advancePlayback();
    // One cine step of a slice pane, wrapping from the last slice to the first.
    void advanceFrame(Pane pane);
    bool isPlaying(Pane pane) const;
    void setPlaying(bool play, Pane pane);

private:
    // Steps of the operations above, for the workspace.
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

    // The workspace this part belongs to; its operations reach the other
    // parts through it.
    Workspace &workspace() { return workspace_; }
    const Workspace &workspace() const { return workspace_; }
};
