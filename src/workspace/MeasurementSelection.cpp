/*
 * Turns a mark's id into changes of selection, grid and card state. Selecting in bulk gathers the
 * marks that meet the pane's view and selects each in the workspace that holds it, adopting those
 * no workspace of the group holds. Revealing works in a fixed order: find the holder, select,
 * bring a suitable pane into view, focus it, and only then move its location and pan. Card changes
 * are published in the mark list first and then saved through the patient notes, provided these
 * and a source volume exist.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>
#include <cmath>

// Selecting marks in bulk, bringing the grid to a mark chosen in the list, and
// keeping each statistics card and projection callout where the user left it.

namespace {

// The result points into the list itself, so it must not be kept across a change to that list;
// null means no mark has the id.
const ImageMeasurement *findMark(const std::vector<ImageMeasurement> &marks, const QUuid &id)
{
    const auto found = std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement &mark) { return mark.id == id; });
    return found == marks.end() ? nullptr : &*found;
}

bool holds(const MeasurementSession &marks, const QUuid &id)
{
    return findMark(marks.measurements(), id) != nullptr;
}

bool isSelected(const MeasurementSession &marks, const QUuid &id)
{
    const auto &selection = marks.selectedIDs();
    return std::find(selection.begin(), selection.end(), id) != selection.end();
}

// The centre of a mark's region, else its first point.
Vec3 centreOf(const ImageMeasurement &mark)
{
    if (const std::optional<Region> region = mark.region())
        return region->center;
    return mark.a;
}

bool isShownSlot(const GridRows &rows, int slot)
{
    const std::vector<int> shown = rows.shownPaneOrder();
    return std::find(shown.begin(), shown.end(), slot) != shown.end();
}

bool isEnlarged(const GridRows &rows)
{
    return rows.maximizedPane() || rows.singlePane() || rows.maximizedAssignment();
}

// The volume a reveal looks for a mark on in a pane of the layout.
std::shared_ptr<Volume> revealVolume(const Workspace &workspace, Pane pane)
{
    switch (workspace.role(pane)) {
    case Pane::emission:
        return workspace.nuclear();
    case Pane::anatomy:
        return workspace.anatomy();
    default:
        return workspace.anatomy() ? workspace.anatomy() : workspace.nuclear();
    }
}

// Whether the focused pane already shows the volume a region was measured on.
bool focusedShowsSource(const Workspace &workspace, const ImageMeasurement &mark)
{
    const Pane focused = workspace.focusedPane();
    if (!isRegionTool(mark.tool) || workspace.views().showsProjection(focused))
        return false;
    const Pane role = workspace.role(focused);
    // Without a CT source the region counts as measured on the emission volume, so the anatomy
    // pane can't match. With one, the emission pane can't, and the anatomy's id decides.
    if (!mark.ctSourceID) {
        const std::optional<QUuid> emission =
            workspace.nuclear() ? std::optional(workspace.nuclear()->id) : std::nullopt;
        return role != Pane::anatomy && mark.emissionSourceID == emission;
    }
    return role != Pane::emission && workspace.anatomy() && *mark.ctSourceID == workspace.anatomy()->id;
}

// Within 0…1; below 0 and not a number give 0.
double unitFraction(double value)
{
    if (std::isnan(value) || value < 0)
        value = 0;
    // Written as a negated comparison so that 1 itself and infinity both end as 1: 1.7 gives 1,
    // 0.4 stays 0.4.
    if (!(value < 1))
        value = 1;
    return value;
}

// The panes of the layout that can show the mark, with their slots: no MIP,
// no slot showing another row, and for a mark without an annotation anchor
// only panes showing, unprojected, a volume the mark applies to.
std::vector<std::pair<int, Pane>> revealCandidates(const Workspace &workspace, const ImageMeasurement &mark)
{
    const std::vector<Pane> layout = workspace.rows().layoutPanes();
    const auto anchor = mark.annotationAnchor();
    std::vector<std::pair<int, Pane>> candidates;
    for (std::size_t index = 0; index < layout.size(); ++index) {
        const Pane candidate = layout[index];
        // The position in the layout doubles as the slot number, which is why it can be looked up
        // among the assigned panes.
        if (candidate == Pane::mip || workspace.rows().assignedPanes->count(int(index)))
            continue;
        if (!anchor) {
            // Only a stored override that is switched on rules the pane out; a pane without an
            // entry counts as unprojected here.
            const auto override = workspace.views().projectionOverrides->find(candidate);
            if (override != workspace.views().projectionOverrides->end() && override->second)
                continue;
            const std::shared_ptr<Volume> shown = revealVolume(workspace, candidate);
            if (!shown || !mark.applies(*shown))
                continue;
        }
        candidates.emplace_back(int(index), candidate);
    }
    return candidates;
}

// Shows the mark's plane and rotation in the pane (a region keeps the pane's)
// and pans so that its centre is in the middle.
void centreOnMark(Workspace &w, const ImageMeasurement &mark, Pane pane)
{
    if (!isRegionTool(mark.tool)) {
        // With synchronized panes and an emission-only MIP, one plane is set for the whole view;
        // otherwise only this pane's entry changes.
        if (w.mipShowsEmissionOnly() && w.views().synchronized())
            w.views().clinicalPlane.set(mark.sourcePlane);
        else
            w.views().mprPlanes.modify([&](auto &planes) { planes[pane] = mark.sourcePlane; });
        w.views().rotatePlane(pane, mark.sourceRotation);
    }

    const Vec3 centre = centreOf(mark);
    if (w.tabs().isObliqueSession)
        w.views().propagateSliceLocation(centre, pane);
    else
        w.views().setPaneLocation(centre, pane);

    // Taken after plane, rotation and location are set, because the remaining offset has to be
    // measured in the final view. The offset is split along the camera's right and down axes and
    // added to the stored pan: from a pan of (4, 0), a centre 10 to the right and 3 below the
    // middle gives (14, 3).
    const Camera unit = w.views().camera(pane, QSizeF(1, 1));
    const auto stored = w.views().pan->find(w.viewKey(pane));
    const Vec2 start = stored == w.views().pan->end() ? Vec2{} : stored->second;
    const Vec3 shift = centre - unit.center;
    w.views().setPan(Vec2{start.x + shift.dot(unit.right), start.y + shift.dot(unit.down)}, pane);
}

} // namespace

void Workspace::selectAllMeasurements(Pane pane)
{
    // A pane that has not reported its size yet is treated as 512 by 512.
    const auto reported = views().viewportSizes.find(pane);
    const Camera view = views().camera(pane, reported == views().viewportSizes.end() ? QSizeF(512, 512) : reported->second);
    const bool projection = views().showsProjection(pane);
    const Pane sectionPane = projection ? Pane::mip : role(pane);
    const auto slab = slabs->find(pane);
    const float thickness = slab == slabs->end() ? 0.0f : slab->second.thickness;

    std::vector<ImageMeasurement> candidates;
    for (ImageMeasurement &mark : marks().visibleMeasurements(pane))
        if (mark.section(view, sectionPane, thickness))
            candidates.push_back(std::move(mark));
    // These regions come from the notes rather than the pane's visible marks and skip the section
    // test, so a mark may now be listed twice.
    if (projection && nuclear() && marks().patientNotes)
        for (const PatientNotes::Entry &entry : marks().patientNotes->regionEntries(nuclear()->id))
            candidates.push_back(entry.mark);

    // Starts from an empty selection, since each mark below is added by extending it.
    marks().selectMeasurement(std::nullopt, false, false);
    Workspace &group = marks().measurementOwner();
    std::set<QUuid> handled;
    for (const ImageMeasurement &mark : candidates) {
        // A second entry with the same id is dropped, so no mark is selected twice.
        if (!handled.insert(mark.id).second)
            continue;
        const std::vector<Workspace *> members = group.allWorkspaces();
        // The selection belongs to the workspace whose list holds the mark, which may be another
        // member of the group.
        const auto holder = std::find_if(members.begin(), members.end(),
                                         [&](Workspace *member) { return holds(member->marks(), mark.id); });
        if (holder != members.end()) {
            (*holder)->marks().selectMeasurement(mark.id, true, false);
            continue;
        }
        // The mark is selected only if it is really in the list after adoption.
        marks().adoptMeasurement(mark);
        if (holds(marks(), mark.id))
            marks().selectMeasurement(mark.id, true, false);
    }
}

// Selects the mark and brings it into view, in this workspace or in the assigned row that holds
// it. An unknown id changes nothing, and no id clears the active workspace's selection.
void Workspace::revealMeasurement(std::optional<QUuid> id, bool extendingSelection)
{
    if (!id) {
        activeWorkspace().marks().selectMeasurement(std::nullopt, false, false);
        return;
    }

    // This workspace's own marks are looked at first. The slot stays empty in that case, and this
    // later decides between choosing a layout pane and showing the row's slot.
    Workspace *holder = holds(marks(), *id) ? this : nullptr;
    std::optional<int> slot;
    if (!holder) {
        for (const auto &[number, row] : rows().assignedPanes())
            if (row && holds(row->marks(), *id)) {
                holder = row.get();
                slot = number;
                break;
            }
    }
    if (!holder)
        return;
    Workspace &w = *holder;
    // A copy: the steps below may rebuild the holder's list.
    const ImageMeasurement mark = *findMark(w.marks().measurements(), *id);

    // A mark on another detector view of a planar series needs its frame shown first, so that the
    // steps below work on the volume it was drawn on.
    const std::shared_ptr<Volume> &target = mark.targetVolume;
    if (target && target->detectorView && target != w.nuclear() && w.planarSeries) {
        const auto &frames = w.planarSeries->frames;
        const auto frame = std::find_if(frames.begin(), frames.end(),
                                        [&](const ReferenceCapture &capture) { return capture.planarVolume == target; });
        if (frame != frames.end())
            w.showPlanarFrame(std::int64_t(frame - frames.begin()));
    }

    w.marks().selectMeasurement(*id, extendingSelection, true);
    // If the mark is not selected after this call, as when extending takes it out again, the grid
    // stays where it is.
    if (!isSelected(w.marks(), *id))
        return;

    Pane pane = w.focusedPane();
    if (slot) {
        // A slot that is already in view is left alone unless something is enlarged; then the
        // row's slot is enlarged instead.
        if (!isShownSlot(rows(), *slot) || isEnlarged(rows()))
            rows().maximizedAssignment.set(*slot);
    } else {
        // With no suitable pane the mark stays selected, but neither grid nor location moves.
        const std::vector<std::pair<int, Pane>> candidates = revealCandidates(*this, mark);
        if (candidates.empty())
            return;
        // The focused pane is preferred for anchored marks and when it already shows the region's
        // volume, otherwise the pane the mark was drawn in. If the preferred pane is no candidate,
        // the first one in layout order is taken.
        const Pane preferred =
            mark.annotationAnchor() || focusedShowsSource(*this, mark) ? focusedPane() : mark.sourcePane;
        const auto chosen = std::find_if(candidates.begin(), candidates.end(),
                                         [&](const auto &candidate) { return candidate.second == preferred; });
        const auto [index, chosenPane] = chosen != candidates.end() ? *chosen : candidates.front();
        pane = chosenPane;
        if (!isShownSlot(rows(), index) || isEnlarged(rows()))
            rows().showSinglePane(pane);
    }

    w.focus(pane);

    // An anchored mark moves the location of the panes in view and leaves plane, rotation and pan
    // alone; other marks are centred in the one pane.
    if (const std::optional<Vec3> anchor = mark.annotationAnchor()) {
        const std::shared_ptr<Volume> shown = w.volume(pane);
        if (!shown || !mark.applies(*shown))
            return;
        const Vec3 point = *anchor;
        w.updateSharedCursor(*shown, point);
        w.jumpToMeasurement(mark, point, pane);
        // The owner's visible panes cover the other rows too. Each one checks for itself whether
        // the mark applies, so unsuitable panes keep their location.
        owner().forEachVisiblePane(
            [&mark, point](Workspace &workspace, Pane visible) { workspace.jumpToMeasurement(mark, point, visible); });
        return;
    }

    centreOnMark(w, mark, pane);
}

// A plain click selects the mark and folds or unfolds its card in this pane; an extending click
// changes only the selection.
void Workspace::toggleStatisticsCard(const QUuid &id, Pane pane, bool extending)
{
    if (!holds(marks(), id))
        return;
    focus(pane);
    marks().selectMeasurement(id, extending, false);
    if (extending)
        return;

    std::optional<ImageMeasurement> changed;
    marks().measurements.modify([&](auto &list) {
        for (ImageMeasurement &mark : list) {
            if (mark.id != id)
                continue;
            // Erasing reports whether the pane was listed: if it was, the card is now unfolded, if
            // not, the pane is added and the card folds.
            if (!mark.collapsedStatisticsPanes.erase(pane))
                mark.collapsedStatisticsPanes.insert(pane);
            // Copied out so that saving happens after the list change is finished.
            changed = mark;
        }
    });
    if (changed)
        storeStatisticsCard(*changed, pane);
}

void Workspace::moveStatisticsCard(const QUuid &id, Pane pane, QPointF to, QSizeF within)
{
    // NaN sizes are refused like empty ones.
    if (marks().measurementDrag() || !(within.width() > 0) || !(within.height() > 0))
        return;
    const ImageMeasurement *mark = findMark(marks().measurements(), id);
    if (!mark)
        return;
    // Stored as a fraction of the pane, so the position carries over to other sizes: (150, 300)
    // within 600 by 400 becomes (0.25, 0.75). A point outside the pane is brought to its edge.
    const QPointF fraction(unitFraction(to.x() / within.width()), unitFraction(to.y() / within.height()));
    // An unchanged position is neither published nor saved again.
    if (const auto stored = mark->statisticsBoxAnchors.find(pane);
        stored != mark->statisticsBoxAnchors.end() && stored->second.x() == fraction.x()
        && stored->second.y() == fraction.y())
        return;

    std::optional<ImageMeasurement> changed;
    marks().measurements.modify([&](auto &list) {
        for (ImageMeasurement &entry : list)
            if (entry.id == id) {
                entry.statisticsBoxAnchors[pane] = fraction;
                changed = entry;
            }
    });
    if (changed)
        storeStatisticsCard(*changed, pane);
}

// Saves position and folding together, so changing one writes the other as it stands. A card
// without an anchor in this pane is saved with no centre set.
void Workspace::storeStatisticsCard(const ImageMeasurement &mark, Pane pane)
{
    const std::shared_ptr<Volume> source = marks().sourceVolume(mark);
    if (!source || !marks().patientNotes)
        return;
    StudyAnnotations::Box box;
    if (const auto anchor = mark.statisticsBoxAnchors.find(pane); anchor != mark.statisticsBoxAnchors.end())
        box.center = anchor->second;
    box.collapsed = mark.collapsedStatisticsPanes.count(pane) > 0;
    marks().patientNotes->annotationFiles.saveBox(box, mark.id, pane, false, *source);
}

// Callouts keep their state in maps by pane and id instead of in the mark, so the box is put
// together from these. The true passed to saveBox sets it apart from a statistics card, which
// passes false.
void Workspace::storeMIPCallout(const QUuid &id, const std::shared_ptr<Volume> &volume, Pane pane)
{
    if (!volume || !marks().patientNotes)
        return;
    StudyAnnotations::Box box;
    if (const auto anchors = marks().mipCalloutAnchors->find(pane); anchors != marks().mipCalloutAnchors->end())
        if (const auto anchor = anchors->second.find(id); anchor != anchors->second.end())
            box.center = anchor->second;
    if (const auto collapsed = marks().collapsedMIPCallouts->find(pane); collapsed != marks().collapsedMIPCallouts->end())
        box.collapsed = collapsed->second.count(id) > 0;
    marks().patientNotes->annotationFiles.saveBox(box, id, pane, true, *volume);
}

// Moves the pane's location to the point, unless it shows a projection or a volume the mark
// doesn't apply to. Synchronized panes share one location, so a single write moves them all;
// otherwise only this pane's entry changes.
void Workspace::jumpToMeasurement(const ImageMeasurement &mark, Vec3 point, Pane pane)
{
    if (views().showsProjection(pane))
        return;
    const std::shared_ptr<Volume> shown = volume(pane);
    if (!shown || !mark.applies(*shown))
        return;
    if (views().synchronized())
        views().sliceLocation.set(point);
    else
        views().paneLocations.modify([&](auto &locations) { locations[pane] = point; });
}
