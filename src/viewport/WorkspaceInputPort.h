/*
 * Adapts a Workspace to the PaneInputPort interface, so pointer handling can ask about a pane and
 * act on it without depending on the workspace directly. The const overrides are the questions and
 * the others are the operations; many take the Pane they concern. Hit tests and limb queries take
 * the Camera from the caller, so their answers belong to the view that was passed in. The port's
 * only state is a guarded pointer: it owns nothing and stores no pane values that could go stale.
 */
#pragma once

// The pointer input's view of a pane's Workspace. The workspace is held
// weakly: once it is gone every read answers its default and every operation
// does nothing.

#include "viewport/PaneInputPort.h"

#include <QPointer>

class Workspace;

class WorkspaceInputPort : public PaneInputPort
{
public:
    explicit WorkspaceInputPort(Workspace *workspace);

    // The returned pointer is a plain one and is not cleared when the workspace dies, so fetch it
    // anew for each use instead of storing it.
    Workspace *workspace() const;

    // Tells a real answer from a default one: an empty selectedIDs() looks the same for a
    // workspace without a selection and for one that is gone.
    bool exists() const override;

    std::int64_t toolCancellation() const override;
    DrawTool tool() const override;
    std::optional<MeasurementDrag> measurementDrag() const override;
    bool referenceLines() const override;
    bool comparing() const override;
    bool isObliqueSession() const override;
    bool allowsLimbGrips() const override;
    bool showsProjection(Pane pane) const override;
    bool showsFusion(Pane pane) const override;
    Vec2 flip(Pane pane) const override;
    float zoom(Pane pane) const override;
    Vec2 pan(Pane pane) const override;
    float roll(Pane pane) const override;
    float projectionAngle(Pane pane) const override;
    Quaternion planeRotation(Pane pane) const override;
    std::optional<WindowTarget> windowTarget(Pane pane) const override;
    PaneIntensity intensity(Pane pane) const override;
    SlabSettings slab(Pane pane) const override;
    std::vector<QUuid> selectedIDs() const override;
    bool hasMeasurement(const QUuid &id) const override;
    std::optional<Vec3> cursorLocation(Pane pane) const override;
    std::optional<MeasurementHit> hitTestMeasurement(QPointF at, Pane pane, const Camera &camera,
                                                     bool labels) const override;
    std::optional<ReferenceLimb> hitIntersectionLimb(QPointF at, Pane pane, const Camera &camera) const override;
    std::vector<ReferenceLimb> intersectionLimbs(Pane pane, const Camera &camera) const override;
    std::vector<std::pair<Pane, Quaternion>> obliquePeers(Pane pane) const override;
    bool canPasteRegions(Pane pane) const override;

    void focus(Pane pane) override;
    void setPlaying(bool playing, Pane pane) override;
    void setReferenceLines(bool shown) override;
    void clearInspection() override;
    void selectMeasurement(const QUuid &id, bool extending) override;
    void adoptMeasurement(const ImageMeasurement &mark) override;
    void openAnnotationDraft(const ImageMeasurement &mark) override;
    // The hit has the type that hitTestMeasurement returns, so a press can be tested once and its
    // result handed on; an empty one means no mark was hit.
    bool beginMeasurement(QPointF at, Pane pane, const Camera &camera, bool mayStartNew,
                          const std::optional<MeasurementHit> &hit) override;
    void updateMeasurementDrag(Pane pane, Vec3 point) override;
    void finishMeasurement(Pane pane) override;
    void endMeasurementDrag() override;
    void placeVertex(Vec3 point, Pane pane, bool finishing) override;
    void toggleStatisticsCard(const QUuid &id, Pane pane, bool extending) override;
    void moveStatisticsCard(const QUuid &id, Pane pane, QPointF to, QSizeF within) override;
    void copyRegions() override;
    void pasteRegions(Pane pane, Vec3 at) override;
    void clearFusion(Pane pane) override;

    void toggleMaximized(Pane pane) override;
    void toggleMark(Pane pane) override;
    // Returns a callable for the caller to keep, and it may run long after this call.
    std::function<void()> makeCursorUndo(Pane pane) override;
    void snapCursor(const Camera &camera, Pane pane) override;
    void locateMaximum(Vec3 alongRayAt, const Camera &camera, Pane pane, bool keepDepth) override;
    void rotatePlane(Pane pane, Quaternion to) override;
    // Takes pairs in the form obliquePeers returns. Here `by` is a turn relative to them, while
    // rotatePlane's `to` is the target itself.
    void rotateObliquePlanes(const std::vector<std::pair<Pane, Quaternion>> &peers, Quaternion by) override;
    void setRoll(Pane pane, float radians) override;
    void setZoom(Pane pane, float zoom) override;
    void setPan(Pane pane, Vec2 pan) override;
    void setProjectionAngle(Pane pane, float degrees) override;
    void rotateProjection(Pane pane, float dx, float dy) override;
    void scrollSlices(Pane pane, float slices, Vec3 normal) override;

    void applyCTWindow(Pane pane, float width, float level) override;
    // Takes the range as it stood at the press along with the drag offsets, so a move need not
    // build on the result of the previous one.
    void dragEmissionRange(ClosedRange atPress, Pane pane, float dx, float dy) override;
    void dragFusedEmissionRange(ClosedRange atPress, Pane pane, float dx, float dy) override;

private:
    // QPointer becomes null when the workspace is destroyed, so test it before each use. It does
    // no locking, so use it on the workspace's own thread.
    QPointer<Workspace> workspace_;
};
