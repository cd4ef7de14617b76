/*
 * Gives input handling one narrow way into a workspace that may be absent. Reads answer with a
 * neutral value when there is none, such as the cursor tool, a zoom of 1 or an empty list, and
 * writes do nothing, so callers need no check of their own. Calls are passed to the workspace or
 * to its marks, views, rows and tabs, which hold the state; the port keeps no drag or selection
 * itself. A few methods do more: they fill in missing table entries, refuse numbers that are not
 * finite, or reshape arguments.
 */
#include "viewport/WorkspaceInputPort.h"

#include "workspace/Workspace.h"

#include <algorithm>
#include <cmath>

namespace {

// Looks up without inserting, which operator[] would do and a const map does not allow. Both the
// table and the fallback determine Value, so their types must agree exactly: a float table needs
// 1.0f, not 1.0.
template <typename Value>
Value entry(const std::map<Pane, Value> &table, Pane key, Value fallback)
{
    const auto found = table.find(key);
    return found == table.end() ? fallback : found->second;
}

} // namespace

// A null workspace is accepted; the port then acts as one whose workspace is gone.
WorkspaceInputPort::WorkspaceInputPort(Workspace *workspace)
    : workspace_(workspace)
{
}

// May return null, so a caller that goes past the port has to test the result.
Workspace *WorkspaceInputPort::workspace() const
{
    return workspace_.data();
}

bool WorkspaceInputPort::exists() const
{
    return !workspace_.isNull();
}

// --- Reads ----------------------------------------------------------------------------

std::int64_t WorkspaceInputPort::toolCancellation() const
{
    return workspace_ ? workspace_->marks().toolCancellation : 0;
}

DrawTool WorkspaceInputPort::tool() const
{
    return workspace_ ? workspace_->marks().tool() : DrawTool::cursor;
}

std::optional<MeasurementDrag> WorkspaceInputPort::measurementDrag() const
{
    return workspace_ ? workspace_->marks().measurementDrag() : std::nullopt;
}

bool WorkspaceInputPort::referenceLines() const
{
    return workspace_ && workspace_->referenceLines();
}

// The answer comes from the rows of the primary owner, not of this workspace. Without an owner it
// is false.
bool WorkspaceInputPort::comparing() const
{
    return workspace_ && workspace_->primaryOwner && workspace_->primaryOwner->rows().comparing();
}

bool WorkspaceInputPort::isObliqueSession() const
{
    return workspace_ && workspace_->tabs().isObliqueSession;
}

bool WorkspaceInputPort::allowsLimbGrips() const
{
    return workspace_ && workspace_->allowsLimbGrips();
}

bool WorkspaceInputPort::showsProjection(Pane pane) const
{
    return workspace_ && workspace_->views().showsProjection(pane);
}

bool WorkspaceInputPort::showsFusion(Pane pane) const
{
    return workspace_ && workspace_->showsFusion(pane);
}

// The fallback is 1 on both axes rather than a default Vec2, so that multiplying by it changes
// nothing.
Vec2 WorkspaceInputPort::flip(Pane pane) const
{
    return workspace_ ? workspace_->views().flip(pane) : Vec2{1, 1};
}

// Two cases give 1: no workspace, and a workspace whose table has no entry for this view. The
// table is keyed by viewKey(pane), not by the pane itself, and the same holds for pan and roll.
float WorkspaceInputPort::zoom(Pane pane) const
{
    return workspace_ ? entry(workspace_->views().zoom(), workspace_->viewKey(pane), 1.0f) : 1.0f;
}

Vec2 WorkspaceInputPort::pan(Pane pane) const
{
    return workspace_ ? entry(workspace_->views().pan(), workspace_->viewKey(pane), Vec2{}) : Vec2{};
}

float WorkspaceInputPort::roll(Pane pane) const
{
    return workspace_ ? entry(workspace_->views().paneRoll(), workspace_->viewKey(pane), 0.0f) : 0.0f;
}

float WorkspaceInputPort::projectionAngle(Pane pane) const
{
    return workspace_ ? workspace_->views().projectionAngle(pane) : 0.0f;
}

Quaternion WorkspaceInputPort::planeRotation(Pane pane) const
{
    return workspace_ ? workspace_->views().planeRotation(pane) : Quaternion::identity();
}

std::optional<WindowTarget> WorkspaceInputPort::windowTarget(Pane pane) const
{
    return workspace_ ? workspace_->windowTarget(pane) : std::nullopt;
}

PaneIntensity WorkspaceInputPort::intensity(Pane pane) const
{
    return workspace_ ? workspace_->intensity(pane) : PaneIntensity{};
}

// Unlike zoom, pan and roll, this table is looked up by the pane itself. A pane without an entry
// gets the same single setting as a missing workspace.
SlabSettings WorkspaceInputPort::slab(Pane pane) const
{
    return workspace_ ? entry(workspace_->slabs(), pane, SlabSettings::single()) : SlabSettings::single();
}

// Returned by value, so the list stays valid for a caller that changes the selection while going
// through it.
std::vector<QUuid> WorkspaceInputPort::selectedIDs() const
{
    return workspace_ ? workspace_->marks().selectedIDs() : std::vector<QUuid>{};
}

// A linear search over the workspace's current marks, which lets a caller holding an id find out
// whether the mark still exists.
bool WorkspaceInputPort::hasMeasurement(const QUuid &id) const
{
    if (!workspace_)
        return false;
    const auto &marks = workspace_->marks().measurements();
    return std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement &mark) { return mark.id == id; });
}

std::optional<Vec3> WorkspaceInputPort::cursorLocation(Pane pane) const
{
    if (!workspace_)
        return std::nullopt;
    const Vec3 cursor = workspace_->views().cursorLocation(pane);
    // A location with a component that is not finite is reported as no location, so a caller that
    // gets a value can calculate with it directly.
    if (!cursor.isFinite())
        return std::nullopt;
    return cursor;
}

std::optional<MeasurementHit> WorkspaceInputPort::hitTestMeasurement(QPointF at, Pane pane, const Camera &camera,
                                                                     bool labels) const
{
    return workspace_ ? workspace_->marks().hitTestMeasurement(at, pane, camera, labels) : std::nullopt;
}

std::optional<ReferenceLimb> WorkspaceInputPort::hitIntersectionLimb(QPointF at, Pane pane,
                                                                     const Camera &camera) const
{
    return workspace_ ? workspace_->hitIntersectionLimb(at, pane, camera) : std::nullopt;
}

std::vector<ReferenceLimb> WorkspaceInputPort::intersectionLimbs(Pane pane, const Camera &camera) const
{
    return workspace_ ? workspace_->intersectionLimbs(pane, camera) : std::vector<ReferenceLimb>{};
}

// Lists the other oblique panes with their current rotations, in the form rotateObliquePlanes
// takes. The pane asked about is left out, and outside an oblique session the list is empty. The
// rotations are copies, so later turns do not alter a list already taken.
std::vector<std::pair<Pane, Quaternion>> WorkspaceInputPort::obliquePeers(Pane pane) const
{
    std::vector<std::pair<Pane, Quaternion>> peers;
    if (!workspace_ || !workspace_->tabs().isObliqueSession)
        return peers;
    for (const Pane other : Workspace::obliquePanes)
        if (other != pane)
            peers.emplace_back(other, workspace_->views().obliquePlaneRotation(other));
    return peers;
}

bool WorkspaceInputPort::canPasteRegions(Pane pane) const
{
    return workspace_ && workspace_->marks().canPasteRegions(pane);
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
        workspace_->views().setPlaying(playing, pane);
}

// Writes the same property that referenceLines() reads, so a set value is what the next read
// returns.
void WorkspaceInputPort::setReferenceLines(bool shown)
{
    if (workspace_)
        workspace_->referenceLines.set(shown);
}

void WorkspaceInputPort::clearInspection()
{
    if (workspace_)
        workspace_->marks().clearInspection();
}

// The last argument of the call is fixed to false; callers of the port cannot choose it.
void WorkspaceInputPort::selectMeasurement(const QUuid &id, bool extending)
{
    if (workspace_)
        workspace_->marks().selectMeasurement(id, extending, false);
}

void WorkspaceInputPort::adoptMeasurement(const ImageMeasurement &mark)
{
    if (workspace_)
        workspace_->marks().adoptMeasurement(mark);
}

// Only the draft property is set here; the mark is not handed to adoptMeasurement.
void WorkspaceInputPort::openAnnotationDraft(const ImageMeasurement &mark)
{
    if (workspace_)
        workspace_->marks().annotationDraft.set(mark);
}

// The hit and mayStartNew swap places on the way to the marks. The result is false when there is
// no workspace, so a caller can treat that like a press that started nothing.
bool WorkspaceInputPort::beginMeasurement(QPointF at, Pane pane, const Camera &camera, bool mayStartNew,
                                          const std::optional<MeasurementHit> &hit)
{
    return workspace_ && workspace_->marks().beginMeasurement(at, pane, camera, hit, mayStartNew);
}

void WorkspaceInputPort::updateMeasurementDrag(Pane pane, Vec3 point)
{
    if (workspace_)
        workspace_->marks().updateMeasurementDrag(pane, point);
}

void WorkspaceInputPort::finishMeasurement(Pane pane)
{
    if (workspace_)
        workspace_->marks().finishMeasurement(pane);
}

void WorkspaceInputPort::endMeasurementDrag()
{
    if (workspace_)
        workspace_->marks().endMeasurementDrag();
}

void WorkspaceInputPort::placeVertex(Vec3 point, Pane pane, bool finishing)
{
    if (workspace_)
        workspace_->marks().placeVertex(point, pane, finishing);
}

// Cards are handled by the workspace itself, not by its marks, although the id is that of a
// measurement.
void WorkspaceInputPort::toggleStatisticsCard(const QUuid &id, Pane pane, bool extending)
{
    if (workspace_)
        workspace_->toggleStatisticsCard(id, pane, extending);
}

void WorkspaceInputPort::moveStatisticsCard(const QUuid &id, Pane pane, QPointF to, QSizeF within)
{
    if (workspace_)
        workspace_->moveStatisticsCard(id, pane, to, within);
}

void WorkspaceInputPort::copyRegions()
{
    if (workspace_)
        workspace_->marks().copyRegions();
}

void WorkspaceInputPort::pasteRegions(Pane pane, Vec3 at)
{
    if (workspace_)
        workspace_->marks().pasteRegions(pane, at);
}

void WorkspaceInputPort::clearFusion(Pane pane)
{
    if (workspace_)
        workspace_->clearFusion(pane);
}

// --- Crosshair, grid and camera ----------------------------------------------------------

void WorkspaceInputPort::toggleMaximized(Pane pane)
{
    if (workspace_)
        workspace_->rows().toggleMaximized(pane);
}

void WorkspaceInputPort::toggleMark(Pane pane)
{
    if (workspace_)
        workspace_->rows().toggleMark(pane);
}

// Without a workspace the returned function is empty, and calling an empty std::function throws,
// so test it before running or storing it.
std::function<void()> WorkspaceInputPort::makeCursorUndo(Pane pane)
{
    // The undo holds its workspaces weakly: run after they are gone it
    // restores nothing.
    return workspace_ ? workspace_->views().makeCursorUndo(pane) : std::function<void()>{};
}

void WorkspaceInputPort::snapCursor(const Camera &camera, Pane pane)
{
    if (workspace_)
        workspace_->snapCursor(camera, pane);
}

// Pane and camera are passed on in the opposite order to this signature.
void WorkspaceInputPort::locateMaximum(Vec3 alongRayAt, const Camera &camera, Pane pane, bool keepDepth)
{
    if (workspace_)
        workspace_->locateMaximum(alongRayAt, pane, camera, keepDepth);
}

void WorkspaceInputPort::rotatePlane(Pane pane, Quaternion to)
{
    if (workspace_)
        workspace_->views().rotatePlane(pane, to);
}

// Turns the list into the map the views expect. If a pane appears twice, its last rotation wins;
// panes not listed get no entry. With the result of obliquePeers taken at the start of a gesture,
// the turn can be given as a total from that start instead of in small steps.
void WorkspaceInputPort::rotateObliquePlanes(const std::vector<std::pair<Pane, Quaternion>> &peers, Quaternion by)
{
    if (!workspace_)
        return;
    std::map<Pane, Quaternion> rotations;
    for (const auto &peer : peers)
        rotations[peer.first] = peer.second;
    workspace_->views().rotateObliquePlanes(rotations, by);
}

void WorkspaceInputPort::setRoll(Pane pane, float radians)
{
    if (!workspace_)
        return;
    // The key must be the one roll() reads with, or the new angle would not be found again.
    const Pane key = workspace_->viewKey(pane);
    // Written straight into the table through modify, where zoom and pan go through a setter of
    // the views. Here operator[] is wanted: it creates the entry for a view that has no roll yet.
    workspace_->views().paneRoll.modify([&](auto &table) { table[key] = radians; });
}

// A NaN or infinite zoom is dropped and the previous one stays, so a bad gesture value does not
// end up in the stored view. Range limits are not applied here.
void WorkspaceInputPort::setZoom(Pane pane, float zoom)
{
    if (workspace_ && std::isfinite(zoom))
        workspace_->views().setZoom(zoom, pane);
}

void WorkspaceInputPort::setPan(Pane pane, Vec2 pan)
{
    // Both components have to be finite; if one is not, the whole pan is ignored rather than half
    // of it applied.
    if (workspace_ && std::isfinite(pan.x) && std::isfinite(pan.y))
        workspace_->views().setPan(pan, pane);
}

void WorkspaceInputPort::setProjectionAngle(Pane pane, float degrees)
{
    if (workspace_)
        workspace_->views().setProjectionAngle(pane, degrees);
}

// The two travels are packed into one Vec2, with dx as x and dy as y.
void WorkspaceInputPort::rotateProjection(Pane pane, float dx, float dy)
{
    if (workspace_)
        workspace_->views().rotateProjection(pane, Vec2{dx, dy});
}

// Slices is a float, so part of a slice can be passed on. A count that is not finite is dropped
// before it reaches the views.
void WorkspaceInputPort::scrollSlices(Pane pane, float slices, Vec3 normal)
{
    if (workspace_ && std::isfinite(slices))
        workspace_->views().scrollSlices(pane, slices, normal);
}

// --- Intensities ---------------------------------------------------------------------------

void WorkspaceInputPort::applyCTWindow(Pane pane, float width, float level)
{
    // No preset name goes with the values, whereas choosing a preset in the window bar passes its
    // name to this same call.
    if (workspace_)
        workspace_->applyCTWindow(pane, std::nullopt, width, level);
}

// The range at the press comes in with each call because the port does not remember it; the caller
// keeps it for the length of the drag.
void WorkspaceInputPort::dragEmissionRange(ClosedRange atPress, Pane pane, float dx, float dy)
{
    if (workspace_)
        workspace_->dragEmissionRange(atPress, pane, dx, dy);
}

// Takes the same arguments as dragEmissionRange but reaches a separate workspace call, so the
// caller decides which of the two ranges a drag changes.
void WorkspaceInputPort::dragFusedEmissionRange(ClosedRange atPress, Pane pane, float dx, float dy)
{
    if (workspace_)
        workspace_->dragFusedEmissionRange(atPress, pane, dx, dy);
}
