#pragma once

// What the pointer input of one pane asks of its workspace and does to it.
// The pane's own workspace answers through WorkspaceInputPort; the input
// controller knows nothing else of it, so its decisions can be driven without
// a window or a study.

#include "base/Quaternion.h"
#include "base/Vec2.h"
#include "base/Vec3.h"
#include "measure/DrawTool.h"
#include "measure/ImageMeasurement.h"
#include "measure/MeasurementDrag.h"
#include "measure/MeasurementHit.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "pane/PaneIntensity.h"
#include "pane/ReferenceLimb.h"
#include "pane/SlabSettings.h"

#include <QPointF>
#include <QSizeF>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class PaneInputPort
{
public:
    virtual ~PaneInputPort() = default;

    // False once the workspace is gone: every handler then does nothing.
    virtual bool exists() const = 0;

    // --- Reads ------------------------------------------------------------------
    virtual std::int64_t toolCancellation() const = 0;
    virtual DrawTool tool() const = 0;
    virtual std::optional<MeasurementDrag> measurementDrag() const = 0;
    virtual bool referenceLines() const = 0;
    // The primary owner's comparison flag; false without an owner.
    virtual bool comparing() const = 0;
    virtual bool isObliqueSession() const = 0;
    virtual bool allowsLimbGrips() const = 0;
    virtual bool showsProjection(Pane pane) const = 0;
    virtual bool showsFusion(Pane pane) const = 0;
    virtual Vec2 flip(Pane pane) const = 0;
    // The zoom, pan and roll entries under the pane's view key, with their
    // defaults (1, (0, 0), 0) when absent.
    virtual float zoom(Pane pane) const = 0;
    virtual Vec2 pan(Pane pane) const = 0;
    virtual float roll(Pane pane) const = 0;
    virtual float projectionAngle(Pane pane) const = 0;
    virtual Quaternion planeRotation(Pane pane) const = 0;
    virtual std::optional<WindowTarget> windowTarget(Pane pane) const = 0;
    virtual PaneIntensity intensity(Pane pane) const = 0;
    // The pane's slab; a single plane without an entry.
    virtual SlabSettings slab(Pane pane) const = 0;
    virtual std::vector<QUuid> selectedIDs() const = 0;
    virtual bool hasMeasurement(const QUuid &id) const = 0;
    // The crosshair of the pane in patient coordinates.
    virtual std::optional<Vec3> cursorLocation(Pane pane) const = 0;
    virtual std::optional<MeasurementHit> hitTestMeasurement(QPointF at, Pane pane, const Camera &camera,
                                                             bool labels) const = 0;
    virtual std::optional<ReferenceLimb> hitIntersectionLimb(QPointF at, Pane pane, const Camera &camera) const = 0;
    virtual std::vector<ReferenceLimb> intersectionLimbs(Pane pane, const Camera &camera) const = 0;
    // The other oblique panes with their plane rotations; empty outside an
    // oblique session.
    virtual std::vector<std::pair<Pane, Quaternion>> obliquePeers(Pane pane) const = 0;
    virtual bool canPasteRegions(Pane pane) const = 0;

    // --- Focus, selection and marks ------------------------------------------------
    virtual void focus(Pane pane) = 0;
    virtual void setPlaying(bool playing, Pane pane) = 0;
    virtual void setReferenceLines(bool shown) = 0;
    virtual void clearInspection() = 0;
    virtual void selectMeasurement(const QUuid &id, bool extending) = 0;
    // Takes a mark shown from another workspace of the window over into this
    // one; never deletes it.
    virtual void adoptMeasurement(const ImageMeasurement &mark) = 0;
    // Opens an annotation's text for editing.
    virtual void openAnnotationDraft(const ImageMeasurement &mark) = 0;
    virtual bool beginMeasurement(QPointF at, Pane pane, const Camera &camera, bool mayStartNew,
                                  const std::optional<MeasurementHit> &hit) = 0;
    virtual void updateMeasurementDrag(Pane pane, Vec3 point) = 0;
    virtual void finishMeasurement(Pane pane) = 0;
    virtual void endMeasurementDrag() = 0;
    virtual void placeVertex(Vec3 point, Pane pane, bool finishing) = 0;
    virtual void toggleStatisticsCard(const QUuid &id, Pane pane, bool extending) = 0;
    virtual void moveStatisticsCard(const QUuid &id, Pane pane, QPointF to, QSizeF within) = 0;
    virtual void copyRegions() = 0;
    virtual void pasteRegions(Pane pane, Vec3 at) = 0;
    virtual void clearFusion(Pane pane) = 0;

    // --- Crosshair, grid and camera -------------------------------------------------
    virtual void toggleMaximized(Pane pane) = 0;
    virtual void toggleMark(Pane pane) = 0;
    // Restores the crosshair as it is now; empty when nothing can be restored.
    virtual std::function<void()> makeCursorUndo(Pane pane) = 0;
    virtual void snapCursor(const Camera &camera, Pane pane) = 0;
    virtual void locateMaximum(Vec3 alongRayAt, const Camera &camera, Pane pane, bool keepDepth) = 0;
    virtual void rotatePlane(Pane pane, Quaternion to) = 0;
    virtual void rotateObliquePlanes(const std::vector<std::pair<Pane, Quaternion>> &peers, Quaternion by) = 0;
    virtual void setRoll(Pane pane, float radians) = 0;
    virtual void setZoom(Pane pane, float zoom) = 0;
    virtual void setPan(Pane pane, Vec2 pan) = 0;
    virtual void setProjectionAngle(Pane pane, float degrees) = 0;
    virtual void rotateProjection(Pane pane, float dx, float dy) = 0;
    virtual void scrollSlices(Pane pane, float slices, Vec3 normal) = 0;

    // --- Intensities ----------------------------------------------------------------
    virtual void applyCTWindow(Pane pane, float width, float level) = 0;
    virtual void dragEmissionRange(ClosedRange atPress, Pane pane, float dx, float dy) = 0;
    virtual void dragFusedEmissionRange(ClosedRange atPress, Pane pane, float dx, float dy) = 0;
};
