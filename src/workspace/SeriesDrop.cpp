/*
 * Decides what dropping a browser series on a grid slot does, and carries it out. seriesDropMode
 * answers while hovering and again on drop; dropSeries then hands the series to assignVolume or
 * opens a review, which confirmFusionReview settles with the chosen volume. Assigning a volume
 * runs in three steps: remember the slot's view, plan volumes, role and cursor without changing
 * anything, then apply the plan. A slot without a workspace of its own is judged by the window's
 * workspace and gets a new one when filled. The remaining methods fuse emission volumes on the
 * oblique tab, toggle fusion for a pane and step through planar frames.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

// Series dropped or placed on a grid slot, the fusion review, the oblique
// tab's fusion drops and the frames of planar series. A drop never reports an
// error: what cannot be done is refused while hovering and returns false on
// drop, leaving everything as it was.

namespace {

// Placing a volume at one of these roles asks for fusion, but only when the placement is neither a
// user's drop nor a fusion-only item; in those cases the drop mode decides.
constexpr std::array<Pane, 4> fusingRoles{Pane::fused, Pane::axial, Pane::coronal, Pane::sagittal};

bool isFusingRole(std::optional<Pane> role)
{
    return role && std::find(fusingRoles.begin(), fusingRoles.end(), *role) != fusingRoles.end();
}

bool isOrthogonalPlane(Pane pane)
{
    return pane == Pane::axial || pane == Pane::coronal || pane == Pane::sagittal;
}

// The sign is tested before the cast, because -1 as an unsigned number would be huge. The upper
// bound is the full default pane order, not the number of panes the current preset shows.
bool isGridSlot(std::int64_t slot)
{
    return slot >= 0 && std::uint64_t(slot) < GridRows::defaultPaneOrder().size();
}

// Null for a reference series. Callers that use the result unchecked have ruled that kind out
// first.
const BrowserSeries::Volume *volumeSeries(const BrowserSeries &item)
{
    return std::get_if<BrowserSeries::Volume>(&item.series);
}

std::shared_ptr<Volume> findVolume(const Workspace &workspace, const QUuid &id)
{
    for (const std::shared_ptr<Volume> &volume : workspace.volumes())
        if (volume && volume->id == id)
            return volume;
    return nullptr;
}

// The pointer leads into the studies' own list, so it must not be kept across a change to that
// list.
const ReferenceSeries *findReference(const StudyBrowserState &studies, const QString &id)
{
    for (const ReferenceSeries &series : studies.references())
        if (series.id == id)
            return &series;
    return nullptr;
}

// The slot's own workspace, when it has one.
std::shared_ptr<Workspace> slotWorkspace(const GridRows &rows, std::int64_t slot)
{
    // Null covers both a slot outside the grid and one still showing the window's own workspace;
    // callers fall back on the latter.
    if (!isGridSlot(slot))
        return nullptr;
    const auto row = rows.assignedPanes->find(int(slot));
    return row != rows.assignedPanes->end() ? row->second : nullptr;
}

// The first slot of the second comparison row.
std::int64_t secondRowLead(const GridRows &rows)
{
    // With six panes the second row starts at slot 3, with two at slot 1; a single pane also gives
    // 1.
    const std::int64_t count = rows.preset->paneCount();
    return count < 2 ? 1 : count / 2;
}

template <typename Value>
std::optional<Value> entry(const std::map<Pane, Value> &table, Pane key)
{
    const auto found = table.find(key);
    return found != table.end() ? std::optional<Value>(found->second) : std::nullopt;
}

// An empty value erases the entry instead of storing a zero, so together with entry() a setting
// that was never made is carried over as not made.
template <typename Value>
void storeEntry(Published<std::map<Pane, Value>> &table, Pane key, const std::optional<Value> &value)
{
    table.modify([&](std::map<Pane, Value> &entries) {
        if (value)
            entries[key] = *value;
        else
            entries.erase(key);
    });
}

// The rotation that turns unit vector `from` onto unit vector `to` by the
// shortest arc. The callers never pass opposite vectors, where the arc has no
// unique axis.
Quaternion shortestArc(Vec3 from, Vec3 to)
{
    // The cross product and one plus the cosine already form the half-angle quaternion up to
    // length, so no trigonometry is needed. From (0,0,1) to (0,1,0) the axis is (-1,0,0) and w is
    // 1, which normalizes to a quarter turn about -x.
    const Vec3 axis = from.cross(to);
    Quaternion q{axis.x, axis.y, axis.z, 1 + from.dot(to)};
    const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated comparison so that a NaN length ends here as well as a zero one.
    if (!(norm > 0) || !std::isfinite(norm))
        return Quaternion::identity();
    return {q.x / norm, q.y / norm, q.z / norm, q.w / norm};
}

// What the slot showed before an assignment, kept so that the new volumes
// are shown the same way where they still fit.
struct RememberedView {
    bool projection = false;
    Pane plane = Pane::axial;
    Vec3 location;
    Quaternion rotation;
    // Roll, pan and zoom stay empty when the slot had no entry of its own for them.
    std::optional<float> roll;
    std::optional<Vec2> pan;
    std::optional<float> zoom;
    PaneIntensity intensity;
    // These keep the old volumes alive and comparable after the slot has loaded new ones, which is
    // how applyAssignment tells what stayed.
    std::shared_ptr<Volume> anatomy;
    std::shared_ptr<Volume> nuclear;
};

RememberedView rememberView(const Workspace &workspace, Pane pane)
{
    // Roll, pan and zoom are filed under the view key, which need not be the pane itself; plane,
    // location and rotation are asked for by pane.
    const Pane key = workspace.viewKey(pane);
    return {
        .projection = workspace.views().showsProjection(pane),
        .plane = workspace.plane(pane),
        .location = workspace.views().sliceLocationFor(pane),
        .rotation = workspace.views().planeRotation(pane),
        .roll = entry(workspace.views().paneRoll(), key),
        .pan = entry(workspace.views().pan(), key),
        .zoom = entry(workspace.views().zoom(), key),
        .intensity = workspace.intensity(pane),
        .anatomy = workspace.anatomy(),
        .nuclear = workspace.nuclear(),
    };
}

// A one-slice volume is shown square to its own plane: the patient plane its
// normal is closest to (ties: axial, then coronal), turned onto the normal.
struct SlicePlane {
    Pane plane;
    Quaternion rotation;
};

SlicePlane singleSlicePlane(const Volume &volume)
{
    // The cross product of the two in-plane axes gives the normal. For (0, 0.6, -0.8) z is
    // largest, so the plane is axial; the normal faces away from (0,0,1), is flipped to (0, -0.6,
    // 0.8), and the rotation is about 37 degrees.
    Vec3 normal = volume.axes.column(0).cross(volume.axes.column(1)).normalized();
    const float x = std::abs(normal.x);
    const float y = std::abs(normal.y);
    const float z = std::abs(normal.z);
    Pane plane = Pane::sagittal;
    Vec3 reference{-1, 0, 0};
    if (z >= x && z >= y) {
        plane = Pane::axial;
        reference = {0, 0, 1};
    } else if (y >= x) {
        plane = Pane::coronal;
        reference = {0, 1, 0};
    }
    // Facing the reference direction keeps the arc below a half turn.
    if (normal.dot(reference) < 0)
        normal = -normal;
    return {plane, shortestArc(reference, normal)};
}

} // namespace

SeriesDropMode Workspace::seriesDropMode(const BrowserSeries &item, std::int64_t slot,
                                         std::optional<Pane> role) const
{
    // An item picked up in an earlier browser session is refused, as is everything while studies
    // are loading.
    if (item.session != studies().browserSession || studies().loading() || !isGridSlot(slot))
        return SeriesDropMode::unavailable;

    if (const auto *reference = std::get_if<BrowserSeries::Reference>(&item.series)) {
        if (item.fusionOnly || !findReference(studies(), reference->id))
            return SeriesDropMode::unavailable;
        return SeriesDropMode::assign;
    }

    // Looked up afresh by id, so an item whose volume has left the window is refused.
    const std::shared_ptr<Volume> dropped = findVolume(*this, volumeSeries(item)->id);
    if (!dropped)
        return SeriesDropMode::unavailable;
    if (!item.fusionOnly)
        return SeriesDropMode::assign;

    const std::shared_ptr<Workspace> row = slotWorkspace(rows(), slot);
    const Workspace &workspace = row ? *row : *this;
    // An occupied slot is judged by the pane focused in its own workspace, and the role passed in
    // is ignored; it counts only for a slot without a workspace.
    const Pane pane = row ? workspace.focusedPane() : role.value_or(Pane::anatomy);
    // Fusion needs an emission stack of at least two slices and a slot that shows neither a
    // reference series nor emission alone.
    if (!dropped->isEmission() || dropped->size[2] <= 1 || workspace.referenceSeries()
        || workspace.role(pane) == Pane::emission)
        return SeriesDropMode::unavailable;
    const std::shared_ptr<Volume> &anatomical = workspace.anatomy();
    if (!anatomical || (anatomical->modality != u"CT" && anatomical->modality != u"MR"))
        return SeriesDropMode::unavailable;
    // Without a link between the two volumes they cannot be overlaid directly, so the user is
    // asked to pick another anatomical volume.
    return dropped->linkAnchor(*anatomical) ? SeriesDropMode::fusion : SeriesDropMode::reviewFusion;
}

bool Workspace::dropSeries(const BrowserSeries &item, std::int64_t slot, std::optional<Pane> role)
{
    const SeriesDropMode mode = seriesDropMode(item, slot, role);
    // An unavailable mode takes this way too and is turned down by assignVolume.
    if (mode != SeriesDropMode::reviewFusion)
        return assignVolume(item, slot, role, true, mode, nullptr);

    const std::shared_ptr<Volume> emission = findVolume(*this, volumeSeries(item)->id);
    const std::shared_ptr<Workspace> row = slotWorkspace(rows(), slot);
    const std::shared_ptr<Volume> target = row ? row->anatomy() : anatomy();
    if (!emission || !target)
        return false;
    // Offers volumes of the target's modality that do link with the emission. The list may be
    // empty, and the review still opens.
    std::vector<std::shared_ptr<Volume>> choices;
    for (const std::shared_ptr<Volume> &candidate : volumes())
        if (candidate && candidate->modality == target->modality && emission->linkAnchor(*candidate))
            choices.push_back(candidate);
    // Nothing in the slot changes yet; true here means that a review was opened.
    studies().fusionDropReview.set(FusionDropReview{
        .id = QUuid::createUuid(),
        .item = item,
        .index = slot,
        .role = role,
        .target = target,
        .emission = emission,
        .choices = std::move(choices),
    });
    return true;
}

bool Workspace::placeSeries(const BrowserSeries &item, std::int64_t slot, std::optional<Pane> role, bool userDrop)
{
    // A review mode is passed on as it is: the assignment refuses it.
    return assignVolume(item, slot, role, userDrop, seriesDropMode(item, slot, role), nullptr);
}

bool Workspace::confirmFusionReview(const FusionDropReview &review, const std::shared_ptr<Volume> &chosen)
{
    // A confirmation for a review that was closed or replaced leaves the current one untouched.
    if (!studies().fusionDropReview() || studies().fusionDropReview()->id != review.id)
        return false;
    const auto &choices = review.choices;
    // A null choice, or one that was not offered, closes the review without assigning.
    if (!chosen || std::find(choices.begin(), choices.end(), chosen) == choices.end()) {
        studies().fusionDropReview.set(std::nullopt);
        return false;
    }

    const std::shared_ptr<Workspace> row = slotWorkspace(rows(), review.index);
    const std::shared_ptr<Volume> currentAnatomy = row ? row->anatomy() : anatomy();
    // The window may have changed while the review was open, so the slot must still show the same
    // anatomy, the drop must still call for a review, and the chosen volume must still link.
    const bool stillPending = currentAnatomy == review.target
        && seriesDropMode(review.item, review.index, review.role) == SeriesDropMode::reviewFusion
        && review.emission && review.emission->linkAnchor(*chosen);
    bool assigned = false;
    // The mode is given as fusion by hand, because seriesDropMode would keep answering that a
    // review is needed.
    if (stillPending)
        assigned = assignVolume(review.item, review.index, review.role, true, SeriesDropMode::fusion, chosen);
    // Cleared after the assignment, whether it succeeded or not, since the item, slot and choice
    // are read from the review until then.
    studies().fusionDropReview.set(std::nullopt);
    return assigned;
}

namespace {

// Puts a reference series into the slot; a new slot workspace starts from
// this workspace's view of the role.
bool assignReference(Workspace &workspace, const ReferenceSeries &series, std::int64_t slot,
                     std::optional<Pane> role)
{
    // A slot that already has a workspace keeps its view settings; just the series shown is
    // replaced.
    std::shared_ptr<Workspace> shown = slotWorkspace(workspace.rows(), slot);
    if (!shown) {
        shown = workspace.rows().makeAssignedPane(int(slot), nullptr);
        if (!shown)
            return false;
        if (role) {
            const Pane r = *role;
            shown->anatomy.set(workspace.anatomy());
            shown->nuclear.set(workspace.nuclear());
            shown->windows.set(workspace.windows());
            shown->nativeWindowLimit = workspace.nativeWindowLimit;
            shown->palettes.set(workspace.palettes());
            shown->alpha.set(workspace.alpha());
            shown->views().sliceLocation.set(workspace.views().sliceLocationFor(r));
            // A projection role has no slice plane to copy, so it starts axial and takes neither
            // rotation nor roll.
            shown->views().clinicalPlane.set(r == Pane::mip ? Pane::axial : workspace.plane(r));
            shown->focus(isOrthogonalPlane(r) ? Pane::fused : r);
            if (r != Pane::mip) {
                shown->views().dragRotation.set(workspace.views().planeRotation(r));
                // The key depends on the focused pane, so the focus must be set before this;
                // otherwise the roll would be filed under the pane focused earlier.
                storeEntry(shown->views().paneRoll, shown->viewKey(shown->focusedPane()),
                           entry(workspace.views().paneRoll(), workspace.viewKey(r)));
            }
            shown->views().angle.set(workspace.views().angle());
            shown->views().rotating.set(workspace.views().rotating());
        }
    }
    shown->showReferenceSeries(series, 0);
    shown->marks().endMeasurementDrag();
    shown->marks().annotationDraft.set(std::nullopt);
    workspace.rows().activeAssignment.set(int(slot));
    return true;
}

// What putting a dropped volume into a grid slot does, decided from the
// slot's state before anything changes.
struct SeriesPlacement {
    // The volume that was dropped; it also fills one of the next two, by whether it is emission.
    std::shared_ptr<Volume> dropped;
    std::shared_ptr<Volume> anatomy;
    std::shared_ptr<Volume> nuclear;
    // The kind of image the slot shows afterwards.
    Pane role = Pane::anatomy;
    // The patient location the slot is centred on after loading.
    Vec3 cursor;
    // Fused with what the slot showed: the slot's pan and zoom carry over.
    bool fuse = false;
    // The slot already shows these volumes: only the focus moves there.
    bool focusOnly = false;
};

// Decides the volumes, role and cursor of a drop onto the slot showing
// `current` at `pane`; reads only.
SeriesPlacement planAssignment(const std::shared_ptr<Volume> &dropped, const Workspace &current, Pane pane,
                               const RememberedView &before, bool fuse, std::optional<Pane> role,
                               const std::shared_ptr<Volume> &fuseWith)
{
    const bool emission = dropped->isEmission();
    SeriesPlacement placement{.dropped = dropped, .fuse = fuse};
    // The partner is whatever the slot holds of the other kind. A volume chosen in a review
    // replaces the slot's anatomy, and matters only for an emission drop.
    const std::shared_ptr<Volume> partner = emission ? (fuseWith ? fuseWith : current.anatomy()) : current.nuclear();
    placement.anatomy = emission ? nullptr : dropped;
    placement.nuclear = emission ? dropped : nullptr;

    const std::shared_ptr<Volume> lead = current.primaryVolume();
    const bool keepsLocation = dropped->contains(before.location);
    // The old location is kept only if it means the same point in the new volume: both share a
    // frame of reference and the point lies inside. Otherwise the view starts at the new volume's
    // centre.
    placement.cursor = lead && lead->sharesFrame(*dropped) && keepsLocation ? before.location : dropped->center();

    // Fusing also needs two real stacks in one frame that overlap. If any of this fails, the
    // dropped volume is shown alone, although the fuse flag stays set.
    if (fuse && dropped->size[2] >= 2 && partner && partner->size[2] >= 2 && partner->sharesFrame(*dropped)) {
        if (const auto overlap = dropped->overlapCenter(*partner)) {
            (emission ? placement.anatomy : placement.nuclear) = partner;
            // The overlap centre is used when the cursor would fall outside either volume, and
            // whenever the partner came from a review.
            if (fuseWith || !partner->contains(placement.cursor) || !keepsLocation)
                placement.cursor = *overlap;
        }
    }

    // Both volumes make a fused view. Emission alone becomes a projection only if that role was
    // asked for; a lone anatomical volume keeps the default role.
    if (placement.anatomy && placement.nuclear)
        placement.role = Pane::fused;
    else if (emission)
        placement.role = role == Pane::mip ? Pane::mip : Pane::emission;

    const float weight = current.alpha();
    // A fused slot with a blend of 0 or 1 does not count as unchanged, because only the full
    // assignment brings the blend back to 0.5.
    const bool unchangedView = !current.referenceSeries() && dropped->size[2] >= 2
        && (!fuse || (weight > 0 && weight < 1 && keepsLocation));
    // A volume absent from the plan matches anything: dropping the CT already shown onto its
    // anatomy pane is no change, even if the slot also holds a PET.
    const bool sameVolumes = (!placement.anatomy || placement.anatomy == before.anatomy)
        && (!placement.nuclear || (before.nuclear && placement.nuclear == before.nuclear));
    // An axial, coronal or sagittal pane already showing the same pair counts as fused, though its
    // role differs from the planned one.
    const bool sameFusedPlane = pane != placement.role && isOrthogonalPlane(pane) && placement.anatomy
        && placement.nuclear && placement.anatomy == before.anatomy && placement.nuclear == before.nuclear;
    placement.focusOnly = unchangedView && ((pane == placement.role && sameVolumes) || sameFusedPlane);
    return placement;
}

// Shows a planned placement in the slot's workspace (made when the slot has
// none), keeping as much of the slot's view as still fits.
bool applyAssignment(Workspace &workspace, const SeriesPlacement &placement, const RememberedView &before,
                     const std::shared_ptr<Workspace> &row, std::int64_t slot)
{
    // For a slot without a workspace this is the window's, the source of the settings copied
    // below, while the target is newly made.
    Workspace &current = row ? *row : workspace;
    std::shared_ptr<Workspace> target = row;
    if (!target)
        target = workspace.rows().makeAssignedPane(int(slot), nullptr);
    if (!target)
        return false;
    Workspace &shown = *target;
    const Volume &dropped = *placement.dropped;
    const Pane newRole = placement.role;
    const std::shared_ptr<Volume> &newAnatomy = placement.anatomy;
    const std::shared_ptr<Volume> &newNuclear = placement.nuclear;

    shown.referenceSeries.set(std::nullopt);
    // Loading comes before the view is put back, since it sets the windows and cursor anew and
    // would undo anything restored earlier.
    shown.studies().loadVolumes(newAnatomy, newNuclear, placement.cursor);
    shown.views().clinicalPlane.set(before.plane == Pane::mip ? Pane::axial : before.plane);
    // Slice rotation and roll are not taken from a projection, which has no slice to turn.
    if (!before.projection) {
        shown.views().dragRotation.set(before.rotation);
        storeEntry(shown.views().paneRoll, shown.viewKey(newRole), before.roll);
    }
    // Reads back the plane set just above, so the role's own plane and the clinical plane agree.
    shown.views().mprPlanes.modify([&](auto &planes) { planes[newRole] = shown.views().clinicalPlane(); });

    // Comes after the general carry-over on purpose: a single slice replaces the remembered plane,
    // rotation, roll and location, as any other orientation would cut it to a line.
    if (dropped.size[2] == 1) {
        const SlicePlane square = singleSlicePlane(dropped);
        shown.views().clinicalPlane.set(square.plane);
        shown.views().dragRotation.set(square.rotation);
        storeEntry<float>(shown.views().paneRoll, shown.viewKey(newRole), std::nullopt);
        shown.views().mprPlanes.modify([&](auto &planes) { planes[newRole] = square.plane; });
        shown.views().sliceLocation.set(dropped.center());
    }

    // A reused workspace already has these settings, so they are copied only into a new one.
    if (&shown != &current) {
        shown.views().angle.set(current.views().angle());
        shown.views().rotating.set(current.views().rotating());
        shown.palettes.set(current.palettes());
        shown.alpha.set(current.alpha());
    }
    // Loading reset the windows; a volume that stays keeps the slot's.
    if (newAnatomy && newAnatomy == before.anatomy) {
        const AnatomicalWindow &window = before.intensity.anatomicalSetting;
        shown.setAnatomicalWindow(window.presetName, newRole, true, window.values.x, window.values.y);
    }
    if (newNuclear && newNuclear == before.nuclear)
        shown.setEmissionRange(before.intensity.emission, newRole, true);
    // Replaces the whole table, so overrides for other roles in this slot are dropped.
    shown.views().projectionOverrides.set({{newRole, before.projection}});

    if (placement.fuse) {
        // At 0 or 1 only one of the two volumes would be visible; a weight such as 0.3 is kept.
        if (shown.alpha() <= 0 || shown.alpha() >= 1)
            shown.alpha.set(0.5f);
        // The key belongs to the new role, while the remembered values were read under the old
        // pane's key, so pan and zoom move with the change of role.
        const Pane key = shown.viewKey(newRole);
        storeEntry(shown.views().pan, key, before.pan);
        storeEntry(shown.views().zoom, key, before.zoom);
    }
    shown.forgetClearedFusion(newRole);
    shown.focus(newRole);
    workspace.rows().activeAssignment.set(int(slot));
    return true;
}

} // namespace

bool Workspace::assignVolume(const BrowserSeries &item, std::int64_t slot, std::optional<Pane> role, bool userDrop,
                             SeriesDropMode mode, const std::shared_ptr<Volume> &fuseWith)
{
    // Unavailable and review modes stop here, before anything is touched.
    if (mode != SeriesDropMode::assign && mode != SeriesDropMode::fusion)
        return false;
    if (!isGridSlot(slot))
        return false;

    // The lead volume of a scan-linked row, to tell afterwards whether the
    // rows must be aligned again.
    std::shared_ptr<Volume> previousLead;
    // Noted only while the rows are linked by an offset and the slot leads a row, for example slot
    // 0 or 3 of six. In all other cases it stays null, and realignRowsAfterDrop returns at once.
    if (rows().scanOffset() && (slot == 0 || slot == secondRowLead(rows())))
        if (const std::shared_ptr<Workspace> row = slotWorkspace(rows(), slot))
            previousLead = row->primaryVolume();

    bool assigned = false;
    if (const auto *reference = std::get_if<BrowserSeries::Reference>(&item.series)) {
        // The series is copied, so the assignment does not depend on a pointer into the studies'
        // list.
        if (const ReferenceSeries *series = findReference(studies(), reference->id))
            assigned = assignReference(*this, ReferenceSeries(*series), slot, role);
    } else {
        assigned = assignSeriesVolume(volumeSeries(item)->id, item.fusionOnly, slot, role, userDrop, mode, fuseWith);
    }
    realignRowsAfterDrop(previousLead, slot);
    return assigned;
}

bool Workspace::assignSeriesVolume(const QUuid &id, bool fusionOnly, std::int64_t slot, std::optional<Pane> role,
                                   bool userDrop, SeriesDropMode mode, const std::shared_ptr<Volume> &fuseWith)
{
    const std::shared_ptr<Volume> dropped = findVolume(*this, id);
    if (!dropped)
        return false;

    // A copy keeps the slot's workspace alive while it is replaced.
    const std::shared_ptr<Workspace> row = slotWorkspace(rows(), slot);
    Workspace &current = row ? *row : *this;
    const Pane pane = row ? current.focusedPane() : role.value_or(Pane::anatomy);
    const RememberedView before = rememberView(current, pane);
    // A user's drop and a fusion-only item fuse just when the mode says so. A placement made by
    // the program goes by the role: axial asks for fusion, anatomy does not.
    const bool fuse = (userDrop || fusionOnly) ? mode == SeriesDropMode::fusion : isFusingRole(role);

    const SeriesPlacement placement = planAssignment(dropped, current, pane, before, fuse, role, fuseWith);
    if (placement.focusOnly) {
        // A pair already in place may have had its fusion cleared, and dropping it again brings
        // the overlay back.
        if (placement.anatomy && placement.nuclear)
            current.forgetClearedFusion(pane);
        current.focus(pane);
        return true;
    }
    return applyAssignment(*this, placement, before, row, slot);
}

void Workspace::realignRowsAfterDrop(const std::shared_ptr<Volume> &previousLead, std::int64_t slot)
{
    if (!previousLead)
        return;
    // With no comparison left the offset has nothing to relate, so the link is dropped instead of
    // recomputed.
    if (!rows().hasComparisonScans()) {
        rows().scanOffset.set(std::nullopt);
        return;
    }
    const std::shared_ptr<Workspace> row = slotWorkspace(rows(), slot);
    if (!row)
        return;
    const std::shared_ptr<Volume> lead = row->anatomy() ? row->anatomy() : row->nuclear();
    if (!lead || lead == previousLead)
        return;
    // A matched landmark still holds if the new lead lies in the old lead's frame of reference.
    if (rows().scanAlignment() == u"Matched landmark" && lead->sharesFrame(*previousLead))
        return;
    // The other row serves as the reference: a drop on slot 0 aligns against the second row's
    // lead, a drop there against slot 0.
    const std::int64_t otherLead = slot != 0 ? 0 : secondRowLead(rows());
    if (const std::shared_ptr<Workspace> other = slotWorkspace(rows(), otherLead))
        rows().alignScans(*other, false);
}

std::shared_ptr<Volume> Workspace::obliqueFusionVolume(const BrowserSeries &item, const Workspace &tab) const
{
    const std::shared_ptr<Workspace> &oblique = tabs().obliqueTab();
    if (!tabs().showingObliqueTab() || !oblique)
        return nullptr;
    // The tab must be the oblique tab on show or the export opened over it; other workspaces take
    // no fusion drop here.
    if (&tab != oblique.get() && &tab != oblique->tabs().exportOverOblique().get())
        return nullptr;
    if (studies().loading() || item.session != studies().browserSession)
        return nullptr;
    const auto *series = volumeSeries(item);
    const std::shared_ptr<Volume> &anatomical = tab.anatomy();
    if (!series || !anatomical)
        return nullptr;
    // Searches the window's volumes rather than the tab's, and wants a link to the tab's anatomy
    // as well as the id.
    for (const std::shared_ptr<Volume> &candidate : volumes())
        if (candidate && candidate->id == series->id && candidate->linkAnchor(*anatomical))
            return candidate;
    return nullptr;
}

SeriesDropMode Workspace::canDropObliqueFusion(const BrowserSeries &item, const Workspace &tab) const
{
    // There is no review on this tab: an emission that does not link is simply unavailable.
    return obliqueFusionVolume(item, tab) ? SeriesDropMode::fusion : SeriesDropMode::unavailable;
}

bool Workspace::dropObliqueFusion(const BrowserSeries &item, Workspace &tab, Pane pane)
{
    const std::shared_ptr<Volume> emission = obliqueFusionVolume(item, tab);
    return emission && tab.applyObliqueFusion(emission, pane);
}

bool Workspace::applyObliqueFusion(const std::shared_ptr<Volume> &emission, Pane pane)
{
    if (!tabs().isObliqueSession && !tabs().obliqueExportHost)
        return false;
    if (!emission || !anatomy() || !emission->linkAnchor(*anatomy()))
        return false;
    focus(pane);
    if (clearedFusion->count(Pane::axial))
        restoreFusion(pane);
    // The fusion partner gets the same emission, so the two workspaces keep showing one pair.
    replaceEmission(emission);
    if (Workspace *partner = fusionPartner())
        partner->replaceEmission(emission);
    return true;
}

void Workspace::replaceEmission(const std::shared_ptr<Volume> &emission)
{
    // Returning early keeps the user's emission window and marks when the same volume is dropped
    // again.
    if (nuclear() == emission)
        return;
    marks().endMeasurementDrag();
    nuclear.set(emission);
    // Follows the change of volume, so the default range is applied to a workspace already holding
    // the new emission.
    applyDefaultEmissionWindow(emission.get());
    marks().reloadMeasurements({}, {});
}

bool Workspace::toggleFusion(Pane pane)
{
    // The order of the tests matters: fusion cleared earlier is restored first, fusion on show is
    // cleared next, and only then is fusion added to a pane that had none.
    if (clearedFusion->count(fusionKey(pane))) {
        restoreFusion(pane);
        return true;
    }
    if (showsFusion(pane)) {
        clearFusion(pane);
        return true;
    }
    if (tabs().isObliqueSession || tabs().obliqueExportHost) {
        std::shared_ptr<Volume> candidate = tabs().obliqueFusionCandidate;
        // An export without its own candidate borrows that of the workspace it was opened from.
        if (!candidate && tabs().obliqueExportHost)
            candidate = tabs().obliqueExportHost->tabs().obliqueFusionCandidate;
        if (candidate)
            return applyObliqueFusion(candidate, pane);
    }
    if (role(pane) != Pane::anatomy || !anatomy() || !nuclear() || referenceSeries()
        || !nuclear()->linkAnchor(*anatomy()))
        return false;
    addedFusion.modify([pane](std::set<Pane> &panes) { panes.insert(pane); });
    // Only a blend of 0 or less would hide the new overlay, so a weight of 1 is left alone here.
    if (alpha() <= 0)
        alpha.set(0.5f);
    return true;
}

std::optional<std::pair<std::int64_t, std::int64_t>> Workspace::planarFramePosition() const
{
    if (!showsDetectorView() || !planarSeries)
        return std::nullopt;
    // Counted from one for display: frame 0 of 24 gives 1 and 24.
    return std::pair<std::int64_t, std::int64_t>{std::int64_t(referenceFrame()) + 1,
                                                 std::int64_t(planarSeries->frames.size())};
}

void Workspace::showPlanarFrame(std::int64_t index)
{
    // The negative test precedes the cast to unsigned. Asking for the current frame does nothing,
    // so selection and marks stay as they are.
    if (!planarSeries || index < 0 || std::uint64_t(index) >= planarSeries->frames.size()
        || index == referenceFrame())
        return;
    const ReferenceCapture &frame = planarSeries->frames[std::size_t(index)];
    const std::shared_ptr<Volume> planar = frame.planarVolume;
    if (!planar)
        return;
    const float peak = frame.peak;
    const bool dynamicSeries = planarSeries->isDynamic();

    marks().endMeasurementDrag();
    marks().annotationDraft.set(std::nullopt);
    // Must be read before the emission is replaced below, or the comparison at the end would
    // always find the frames equal.
    const std::optional<QString> previousFrame = nuclear() ? std::optional(nuclear()->frame) : std::nullopt;

    nuclear.set(planar);
    referenceFrame.set(int(index));
    views().sliceLocation.set(planar->center());
    views().paneLocations.set({});
    // The limit only grows: starting at 100, peaks of 80 and then 150 give 100 and 150, and going
    // back to the first frame keeps 150, so the range does not jump between frames.
    nativeWindowLimit = std::max(nativeWindowLimit, peak);

    // A dynamic series plays through frames of one view: a selection that
    // still belongs to the new frame stays.
    const bool dynamicView = planar->detectorView && planar->detectorView->dynamic;
    if (dynamicView) {
        const std::optional<ImageMeasurement> active = marks().activeMeasurement();
        // A selected mark that does not apply to the new frame is deselected.
        if (active && !active->applies(*planar))
            marks().selectMeasurement(std::nullopt, false, false);
    } else {
        marks().selectMeasurement(std::nullopt, false, false);
    }
    // Marks are reloaded unless a dynamic series moves within the same frame of reference, where
    // the marks already loaded are kept.
    if (!dynamicSeries || !previousFrame || *previousFrame != planar->frame)
        marks().reloadMeasurements({}, {});
}
