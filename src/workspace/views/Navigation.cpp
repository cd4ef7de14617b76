/*
 * Keeps the location, plane, rotation, pan and zoom of a window's panes in step. A scroll turns a
 * step into a patient point and stores it, propagation writes the shared cursor and the panes on
 * screen, and linking converts the point for one target pane at a time. A workspace holds its
 * location in one of two forms, a single slice location while synchronized or one per pane
 * otherwise, and switching between them rewrites both. The current view has to be read before the
 * mode flips, because the flag decides which form counts.
 */
#include "workspace/Workspace.h"

#include "preferences/StationPreferences.h"
#include "volume/Volume.h"
#include "workspace/QuaternionArithmetic.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

// The shared cursor and the operations that keep the panes of a window on the
// same anatomy: locations carried across frames of reference and comparison
// rows, the sync, reset and fit commands, and slice scrolling. The cursor and
// the grid live on the owner; rows read and write the owner's.

namespace {

constexpr std::array<Pane, 7> allPanes{Pane::axial,   Pane::sagittal, Pane::coronal, Pane::mip,
                                       Pane::anatomy, Pane::emission, Pane::fused};
constexpr std::array<Pane, 3> clinicalPanes{Pane::anatomy, Pane::emission, Pane::fused};

bool isClinicalPane(Pane pane)
{
    return std::find(clinicalPanes.begin(), clinicalPanes.end(), pane) != clinicalPanes.end();
}

// The frame a cursor records: the frame-of-reference UID, else the volume's
// own identity.
QString frameOf(const Volume &volume)
{
    return volume.frame.isEmpty() ? volume.id.toString(QUuid::WithoutBraces).toUpper() : volume.frame;
}

// NaN never equals itself, so a coordinate that is not a number counts as
// a change and is written.
bool samePoint(Vec3 a, Vec3 b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Stores a pane's location where the pane reads it; an equal location is not
// written again.
void storeLocation(PaneViews &views, Pane pane, Vec3 point)
{
    // While synchronized, one point serves the whole workspace and the per-pane table is left
    // alone. Skipping equal points matters because a write to a published value announces a
    // change.
    if (views.synchronized()) {
        if (!samePoint(views.sliceLocation(), point))
            views.sliceLocation.set(point);
        return;
    }
    const auto found = views.paneLocations->find(pane);
    if (found != views.paneLocations->end() && samePoint(found->second, point))
        return;
    views.paneLocations.modify([&](auto &locations) { locations[pane] = point; });
}

// A point of one volume at the same place in another: unchanged on a shared
// frame of reference, else at the same relative position in the boxes.
Vec3 carry(const Volume &from, Vec3 point, const Volume &to)
{
    return from.sharesFrame(to) ? point : from.proportionalPoint(point, to);
}

template <typename Value>
void copyEntry(Published<std::map<Pane, Value>> &table, Pane from, const std::vector<Pane> &to)
{
    // The value is copied out before the loop, so erasing or overwriting entries cannot disturb
    // it. A missing source entry erases the targets too; otherwise they would keep an old value
    // where the source pane uses the default.
    table.modify([&](std::map<Pane, Value> &entries) {
        const auto source = entries.find(from);
        const std::optional<Value> value = source != entries.end() ? std::optional(source->second) : std::nullopt;
        for (const Pane pane : to) {
            if (value)
                entries[pane] = *value;
            else
                entries.erase(pane);
        }
    });
}

// The export plan moves its stacks with the preview; these are the two
// places that hand it a point and a step.
void syncExportSlices(BatchPlan &plan, Vec3 point)
{
    if (point.isFinite())
        plan.syncSlices(point);
}

void scrollExportSlice(BatchPlan &plan, Pane pane, float step)
{
    plan.scrollSlice(pane, step);
}

} // namespace

// Stores the workspace's location and, only while synchronized, moves the shared cursor as well.
// The cursor needs a volume to interpret the point, taken from the focused pane, then the anatomy,
// then the nuclear volume; with none of them the cursor stays where it was.
void PaneViews::setSliceLocation(Vec3 point)
{
    sliceLocation.set(point);
    if (!synchronized())
        return;
    std::shared_ptr<Volume> shown = workspace().volume(workspace().focusedPane());
    if (!shown)
        shown = workspace().anatomy() ? workspace().anatomy() : workspace().nuclear();
    if (shown)
        workspace().updateSharedCursor(*shown, point);
}

// False also covers the undecidable cases, with no cursor or no volume in the pane. Rows under
// comparison are exempt because their locations move by row mapping and do not write the shared
// cursor in propagateSliceLocation().
bool PaneViews::cursorFromOtherFrame(Pane pane) const
{
    if (workspace().showsDetectorView() || (workspace().primaryOwner && workspace().primaryOwner->rows().comparing()))
        return false;
    const std::optional<PatientCursor> &cursor = workspace().owner().views().sharedCursor();
    const std::shared_ptr<Volume> shown = workspace().volume(pane);
    if (!cursor || !shown)
        return false;
    return frameOf(*shown) != cursor->sourceFrame;
}

// Takes a snapshot by value of the cursor, the locations of every workspace in the window and the
// pane's playing state. It has to be called before the pick, since the returned function restores
// whatever held at the time of this call.
std::function<void()> PaneViews::makeCursorUndo(Pane pane)
{
    struct Locations {
        QPointer<Workspace> workspace;
        Vec3 slice;
        std::map<Pane, Vec3> panes;
    };
    Workspace &windowOwner = workspace().owner();
    std::vector<Locations> captured;
    for (Workspace *workspace : windowOwner.allWorkspaces())
        captured.push_back({workspace, workspace->views().sliceLocation(), workspace->views().paneLocations()});

    // Initialisers are looked up in the enclosing scope, so the cursor is read through the outer
    // reference and not through the QPointer of the same name. The QPointers let a workspace be
    // destroyed before the undo runs; it is then skipped.
    return [windowOwner = QPointer<Workspace>(&windowOwner), cursor = windowOwner.views().sharedCursor(),
            captured = std::move(captured), picked = QPointer<Workspace>(&workspace()), pane, playing = isPlaying(pane)] {
        if (windowOwner && !(windowOwner->views().sharedCursor() == cursor))
            windowOwner->views().sharedCursor.set(cursor);
        for (const Locations &locations : captured) {
            if (!locations.workspace)
                continue;
            Workspace &workspace = *locations.workspace;
            if (!samePoint(workspace.views().sliceLocation(), locations.slice))
                workspace.views().sliceLocation.set(locations.slice);
            if (workspace.views().paneLocations() != locations.panes)
                workspace.views().paneLocations.set(locations.panes);
        }
        // A pick in a projection stops its rotation; the undo resumes it.
        if (picked && picked->views().showsProjection(pane))
            picked->views().setPlaying(playing, pane);
    };
}

void PaneViews::propagateSliceLocation(Vec3 point, Pane pane)
{
    // The export plan follows first, so it moves even when one of the early returns below ends the
    // call.
    if (workspace().tabs().isBatchPreview && workspace().tabs().batchPlan)
        syncExportSlices(*workspace().tabs().batchPlan, point);
    // In a comparison row the point goes through the pane's own setter, and the shared cursor is
    // not written here.
    if (workspace().primaryOwner && workspace().primaryOwner->rows().comparing()) {
        setPaneLocation(point, pane);
        return;
    }
    const std::shared_ptr<Volume> shown = workspace().volume(pane);
    if (!shown)
        return;
    workspace().updateSharedCursor(*shown, point);
    storeLocation(*this, pane, point);

    // Every pane on screen moves, linked or not.
    Workspace &windowOwner = workspace().owner();
    const std::vector<int> order = windowOwner.rows().shownPaneOrder();
    std::set<int> slots;
    // Keeps the slots that are both visible and in the shown order: visible 0, 1, 2 with order 2,
    // 0 leaves 0 and 2.
    for (const int slot : windowOwner.rows().visibleSlots())
        if (std::find(order.begin(), order.end(), slot) != order.end())
            slots.insert(slot);
    windowOwner.forEachPaneAt(slots, [](int) { return true; }, [this, pane, point](Workspace &other, Pane otherPane) {
        if (&other != &workspace() || otherPane != pane)
            storeLocation(other.views(), otherPane, point);
    });
}

// Brings a point from the source pane to one linked target pane. The point is carried by frame of
// reference or by relative position, and between two comparison rows the row mapping replaces that
// result when it yields one. The source pane itself is skipped.
void PaneViews::applyLinkedLocation(Workspace &target, Pane targetPane, Workspace &source, Pane sourcePane,
                                    const Volume &sourceVolume, Vec3 point, bool comparing)
{
    if (&target == &source && targetPane == sourcePane)
        return;
    const std::shared_ptr<Volume> shown = target.volume(targetPane);
    if (!shown)
        return;
    // Two MR series of one study are often different sequences that the
    // reader wants to scroll apart; they follow each other only on request.
    if (&sourceVolume != shown.get() && sourceVolume.modality == u"MR" && shown->modality == u"MR"
        && !source.owner().rows().comparing()) {
        // Even with the preference on, two different MR series need a shared frame; outside a
        // comparison they are not matched by relative position.
        if (!StationPreferences::current().mrSync || !sourceVolume.sharesFrame(*shown))
            return;
    }
    Vec3 carried = carry(sourceVolume, point, *shown);

    if (comparing && source.primaryOwner) {
        const Workspace &primary = *source.primaryOwner;
        const auto from = source.rows().slot(sourcePane);
        const auto to = target.rows().slot(targetPane);
        if (from && to) {
            const std::int64_t count = primary.rows().preset->paneCount();
            // Slots are numbered row by row over two rows. With 6 panes a row has 3 slots, so slot
            // 4 lies in row 1, whose lead is slot 3. The minimum of 1 keeps the divisions valid
            // for a one-pane preset.
            const std::int64_t perRow = std::max<std::int64_t>(1, count / 2);
            const std::int64_t fromRow = *from / perRow;
            const std::int64_t toRow = *to / perRow;
            // Panes in the same row keep the plainly carried point, as do rows for which no
            // mapping exists.
            if (fromRow != toRow)
                if (const auto mapped = primary.views().mapBetweenRows(sourceVolume, point, *from, fromRow * perRow,
                                                                       toRow * perRow, *shown))
                    carried = *mapped;
        }
    }
    storeLocation(target.views(), targetPane, carried);
}

// Goes through the lead volumes of both rows: source volume to source lead, across to the target
// lead, then to the target volume. The scan alignment is applied between the leads, so it acts the
// same whichever volume of a row a pane shows. Without a volume in either lead slot there is no
// result.
std::optional<Vec3> PaneViews::mapBetweenRows(const Volume &sourceVolume, Vec3 point, std::int64_t sourceSlot,
                                              std::int64_t sourceLead, std::int64_t targetLead,
                                              const Volume &targetVolume) const
{
    const GridRows &rows = workspace().rows();
    const auto leadVolume = [&rows](std::int64_t slot) -> std::shared_ptr<Volume> {
        const auto row = rows.assignedPanes->find(int(slot));
        if (row == rows.assignedPanes->end() || !row->second)
            return nullptr;
        return row->second->anatomy() ? row->second->anatomy() : row->second->nuclear();
    };
    const std::shared_ptr<Volume> a = leadVolume(sourceLead);
    const std::shared_ptr<Volume> b = leadVolume(targetLead);
    if (!a || !b)
        return std::nullopt;
    const Vec3 inSource = carry(sourceVolume, point, *a);
    Vec3 inTarget = carry(*a, inSource, *b);
    // Only z is realigned; x and y stay as carried. With scale 2 and offset 10, z 100 in the first
    // row becomes 210 in the second, and 210 on the way back becomes (210 - 10) / 2 = 100.
    if (const std::optional<float> offset = rows.scanOffset()) {
        const std::int64_t count = rows.preset->paneCount();
        const bool fromFirstRow = count <= 1 ? sourceSlot <= 0 : sourceSlot < count / 2;
        // A scale of 0 could not be undone; such an alignment moves nothing.
        if (fromFirstRow)
            inTarget.z = inSource.z * rows.scanScale + *offset;
        else if (rows.scanScale != 0)
            inTarget.z = (inSource.z - *offset) / rows.scanScale;
    }
    return carry(*b, inTarget, targetVolume);
}

// Toggles synchronization for the owner and those rows that agree with it, after dropping marked
// panes, the linked selection and the scan offset. The old state is kept in `was` because the
// owner flips before its rows are compared.
void PaneViews::syncPanes()
{
    Workspace &windowOwner = workspace().owner();
    const bool was = windowOwner.views().synchronized();
    windowOwner.rows().markedPanes.set({});
    windowOwner.rows().linkedSelection.set({});
    windowOwner.rows().scanOffset.set(std::nullopt);

    // When synchronization ends before a cursor was ever placed, the active pane's location
    // becomes the cursor.
    if (was && !windowOwner.views().sharedCursor()) {
        Workspace &active = windowOwner.activeWorkspace();
        const Pane focused = active.focusedPane();
        if (const std::shared_ptr<Volume> shown = active.volume(focused))
            active.updateSharedCursor(*shown, active.views().sliceLocationFor(focused));
    }

    // Rows that already differ from the owner are left as they are.
    std::vector<std::shared_ptr<Workspace>> rows;
    for (const auto &[slot, row] : windowOwner.rows().assignedPanes())
        if (row && row.get() != &windowOwner)
            rows.push_back(row);
    if (windowOwner.views().synchronized() == was)
        windowOwner.views().switchSynchronization(was);
    // The state is tested again right before the switch: a row assigned to two slots is in the
    // list twice and would otherwise be flipped back.
    for (const std::shared_ptr<Workspace> &row : rows)
        if (row->views().synchronized() == was)
            row->views().switchSynchronization(was);
}

// Converts the view state between the two modes, taking one reference pane as the model. Both
// directions end with every pane at the reference pane's location.
void PaneViews::switchSynchronization(bool leaving)
{
    const Pane focused = workspace().focusedPane();
    Pane reference = focused;
    // A clinical grid does not show the other panes, so a focus left on one of those would be a
    // poor model; the fused pane stands in.
    if (workspace().rows().gridLayout() == GridLayout::clinical && !workspace().rows().singlePane() && !isClinicalPane(focused))
        reference = Pane::fused;
    // Read while the old mode still holds, because the flag is changed further down.
    const Vec3 location = sliceLocationFor(reference);
    const std::vector<Pane> clinical(clinicalPanes.begin(), clinicalPanes.end());

    if (leaving) {
        // The clinical panes keep showing what they showed through the shared
        // axial view key.
        copyEntry(pan, Pane::axial, clinical);
        copyEntry(zoom, Pane::axial, clinical);
        copyEntry(paneRoll, Pane::axial, clinical);
        mprPlanes.modify([&](auto &planes) {
            for (const Pane pane : clinical)
                planes[pane] = clinicalPlane();
        });
    } else {
        // On joining, the reference pane's plane, pan, zoom and roll move to the clinical plane
        // and the axial key that the clinical panes share. Plane and rotation are read before
        // anything is overwritten. If the pane already shows the oblique rotation, the product
        // below leaves the drag rotation unchanged.
        if (isClinicalPane(reference)) {
            const Pane shownPlane = workspace().plane(reference);
            const Quaternion shownRotation = planeRotation(reference);
            clinicalPlane.set(shownPlane);
            copyEntry(pan, reference, {Pane::axial});
            copyEntry(zoom, reference, {Pane::axial});
            copyEntry(paneRoll, reference, {Pane::axial});
            // The shared oblique rotation becomes the rotation the pane showed.
            dragRotation.set(shownRotation * inverse(obliqueRotation()) * dragRotation());
        }
        // One window setting is assembled for all panes. A focused fused pane supplies both
        // halves; a focused emission or MIP pane has no say over the anatomical half, and a
        // focused anatomy pane none over the emission half, so the last suitable pane supplies it.
        const Pane anatomyPane = focused == Pane::emission || focused == Pane::mip ? workspace().lastAnatomyPane : focused;
        const Pane emissionPane = focused == Pane::anatomy ? workspace().lastEmissionPane : focused;
        const PaneIntensity shared{workspace().intensity(anatomyPane).anatomicalSetting, workspace().intensity(emissionPane).emission};
        PaneWindows everyPane;
        for (const Pane pane : allPanes)
            everyPane[pane] = shared;
        workspace().windows.set(everyPane);
    }

    // Both location forms are filled with the same point, so no pane jumps whichever one the new
    // mode reads.
    synchronized.set(!leaving);
    unlinkedRotationOffsets.set({});
    sliceLocation.set(location);
    std::map<Pane, Vec3> everyPane;
    for (const Pane pane : allPanes)
        everyPane[pane] = location;
    paneLocations.set(everyPane);
}

// Spreads one pane's view by writing its own location, pan and zoom back through the setters and
// handing plane, rotation and roll to the linked panes. Projections and workspaces with a
// reference series are left out.
void PaneViews::broadcastPaneView(Pane pane)
{
    if (showsProjection(pane) || workspace().referenceSeries())
        return;
    setPaneLocation(sliceLocationFor(pane), pane);

    const Pane key = workspace().viewKey(pane);
    const Quaternion shownRotation = planeRotation(pane);
    const auto rollEntry = paneRoll->find(key);
    const float roll = rollEntry != paneRoll->end() ? rollEntry->second : 0.0f;
    const Pane shownPlane = workspace().plane(pane);
    // Without a grid slot for the focused pane, plane and rotation are not passed on, but
    // location, pan and zoom still are. Every linked pane gets its plane in a first pass before
    // any adopts the rotation; the values were read beforehand, so the first pass cannot alter
    // them.
    if (const auto from = workspace().rows().slot(workspace().focusedPane())) {
        workspace().owner().rows().propagateToLinkedPanes(*from, [this, shownPlane, pane](Workspace &target, Pane targetPane) {
            assignPlane(target, targetPane, workspace(), shownPlane, pane);
        });
        workspace().owner().rows().propagateToLinkedPanes(*from, [shownRotation, roll](Workspace &target, Pane targetPane) {
            adoptPlaneRotation(shownRotation, roll, target, targetPane);
        });
    }

    const auto panEntry = pan->find(key);
    const auto zoomEntry = zoom->find(key);
    // A missing entry stands for the default view, pan 0, 0 and zoom 1, and is passed on as such.
    setPan(panEntry != pan->end() ? panEntry->second : Vec2{0, 0}, pane);
    setZoom(zoomEntry != zoom->end() ? zoomEntry->second : 1.0f, pane);
}

void PaneViews::resetViews()
{
    for (Workspace *workspace : workspace().owner().allWorkspaces()) {
        workspace->views().resetOrientation();
        workspace->views().clearPanZoom();
    }
}

// Returns planes, rotations, rolls and flips to their starting state. Pan and zoom are untouched,
// and slice locations change only in an oblique session, where the panes are recentred first.
void PaneViews::resetOrientation()
{
    if (workspace().tabs().isBatchPreview && workspace().tabs().batchPlan)
        workspace().tabs().batchPlan->startAngle.set(0);
    recenterObliquePanes();
    planeRotations.set({});
    projectionAngles.set({});
    // Projections stay projections, but stand still.
    std::map<Pane, bool> stopped;
    // Only overrides that are on get an explicit stopped entry: MIP on and axial off leaves just
    // MIP, set to false.
    for (const auto &[pane, projection] : projectionOverrides())
        if (projection)
            stopped[pane] = false;
    projectionPlaying.set(stopped);
    clinicalPlane.set(Pane::axial);
    mprPlanes.set({});
    unlinkedRotationOffsets.set({});
    yaw.set(0);
    tilt.set(0);
    angle.set(0);
    rotating.set(false);
    dragRotation.set(Quaternion::identity());
    paneRoll.set({});
    paneFlips.set({});
}

// A batch preview's plan has its own pan and zoom tables, which have to be cleared along with the
// workspace's.
void PaneViews::clearPanZoom()
{
    zoom.set({});
    pan.set({});
    if (workspace().tabs().isBatchPreview && workspace().tabs().batchPlan) {
        workspace().tabs().batchPlan->zoom.set({});
        workspace().tabs().batchPlan->pan.set({});
    }
}

// Puts the oblique panes back on the cursor location of the focused pane. Nothing is written when
// they are all exactly there already; otherwise the table is replaced whole, which drops entries
// of other panes.
void PaneViews::recenterObliquePanes()
{
    if (!workspace().tabs().isObliqueSession)
        return;
    const Vec3 center = cursorLocation(workspace().focusedPane());
    const bool centred = std::all_of(Workspace::obliquePanes.begin(), Workspace::obliquePanes.end(),
                                     [&](Pane pane) { return samePoint(sliceLocationFor(pane), center); });
    if (centred)
        return;
    std::map<Pane, Vec3> locations;
    for (const Pane pane : Workspace::obliquePanes)
        locations[pane] = center;
    paneLocations.set(locations);
}

// Only panes on screen are fitted, by erasing their pan and zoom entries so the defaults apply.
// Entries are stored by view key, so panes that share a key are fitted together. A batch preview
// clears everything, its plan included.
void PaneViews::fitPanes()
{
    if (workspace().tabs().isBatchPreview) {
        clearPanZoom();
        return;
    }
    workspace().forEachShownPane(workspace().rows().visibleSlots(), [](int, Workspace &shown, Pane pane) {
        const Pane key = shown.viewKey(pane);
        shown.views().zoom.modify([key](auto &entries) { entries.erase(key); });
        shown.views().pan.modify([key](auto &entries) { entries.erase(key); });
    });
}

// Sends a scroll to planar frames, the export plan or a volume, in that order. A batch preview
// stops here even without a plan. An explicitly passed volume takes precedence over the one the
// pane shows.
void PaneViews::scrollSlices(Pane pane, float step, Vec3 normal, const std::shared_ptr<Volume> &volume)
{
    if (workspace().showsDetectorView() && workspace().planarSeries) {
        scrollPlanarFrames(step);
        return;
    }
    if (workspace().tabs().isBatchPreview) {
        if (workspace().tabs().batchPlan)
            scrollExportSlice(*workspace().tabs().batchPlan, pane, step);
        return;
    }
    const std::shared_ptr<Volume> scrolled = volume ? volume : workspace().volume(pane);
    // A step or normal that is not finite would carry NaN into every linked
    // location.
    if (!scrolled || step == 0 || !std::isfinite(step) || !normal.isFinite())
        return;
    // An oblique session scrolls from the cursor and writes the result back to it below, so the
    // next scroll continues from the new point.
    const Vec3 location = workspace().tabs().isObliqueSession ? cursorLocation(pane) : sliceLocationFor(pane);
    const std::optional<Vec3> moved = scrolledLocation(*scrolled, location, step, normal);
    if (!moved || !moved->isFinite())
        return;
    setPaneLocation(*moved, pane);
    if (workspace().tabs().isObliqueSession)
        workspace().updateSharedCursor(*scrolled, *moved);
}

// Turns fractional steps into whole frames. Scrolling is ignored during a measurement drag or an
// annotation draft, so the frame does not change underneath it.
void PaneViews::scrollPlanarFrames(float step)
{
    if (workspace().marks().measurementDrag() || workspace().marks().annotationDraft() || !std::isfinite(step))
        return;
    const float accumulated = step + planarScrollRemainder;
    // Two finite floats can still add up to infinity; keeping that as the remainder would block
    // every later scroll.
    if (!std::isfinite(accumulated)) {
        planarScrollRemainder = 0;
        return;
    }
    // Steps of 0.4 add up to 0.4, 0.8 and 1.2; the third moves one frame and leaves about 0.2.
    // Truncation towards zero makes backward scrolling behave the same way.
    const float whole = std::trunc(accumulated);
    planarScrollRemainder = accumulated - whole;
    // An empty series has no frame to clamp to.
    const std::size_t count = workspace().planarSeries->frames.size();
    if (count == 0)
        return;
    // Clamped while still a float, so a huge step cannot overflow the index.
    const double target = std::clamp(double(workspace().referenceFrame()) + double(whole), 0.0, double(count - 1));
    // With 10 frames, a whole step of 20 from frame 3 ends on frame 9.
    workspace().showPlanarFrame(std::int64_t(target));
}

// Finds the point `step` slices away along the normal, or nothing when the normal yields no usable
// rate. Two index forms are used: the voxel index counts slices as stacked, while the uniform one
// is linear in millimetres, so distances are computed from it.
std::optional<Vec3> PaneViews::scrolledLocation(const Volume &volume, Vec3 location, float step, Vec3 normal)
{
    const Vec3 index = volume.voxelCoordinate(location);
    const Vec3 uniform = volume.uniformVoxelCoordinate(location);
    const Mat3 &toIndex = volume.inverseAxes;
    // The change of the uniform index per millimetre along the normal.
    const Vec3 perMillimetre = (toIndex * normal).dividedBy(volume.spacing);
    const Vec3 last = volume.maxIndex();
    const auto clampIndex = [&last](Vec3 c) {
        for (int axis = 0; axis < 3; ++axis)
            c[axis] = std::min(std::max(c[axis], 0.0f), std::max(last[axis], 0.0f));
        return c;
    };

    for (int axis = 0; axis < 3; ++axis) {
        // For a unit normal this accepts about 0.26 degrees of tilt from a volume axis. A normal
        // of length 0.5 could not pass even when parallel, and would take the oblique path.
        if (std::abs(toIndex.row(axis).normalized().dot(normal)) <= 0.99999f)
            continue;
        // Along a volume axis: exactly `step` slices of the stack as it is
        // stacked, uneven depths included.
        const float rate = perMillimetre[axis];
        if (rate == 0)
            return std::nullopt;
        // A normal pointing against the axis lowers the index for a positive step. In an even
        // stack with rate -0.5 per millimetre, index 10 and step 3 give 7, and -3 / -0.5 moves 6
        // mm forward along the normal.
        float slice = rate > 0 ? index[axis] + step : index[axis] - step;
        slice = std::min(std::max(slice, 0.0f), std::max(last[axis], 0.0f));
        Vec3 stepped = index;
        stepped[axis] = slice;
        const float distance = (volume.uniformVoxelCoordinate(volume.worldPoint(stepped))[axis] - uniform[axis]) / rate;
        const Vec3 moved = location + normal * distance;
        // Clamping all three axes also pulls a point that lay beside the volume back into its box.
        return volume.worldPoint(clampIndex(volume.voxelCoordinate(moved)));
    }

    // Oblique: |step| index units along the normal, shortened at the box.
    const float rate = perMillimetre.length();
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(rate > 0) || !std::isfinite(rate))
        return std::nullopt;
    const Vec3 direction = perMillimetre / rate;
    const float sign = step > 0 ? 1.0f : -1.0f;
    float reach = std::abs(step);
    for (int axis = 0; axis < 3; ++axis) {
        const float along = sign * direction[axis];
        if (std::abs(along) <= 0.000001f)
            continue;
        // The remaining room on each axis limits the reach. At uniform index 98 with last index 99
        // and 0.5 along the axis, (99 - 98) / 0.5 = 2, so a step of 5 shrinks to 2. Axes with
        // almost no movement are skipped above to avoid dividing by nearly zero.
        const float bound = along >= 0 ? last[axis] : 0.0f;
        reach = std::min(reach, (bound - uniform[axis]) / along);
    }
    // A location already past the box in the scroll direction gives a negative reach; the floor of
    // 0 keeps it in place instead of moving it backwards. Dividing by the rate turns index units
    // into millimetres: 2 units at 0.5 per millimetre are 4 mm.
    const float distance = sign * std::max(0.0f, reach) / rate;
    return location + normal * distance;
}
