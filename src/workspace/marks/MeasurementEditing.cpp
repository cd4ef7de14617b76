/*
 * A press becomes a MeasurementDrag in beginMeasurement, which holds either a copy of the mark
 * that was hit or a new mark. That drag is the shared state of the later steps: placeVertex
 * extends it while it is collecting, and finishMeasurement clears it and passes the mark to
 * addMeasurement, or parks a new annotate mark in annotationDraft to wait for its text. Marks
 * selected together across the group's workspaces travel as groupIDs, and their moved copies are
 * taken from each member's groupPreviews at the end. Calls for a pane other than the drag's are
 * ignored.
 */
#include "workspace/Workspace.h"

#include "measure/AnnotationCallout.h"
#include "measure/MeasurementHandles.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <QTimer>

#include <algorithm>

// Turning presses and releases on a pane into marks: choosing the mark under
// the pointer, starting a new mark or an edit, collecting the points of
// vertex tools and committing or dropping the result. Moving the held point
// is MeasurementDragging.cpp. The stored list changes only on commit.

namespace {

// Presses closer than this to the previous point add nothing.
constexpr float samePoint = 0.001f;

TextMeasurer &labelMeasurer()
{
    // Built on first use and shared by all sessions, so setLabelMeasurer changes label hit testing
    // for every one of them.
    static TextMeasurer measurer;
    return measurer;
}

// Tools whose mark is complete with a, one vertex and b; placeVertex commits them at the third
// point without waiting for a finishing press.
bool isThreePointTool(DrawTool tool)
{
    return tool == DrawTool::angle || tool == DrawTool::circleAngle || tool == DrawTool::perpendicular;
}

bool isStored(const MeasurementSession &session, const QUuid &id)
{
    const auto &marks = session.measurements();
    return std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement &mark) { return mark.id == id; });
}

bool isLabelTool(DrawTool tool)
{
    return tool == DrawTool::annotate || tool == DrawTool::arrow;
}

// Whether `candidate` replaces `best` as the chosen hit; the earlier-visited
// (upper) mark wins every tie but the current tool's.
bool replacesBest(const MeasurementHit &candidate, const MeasurementHit &best, DrawTool current)
{
    // The raw value ranks the parts, lower first, and distance counts only within one part: part 0
    // at distance 5 beats part 1 at distance 1.
    const int candidatePart = MeasurementHit::rawValue(candidate.part);
    const int bestPart = MeasurementHit::rawValue(best.part);
    if (candidatePart != bestPart)
        return candidatePart < bestPart;
    if (candidate.distance != best.distance)
        return candidate.distance < best.distance;
    // Both conditions are needed: a second mark of the current tool must not displace one already
    // chosen.
    return candidate.mark.tool == current && best.mark.tool != current;
}

float slabThickness(const Workspace &workspace, Pane pane)
{
    const auto slab = workspace.slabs->find(pane);
    // A pane without a slab entry counts as having no thickness.
    return slab == workspace.slabs->end() ? 0.0f : slab->second.thickness;
}

// The volume a mark's native slice is read from: the emission volume for
// marks of the "PET Only" pane, else the anatomy, else the emission volume.
const Volume *anchorVolume(const Workspace &workspace, Pane sourcePane)
{
    if (sourcePane == Pane::emission)
        return workspace.nuclear().get();
    return workspace.anatomy() ? workspace.anatomy().get() : workspace.nuclear().get();
}

// Decides whether a region drawn now measures the anatomy. In a pane with another role that holds
// only when no nuclear volume is loaded. newMark uses the answer to choose between ctSourceID and
// emissionSourceID.
bool isRegionOnAnatomy(const Workspace &workspace, Pane pane)
{
    const auto &anatomy = workspace.anatomy();
    if (!anatomy || !isRegionTool(workspace.marks().tool()))
        return false;
    if (anatomy->modality != QLatin1String("CT") && anatomy->modality != QLatin1String("MR"))
        return false;
    return workspace.role(pane) == Pane::anatomy || !workspace.nuclear();
}

// The union of the selections of every workspace sharing the marks.
std::set<QUuid> groupSelection(MeasurementSession &session)
{
    std::set<QUuid> selection;
    for (Workspace *member : session.measurementOwner().allWorkspaces())
        selection.insert(member->marks().selectedIDs->begin(), member->marks().selectedIDs->end());
    return selection;
}

// Without a handle the press holds the whole mark, so the drag translates it from its start; with
// one it usually reshapes the mark.
MeasurementDrag grabbedMark(Workspace &workspace, const MeasurementHit &hit, const Camera &camera, Vec3 pressed)
{
    using Kind = MeasurementHandle::Kind;
    const ImageMeasurement &hitMark = hit.mark;
    const bool slides = hit.handle && hit.handle->kind == Kind::slideCaliper;

    std::set<QUuid> group;
    if (!slides) {
        std::set<QUuid> selection = groupSelection(workspace.marks());
        // The group moves only when the pressed mark belongs to a selection of two or more. With A
        // and B selected, a press on A carries both, while a press on C leaves the group empty and
        // moves C alone. Sliding a caliper always concerns the one mark.
        if (selection.count(hitMark.id) && selection.size() >= 2)
            group = std::move(selection);
    }

    MeasurementHandle handle = MeasurementHandle::start();
    bool translating = true;
    if (hit.handle) {
        handle = *hit.handle;
        // In a group, a handle press on a mark that is not a label still moves the whole mark, so
        // translating stays true. Otherwise a handle reshapes, except the start handle of a voi or
        // roi, which carries the whole region.
        if (group.empty() || isLabelTool(hitMark.tool))
            translating = handle.kind == Kind::start &&
                          (hitMark.tool == DrawTool::voi || hitMark.tool == DrawTool::roi);
    }

    ImageMeasurement mark = hitMark;
    if (hit.handle && handle.kind == Kind::start && mark.tool == DrawTool::arrow)
        if (const auto tail = foreshortenedArrowTail(mark, camera))
            mark.a = *tail;

    if (hit.handle && mark.tool == DrawTool::annotate) {
        // Moving the label drops the stored axis. Holding the start keeps the axis or fills it
        // from b - a, which has to happen before b is rewritten below.
        if (handle.kind != Kind::start)
            mark.annotationLabelAxis = std::nullopt;
        else if (!mark.annotationLabelAxis)
            mark.annotationLabelAxis = mark.b - mark.a;
        // The leader keeps its length on screen under this pane's zoom.
        const Vec3 label = camera.point(screenPosition(mark, MeasurementHandle::end(), camera));
        // Projecting a and mapping it back brings it to the view the label point comes from, so
        // the difference holds no depth offset between a and that view.
        const Vec3 anchor = camera.point(camera.project(mark.a));
        mark.b = mark.a + (label - anchor);
        mark.annotationScale = camera.scale;
    }

    MeasurementDrag drag;
    drag.handle = handle;
    drag.translating = translating;
    drag.mark = std::move(mark);
    // Needs the handle, mode and mark set above. Adding the offset to the pressed point gives the
    // anchor back: anchor at 12 and press at 10 keep an offset of 2.
    drag.grabOffset = drag.anchor() - pressed;
    drag.editing = true;
    drag.groupIDs = std::move(group);
    drag.collecting = false;
    return drag;
}

// The mark starts with a and b on the same point, and finishMeasurement drops it if it still has
// no extent by then.
ImageMeasurement newMark(Workspace &workspace, Pane pane, const Camera &camera, Vec3 pressed)
{
    const DrawTool tool = workspace.marks().tool();
    const bool onAnatomy = isRegionOnAnatomy(workspace, pane);
    const std::shared_ptr<Volume> shown = workspace.volume(pane);

    ImageMeasurement mark;
    mark.id = QUuid::createUuid();
    // The counter is read here but advanced in addMeasurement, so a dropped mark uses up no
    // number. The zero seriesNumber is likewise replaced when the mark is first stored.
    mark.number = workspace.marks().nextMeasurementNumber;
    mark.seriesNumber = 0;
    mark.tool = tool;
    mark.normal = camera.normal;
    mark.drawingRight = camera.right;
    mark.a = pressed;
    mark.b = pressed;
    mark.sliceAnchor = NativeSliceAnchor::make(anchorVolume(workspace, pane), pressed, camera.normal);
    mark.note = QString();
    mark.annotationScale = camera.scale;
    mark.sourcePane = pane;
    mark.sourcePlane = workspace.plane(pane);
    mark.sourceRotation = workspace.views().planeRotation(pane);
    if (onAnatomy)
        mark.ctSourceID = workspace.anatomy()->id;

    if (workspace.showsDetectorView())
        mark.targetVolume = workspace.nuclear();
    if (tool == DrawTool::arrow && workspace.views().showsProjection(pane))
        mark.projectionArrow = true;
    if (shown)
        mark.drawingVolumeID = shown->id;
    // A region gets at most one of ctSourceID and emissionSourceID. One that gets neither is still
    // traced to its volume by drawingVolumeID.
    if (isRegionTool(tool) && !onAnatomy && workspace.role(pane) != Pane::anatomy && workspace.nuclear())
        mark.emissionSourceID = workspace.nuclear()->id;
    // Must follow the assignments above, because it overrides both: a mark with an annotation
    // anchor belongs to the volume shown and has no slice anchor, the same rule sliceAnchor keeps.
    if (mark.annotationAnchor() && shown) {
        mark.targetVolume = shown;
        mark.sliceAnchor = std::nullopt;
    }
    return mark;
}

} // namespace

void MeasurementSession::setLabelMeasurer(TextMeasurer measurer)
{
    labelMeasurer() = std::move(measurer);
}

std::optional<MeasurementHit> MeasurementSession::hitTestMeasurement(QPointF at, Pane pane, const Camera &camera,
                                                            bool includesLabels)
{
    // A projection is tested as the MIP whatever role its pane has.
    const Pane tested = workspace().views().showsProjection(pane) ? Pane::mip : workspace().role(pane);
    const float slab = slabThickness(workspace(), pane);
    const LabelStyle labels{StationPreferences::current(), labelMeasurer(), {}};
    const DrawTool current = tool();

    const std::vector<ImageMeasurement> marks = visibleMeasurements(pane);
    std::optional<MeasurementHit> best;
    // Walks from the last drawn mark down, so of two equal hits the upper one is met first and
    // kept.
    for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
        auto candidate = ::hitTest(*mark, at, camera, tested, slab, includesLabels, labels);
        if (candidate && (!best || replacesBest(*candidate, *best, current)))
            best = std::move(candidate);
    }
    return best;
}

// Returns true once a drag is held. Each refusal comes before any state is touched, so a drag
// already under way survives a false result.
bool MeasurementSession::beginMeasurement(QPointF at, Pane pane, const Camera &camera,
                                 const std::optional<MeasurementHit> &hit, bool allowsNew)
{
    const Vec3 pressed = camera.point(at);
    // A press that maps to no patient point would give a mark of NaN.
    if (!pressed.isFinite())
        return false;

    MeasurementDrag drag;
    if (hit) {
        // An earlier drag is abandoned here, not committed.
        endMeasurementDrag();
        drag = grabbedMark(workspace(), *hit, camera, pressed);
        drag.pane = pane;
    } else {
        const DrawTool current = tool();
        const bool drawing = isRegionTool(current) || isLineTool(current) || isLabelTool(current);
        // On a projection only an arrow passes, and only when new marks are allowed; on a slice
        // allowsNew alone decides. The hint therefore appears for drawing tools on projections,
        // not for a slice press that may not start a mark.
        if (workspace().views().showsProjection(pane) ? !(current == DrawTool::arrow && allowsNew) : !allowsNew) {
            if (drawing && allowsNew)
                showInputHint(QStringLiteral("%1 is drawn on slice panes, not on a projection: only Arrow marks "
                                             "the MIP")
                                  .arg(rawValue(current)));
            return false;
        }
        if (!drawing)
            return false;
        endMeasurementDrag();
        selectMeasurement(std::nullopt, false, false);

        drag.mark = newMark(workspace(), pane, camera, pressed);
        drag.pane = pane;
        drag.handle = MeasurementHandle::end();
        drag.grabOffset = Vec3{};
        drag.translating = false;
        drag.editing = false;
        // For vertex tools this press sets a, and the later points arrive through placeVertex.
        drag.collecting = usesVertices(current);
    }
    measurementDrag.set(std::move(drag));
    return true;
}

void MeasurementSession::showInputHint(const QString &hint)
{
    Workspace &window = workspace().owner();
    window.marks().inputHint.set(hint);
    // The version keeps an old timer from wiping a newer hint: if hint 2 appears before the timer
    // of hint 1 fires, that timer finds 2 instead of 1 and leaves the text alone.
    const std::int64_t version = ++window.marks().inputHintVersion;
    QTimer::singleShot(window.marks().inputHintLifetime, &window, [window = QPointer<Workspace>(&window), version] {
        if (window && window->marks().inputHintVersion == version)
            window->marks().inputHint.set(QString());
    });
}

void MeasurementSession::placeVertex(Vec3 point, Pane pane, bool finishing)
{
    if (!measurementDrag() || !measurementDrag()->collecting || measurementDrag()->pane != pane)
        return;
    if (!point.isFinite())
        return;
    MeasurementDrag drag = *measurementDrag();
    ImageMeasurement &mark = drag.mark;
    // Until a vertex exists, the start point is the previous point.
    const Vec3 last = mark.vertices.empty() ? mark.a : mark.vertices.back();
    const bool near = (point - last).length() <= samePoint;

    if (finishing) {
        if (!near) {
            // A finishing point away from the last one becomes b and is not added as a vertex.
            mark.b = mark.perpendicularPoint(point);
        } else if (!mark.vertices.empty()) {
            // The second press of a double click repeats the last vertex.
            mark.b = mark.vertices.back();
            // The vertex moves into b, so it must leave the list or the point would count twice:
            // vertices P1, P2 finished at P2 become vertices P1 and b = P2.
            mark.vertices.pop_back();
        }
        measurementDrag.set(std::move(drag));
        finishMeasurement(pane);
        return;
    }

    if (near)
        return;
    // Computed before the point is pushed, while the mark still holds just the earlier points.
    mark.b = mark.perpendicularPoint(point);
    if (isThreePointTool(mark.tool) && !mark.vertices.empty()) {
        // finishMeasurement reads the drag again, so the changed copy has to be set first.
        measurementDrag.set(std::move(drag));
        finishMeasurement(pane);
        return;
    }
    mark.vertices.push_back(point);
    measurementDrag.set(std::move(drag));
}

void MeasurementSession::finishMeasurement(Pane pane)
{
    if (!measurementDrag() || measurementDrag()->pane != pane)
        return;
    // A copy, since the drag is cleared before its fields are last used.
    const MeasurementDrag drag = *measurementDrag();
    ImageMeasurement mark = drag.mark;
    if (drag.translating)
        mark.sliceAnchor = sliceAnchor(mark);
    // An edited mark that left the list while it was held (deleted, or never
    // this workspace's) is dropped: committing it would bring it back as a
    // new mark.
    if (!mark.hasExtent() || (drag.editing && !isStored(*this, mark.id))) {
        endMeasurementDrag();
        return;
    }

    // Cleared before storing; otherwise displayedMeasurements would show a new mark twice, from
    // the list and from the drag.
    measurementDrag.set(std::nullopt);
    if (!drag.editing && mark.tool == DrawTool::annotate) {
        annotationDraft.set(std::move(mark));
        return;
    }

    const bool grouped = !drag.groupIDs.empty();
    if (grouped) {
        for (Workspace *member : measurementOwner().allWorkspaces()) {
            if (member->marks().groupPreviews->empty())
                continue;
            // Copied because the previews are emptied before they are committed. Marks no longer
            // stored are skipped, as addMeasurement would append them as new.
            const std::map<QUuid, ImageMeasurement> previews = member->marks().groupPreviews();
            member->marks().groupPreviews.set({});
            for (const auto &[id, preview] : previews)
                if (isStored(member->marks(), id))
                    member->marks().addMeasurement(preview, true);
        }
    }
    // A grouped commit keeps the selection, so the same marks can be moved again together.
    addMeasurement(std::move(mark), grouped);
}

std::optional<NativeSliceAnchor> MeasurementSession::sliceAnchor(const ImageMeasurement &mark) const
{
    if (mark.annotationAnchor())
        return std::nullopt;
    return NativeSliceAnchor::make(anchorVolume(workspace(), mark.sourcePane), mark.a, mark.normal);
}

// Gives the moving version of a mark, from the held drag or a group preview, and nothing for a
// mark at rest.
std::optional<ImageMeasurement> MeasurementSession::liveVersion(const std::optional<QUuid> &id) const
{
    const std::optional<MeasurementDrag> &drag = measurementDrag();
    const std::optional<QUuid> dragged = drag ? std::optional<QUuid>(drag->mark.id) : std::nullopt;
    // With no id and no drag both sides are empty and equal, hence the second test of drag.
    if (id == dragged)
        return drag ? std::optional<ImageMeasurement>(drag->mark) : std::nullopt;
    if (!id)
        return std::nullopt;
    const auto preview = groupPreviews->find(*id);
    if (preview == groupPreviews->end())
        return std::nullopt;
    return preview->second;
}
