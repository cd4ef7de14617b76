#include "viewport/WorkspaceInputPort.h"

#include "workspace/Workspace.h"

#include <algorithm>

namespace {

template <typename Value>
Value entry(const std::map<Pane, Value> &table, Pane key, Value fallback)
{
    const auto found = table.find(key);
    return found == table.end() ? fallback : found->second;
}

} // namespace

WorkspaceInputPort::WorkspaceInputPort(Workspace *workspace)
    : workspace_(workspace)
{
}

bool WorkspaceInputPort::exists() const
{
    return !workspace_.isNull();
}

// --- Reads ----------------------------------------------------------------------------

std::int64_t WorkspaceInputPort::toolCancellation() const
{
    return workspace_ ? workspace_->toolCancellation : 0;
}

DrawTool WorkspaceInputPort::tool() const
{
    return workspace_ ? workspace_->tool() : DrawTool::cursor;
}

std::optional<MeasurementDrag> WorkspaceInputPort::measurementDrag() const
{
    return workspace_ ? workspace_->measurementDrag() : std::nullopt;
}

bool WorkspaceInputPort::referenceLines() const
{
    return workspace_ && workspace_->referenceLines();
}

bool WorkspaceInputPort::comparing() const
{
    return workspace_ && workspace_->primaryOwner && workspace_->primaryOwner->comparing();
}

bool WorkspaceInputPort::isObliqueSession() const
{
    return workspace_ && workspace_->isObliqueSession;
}

bool WorkspaceInputPort::allowsLimbGrips() const
{
    // Reference-line grips: not offered by the workspace yet.
    return false;
}

bool WorkspaceInputPort::showsProjection(Pane pane) const
{
    return workspace_ && workspace_->showsProjection(pane);
}

bool WorkspaceInputPort::showsFusion(Pane pane) const
{
    return workspace_ && workspace_->showsFusion(pane);
}

Vec2 WorkspaceInputPort::flip(Pane pane) const
{
    return workspace_ ? workspace_->flip(pane) : Vec2{1, 1};
}

float WorkspaceInputPort::zoom(Pane pane) const
{
    return workspace_ ? entry(workspace_->zoom(), workspace_->viewKey(pane), 1.0f) : 1.0f;
}

Vec2 WorkspaceInputPort::pan(Pane pane) const
{
    return workspace_ ? entry(workspace_->pan(), workspace_->viewKey(pane), Vec2{}) : Vec2{};
}

float WorkspaceInputPort::roll(Pane pane) const
{
    return workspace_ ? entry(workspace_->paneRoll(), workspace_->viewKey(pane), 0.0f) : 0.0f;
}

float WorkspaceInputPort::projectionAngle(Pane pane) const
{
    return workspace_ ? workspace_->projectionAngle(pane) : 0.0f;
}

Quaternion WorkspaceInputPort::planeRotation(Pane pane) const
{
    return workspace_ ? entry(workspace_->planeRotations(), pane, Quaternion::identity()) : Quaternion::identity();
}

std::optional<WindowTarget> WorkspaceInputPort::windowTarget(Pane pane) const
{
    return workspace_ ? workspace_->windowTarget(pane) : std::nullopt;
}

PaneIntensity WorkspaceInputPort::intensity(Pane pane) const
{
    return workspace_ ? workspace_->intensity(pane) : PaneIntensity{};
}

SlabSettings WorkspaceInputPort::slab(Pane pane) const
{
    return workspace_ ? entry(workspace_->slabs(), pane, SlabSettings::single()) : SlabSettings::single();
}

std::vector<QUuid> WorkspaceInputPort::selectedIDs() const
{
    return workspace_ ? workspace_->selectedIDs() : std::vector<QUuid>{};
}

bool WorkspaceInputPort::hasMeasurement(const QUuid &id) const
{
    if (!workspace_)
        return false;
    const auto &marks = workspace_->measurements();
    return std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement &mark) { return mark.id == id; });
}

std::optional<Vec3> WorkspaceInputPort::cursorLocation(Pane) const
{
    // The pane's crosshair location: not offered by the workspace yet.
    return std::nullopt;
}

std::optional<MeasurementHit> WorkspaceInputPort::hitTestMeasurement(QPointF, Pane, const Camera &, bool) const
{
    // Choosing among the hits of a pane's marks: not offered by the workspace yet.
    return std::nullopt;
}

std::optional<IntersectionLimb> WorkspaceInputPort::hitIntersectionLimb(QPointF, Pane, const Camera &) const
{
    // Reference-line ends: not offered by the workspace yet.
    return std::nullopt;
}

std::vector<IntersectionLimb> WorkspaceInputPort::intersectionLimbs(Pane, const Camera &) const
{
    // Reference lines across a pane: not offered by the workspace yet.
    return {};
}

std::vector<std::pair<Pane, Quaternion>> WorkspaceInputPort::obliquePeers(Pane pane) const
{
    // The oblique panes' own rotations: not offered by the workspace yet.
    Q_UNUSED(pane);
    return {};
}

bool WorkspaceInputPort::canPasteRegions(Pane) const
{
    // The region clipboard: not offered by the workspace yet.
    return false;
}

// --- Focus, selection and marks ----------------------------------------------------------

void WorkspaceInputPort::focus(Pane pane)
{
    if (workspace_)
        workspace_->focus(pane);
}

void WorkspaceInputPort::setPlaying(bool playing, Pane pane)
{
    if (workspace_)
        workspace_->setPlaying(playing, pane);
}

void WorkspaceInputPort::setReferenceLines(bool shown)
{
    if (workspace_)
        workspace_->referenceLines.set(shown);
}

void WorkspaceInputPort::clearInspection()
{
    if (workspace_)
        workspace_->clearInspection();
}

void WorkspaceInputPort::selectMeasurement(const QUuid &id, bool extending)
{
    if (workspace_)
        workspace_->selectMeasurement(id, extending, false);
}

void WorkspaceInputPort::adoptMeasurement(const ImageMeasurement &mark)
{
    if (workspace_)
        workspace_->adoptMeasurement(mark);
}

void WorkspaceInputPort::openAnnotationDraft(const ImageMeasurement &mark)
{
    if (workspace_)
        workspace_->annotationDraft.set(mark);
}

bool WorkspaceInputPort::beginMeasurement(QPointF, Pane, const Camera &, bool, const std::optional<MeasurementHit> &)
{
    // Drawing and grabbing marks: not offered by the workspace yet.
    return false;
}

void WorkspaceInputPort::updateMeasurementDrag(Pane, Vec3)
{
    // Moving the mark being drawn or dragged: not offered by the workspace yet.
}

void WorkspaceInputPort::finishMeasurement(Pane)
{
    // Finishing a drawn or dragged mark: not offered by the workspace yet.
}

void WorkspaceInputPort::endMeasurementDrag()
{
    if (workspace_)
        workspace_->endMeasurementDrag();
}

void WorkspaceInputPort::placeVertex(Vec3, Pane, bool)
{
    // Placing a polygon's vertex: not offered by the workspace yet.
}

void WorkspaceInputPort::toggleStatisticsCard(const QUuid &, Pane, bool)
{
    // Collapsing or expanding a card: not offered by the workspace yet.
}

void WorkspaceInputPort::moveStatisticsCard(const QUuid &, Pane, QPointF, QSizeF)
{
    // Anchoring a dragged card: not offered by the workspace yet.
}

void WorkspaceInputPort::copyRegions()
{
    // The region clipboard: not offered by the workspace yet.
}

void WorkspaceInputPort::pasteRegions(Pane, Vec3)
{
    // The region clipboard: not offered by the workspace yet.
}

void WorkspaceInputPort::clearFusion(Pane pane)
{
    if (workspace_)
        workspace_->clearFusion(pane);
}

// --- Crosshair, grid and camera ----------------------------------------------------------

void WorkspaceInputPort::toggleMaximized(Pane)
{
    // Maximising a pane: not offered by the workspace yet.
}

void WorkspaceInputPort::toggleMark(Pane)
{
    // Marking a pane for linking: not offered by the workspace yet.
}

std::function<void()> WorkspaceInputPort::makeCursorUndo(Pane)
{
    // Restoring the crosshair: not offered by the workspace yet.
    return {};
}

void WorkspaceInputPort::snapCursor(const Camera &, Pane)
{
    // Snapping the crosshair to a voxel: not offered by the workspace yet.
}

void WorkspaceInputPort::locateMaximum(Vec3, const Camera &, Pane, bool)
{
    // Moving the crosshair along a viewing ray: not offered by the workspace yet.
}

void WorkspaceInputPort::rotatePlane(Pane, Quaternion)
{
    // Turning a pane's plane: not offered by the workspace yet.
}

void WorkspaceInputPort::rotateObliquePlanes(const std::vector<std::pair<Pane, Quaternion>> &, Quaternion)
{
    // Turning the oblique planes together: not offered by the workspace yet.
}

void WorkspaceInputPort::setRoll(Pane pane, float radians)
{
    if (!workspace_)
        return;
    const Pane key = workspace_->viewKey(pane);
    workspace_->paneRoll.modify([&](auto &table) { table[key] = radians; });
}

void WorkspaceInputPort::setZoom(Pane, float)
{
    // Zoom with its linked panes: not offered by the workspace yet.
}

void WorkspaceInputPort::setPan(Pane, Vec2)
{
    // Pan with its linked panes: not offered by the workspace yet.
}

void WorkspaceInputPort::setProjectionAngle(Pane pane, float degrees)
{
    if (workspace_)
        workspace_->setProjectionAngle(pane, degrees);
}

void WorkspaceInputPort::rotateProjection(Pane, float, float)
{
    // Wheel turns of a projection: not offered by the workspace yet.
}

void WorkspaceInputPort::scrollSlices(Pane, float, Vec3)
{
    // Slice scrolling: not offered by the workspace yet.
}

// --- Intensities ---------------------------------------------------------------------------

void WorkspaceInputPort::applyCTWindow(Pane pane, float width, float level)
{
    if (workspace_)
        workspace_->applyCTWindow(pane, std::nullopt, width, level);
}

void WorkspaceInputPort::dragEmissionRange(ClosedRange atPress, Pane pane, float dx, float dy)
{
    if (workspace_)
        workspace_->dragEmissionRange(atPress, pane, dx, dy);
}

void WorkspaceInputPort::dragFusedEmissionRange(ClosedRange atPress, Pane pane, float dx, float dy)
{
    if (workspace_)
        workspace_->dragFusedEmissionRange(atPress, pane, dx, dy);
}
