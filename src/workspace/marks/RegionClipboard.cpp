/*
 * Copies selected marks into a list on the annotation owner and turns them into new marks on
 * another pane. copyRegions pins each mark to its source volume and records the pasteboard's
 * change count; canPasteRegions compares that count and asks pasteTarget for a volume for every
 * copy. pasteRegions then works out one target point per copy, lets pastedRegion build the moved
 * and turned mark, and only afterwards adds and selects the results. The turn comes from
 * shortestArcRotation, which carries the copied normal onto the pane's.
 */
#include "workspace/Workspace.h"

#include "base/TextFormat.h"
#include "volume/Volume.h"
#include "workspace/QuaternionArithmetic.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

// Copying and pasting marks between panes, slices and comparison rows of one
// study. The copies never leave the process: the pasteboard carries only a
// marker entry with their ids, and its change count tells whether that entry
// is still the pasteboard's content.

namespace {

const QString regionPasteboardType = QStringLiteral("local.quorrin.viewer.region");

// Below this squared length the normalised directions are taken as opposite
// (2⁻⁴⁶).
constexpr float oppositeTolerance = 0x1p-46f;

// Where a copy is placed: the centre of a region, else the mark's first point.
Vec3 placementAnchor(const ImageMeasurement &mark)
{
    if (isRegionTool(mark.tool))
        if (const std::optional<Region> region = mark.region())
            return region->center;
    return mark.a;
}

// For unit directions at angle t, the cross product with the halfway direction has length sin(t/2)
// and the dot product is cos(t/2), which are the parts of a unit quaternion without any
// trigonometry. From x to y, halfway is (0.707, 0.707, 0), giving (0, 0, 0.707, 0.707), a quarter
// turn about z. The directions must not be opposite, as their sum then has no direction.
Quaternion halfwayRotation(Vec3 from, Vec3 to)
{
    const Vec3 halfway = (from + to).normalized();
    const Vec3 axis = from.cross(halfway);
    return {axis.x, axis.y, axis.z, from.dot(halfway)};
}

// The axis of the smallest-magnitude component of a direction: the one least
// parallel to it.
Vec3 leastAlignedAxis(Vec3 v)
{
    const float x = std::abs(v.x);
    const float y = std::abs(v.y);
    const float z = std::abs(v.z);
    // Ties go to x, then y: (0, 0, 1) gives the x axis and (0.6, 0, 0.8) the y axis.
    if (x <= y && x <= z)
        return {1, 0, 0};
    if (y <= z)
        return {0, 1, 0};
    return {0, 0, 1};
}

QSizeF reportedSize(const PaneViews &views, Pane pane)
{
    const auto size = views.viewportSizes.find(pane);
    return size == views.viewportSizes.end() ? QSizeF(512, 512) : size->second;
}

} // namespace

Quaternion MeasurementSession::shortestArcRotation(Vec3 from, Vec3 to)
{
    // Up to a right angle the sum of two unit directions is at least 1.41 long, so normalising it
    // loses no precision. Beyond that the sum shrinks towards zero, so the inputs are normalised
    // again and the sum is tested first.
    if (from.dot(to) >= 0)
        return halfwayRotation(from, to);
    const Vec3 u = from.normalized();
    const Vec3 v = to.normalized();
    const Vec3 sum = u + v;
    if (sum.dot(sum) > oppositeTolerance)
        return halfwayRotation(u, v);
    // Opposite directions leave the axis open; crossing with the least aligned axis keeps the
    // product well away from zero length. From (0, 0, 1) to (0, 0, -1) this gives the axis (0, 1,
    // 0), and w = 0 makes it a half turn.
    const Vec3 axis = from.cross(leastAlignedAxis(from)).normalized();
    return {axis.x, axis.y, axis.z, 0};
}

bool MeasurementSession::copyRegions()
{
    Workspace &group = measurementOwner();
    std::vector<ImageMeasurement> copies;
    for (Workspace *member : group.allWorkspaces()) {
        const std::vector<QUuid> &selection = member->marks().selectedIDs();
        for (const ImageMeasurement &mark : member->marks().measurements()) {
            if (std::find(selection.begin(), selection.end(), mark.id) == selection.end())
                continue;
            std::shared_ptr<Volume> source = member->marks().sourceVolume(mark);
            if (!source)
                return false;
            // The copy holds its source volume itself, so pasteTarget can still compare against it
            // after the workspace shows something else.
            ImageMeasurement copy = mark;
            copy.targetVolume = std::move(source);
            copies.push_back(std::move(copy));
        }
    }
    if (copies.empty() || !group.marks().regionPasteboard)
        return false;

    QStringList ids;
    for (const ImageMeasurement &copy : copies)
        ids.append(uuidText(copy.id));
    // The order matters: the count is read after the entry is written, so that it stands for this
    // very entry, and the copies are replaced only once the pasteboard has accepted it.
    group.marks().regionPasteboard->clear();
    if (!group.marks().regionPasteboard->setString(ids.join(QLatin1Char('\n')), regionPasteboardType))
        return false;
    group.marks().regionClipboardVersion = group.marks().regionPasteboard->changeCount();
    group.marks().copiedRegions = std::move(copies);
    return true;
}

bool MeasurementSession::canPasteRegions(Pane pane)
{
    if (workspace().referenceSeries() || !workspace().volume(pane))
        return false;
    const Workspace &group = measurementOwner();
    if (group.marks().copiedRegions.empty() || !group.marks().regionPasteboard || !group.marks().regionClipboardVersion
        || *group.marks().regionClipboardVersion != group.marks().regionPasteboard->changeCount())
        return false;
    // Pasting is all or nothing: a single copy without a target volume disables it for the whole
    // set.
    return std::all_of(group.marks().copiedRegions.begin(), group.marks().copiedRegions.end(),
                       [&](const ImageMeasurement &copy) { return pasteTarget(copy, pane) != nullptr; });
}

bool MeasurementSession::pasteRegions(Pane pane, std::optional<Vec3> location)
{
    if (!canPasteRegions(pane))
        return false;
    // A copy: committing the new marks must not reach into the list read.
    const std::vector<ImageMeasurement> copies = measurementOwner().marks().copiedRegions;
    if (copies.empty())
        return false;

    // The first copy is the reference: it lands on the location and the others keep their offsets
    // from it. With anchors (10, 0, 0) and (14, 0, 0), a location of (50, 50, 0) and no turn, the
    // second goes to (54, 50, 0).
    const Vec3 reference = placementAnchor(copies.front());
    const Camera view = workspace().views().camera(pane, reportedSize(workspace().views(), pane));
    const Quaternion turn = shortestArcRotation(copies.front().normal, view.normal);
    const bool projection = workspace().views().showsProjection(pane);

    std::vector<ImageMeasurement> pasted;
    pasted.reserve(copies.size());
    for (const ImageMeasurement &copy : copies) {
        std::optional<Vec3> target;
        if (location) {
            // On a slice the offset turns with the marks, so the group keeps its shape in the new
            // plane. On a projection it stays unturned, which makes the move in pastedRegion the
            // same for each copy: location minus reference.
            const Vec3 offset = placementAnchor(copy) - reference;
            target = *location + (projection ? offset : rotate(turn, offset));
        }
        pasted.push_back(pastedRegion(copy, pane, target));
    }

    for (ImageMeasurement &mark : pasted) {
        // The copies were all built before the first was added and so carry the same number; the
        // counter is read again just before each one is stored.
        mark.number = nextMeasurementNumber;
        addMeasurement(mark, false);
    }
    // Adding the marks has already changed the selection, so it is emptied and rebuilt from the
    // new ids.
    selectMeasurement(std::nullopt, false, false);
    for (const ImageMeasurement &mark : pasted)
        selectMeasurement(mark.id, true, false);
    return true;
}

std::shared_ptr<Volume> MeasurementSession::pasteTarget(const ImageMeasurement &copy, Pane pane) const
{
    const std::shared_ptr<Volume> &source = copy.targetVolume;
    if (!source)
        return nullptr;
    // The pane's own volume comes first and wins when both fit; the second candidate lets an
    // emission region be pasted on a pane that shows the anatomy.
    std::vector<std::shared_ptr<Volume>> candidates;
    for (std::shared_ptr<Volume> candidate : {workspace().volume(pane), source->isEmission() ? workspace().nuclear() : workspace().anatomy()})
        if (candidate)
            candidates.push_back(std::move(candidate));

    // A mark from a detector view fits only another view of the same study with equal calibrated
    // spacing; it never falls through to the volumes tested below.
    if (const auto &view = source->detectorView) {
        for (const std::shared_ptr<Volume> &candidate : candidates)
            if (candidate->detectorView && candidate->study == source->study
                && candidate->detectorView->calibratedSpacing == view->calibratedSpacing)
                return candidate;
        return nullptr;
    }
    // Regions must stay on the same kind of volume, emission or not, since their statistics are
    // read from it; other marks may change kind if they apply to the candidate.
    const bool region = isRegionTool(copy.tool);
    for (const std::shared_ptr<Volume> &candidate : candidates)
        if (!candidate->detectorView && (!region || candidate->isEmission() == source->isEmission())
            && copy.applies(*candidate))
            return candidate;
    return nullptr;
}

ImageMeasurement MeasurementSession::pastedRegion(const ImageMeasurement &copy, Pane pane, std::optional<Vec3> target) const
{
    // Only the plane of the pane matters here, not its framing.
    const Camera view = workspace().views().camera(pane, QSizeF(128, 128));
    const Vec3 normal = view.normal;
    const Vec3 anchor = placementAnchor(copy);

    Vec3 offset;
    if (workspace().views().showsProjection(pane)) {
        // On a projection only the move across the viewing direction counts.
        if (target) {
            const Vec3 move = *target - anchor;
            // Removes the part along the viewing direction: with normal (0, 1, 0), a move of (3,
            // 8, 2) becomes (3, 0, 2).
            offset = move - normal * move.dot(normal);
        }
    } else {
        // In place: along the normal onto the shown slice, keeping the
        // in-plane position.
        offset = target ? *target - anchor : normal * (view.center - anchor).dot(normal);
    }

    ImageMeasurement mark = translated(copy, offset);
    const Quaternion turn = shortestArcRotation(copy.normal, normal);
    // Turns a point about the copy's anchor, then moves it, so the anchor itself lands exactly at
    // anchor plus offset. The points are taken from the copy, not from the translated mark, which
    // would apply the offset twice.
    const auto place = [&](Vec3 point) { return anchor + offset + rotate(turn, point - anchor); };
    mark.a = place(copy.a);
    mark.b = place(copy.b);
    for (std::size_t i = 0; i < copy.vertices.size(); ++i)
        mark.vertices[i] = place(copy.vertices[i]);
    // A direction is only turned, never moved. The normal is assigned from the pane, so it carries
    // no rounding from the rotation.
    mark.drawingRight = rotate(turn, copy.drawingRight);
    mark.normal = normal;

    mark.targetVolume = pasteTarget(copy, pane);
    const std::shared_ptr<Volume> shown = workspace().volume(pane);
    mark.drawingVolumeID = shown ? std::optional(shown->id) : std::nullopt;
    // At most one source id may remain, and it must name the target volume: measuredVolume returns
    // null on a mismatch, and the mark would then get no statistics.
    mark.ctSourceID = std::nullopt;
    mark.emissionSourceID = std::nullopt;
    if (isRegionTool(copy.tool) && mark.targetVolume) {
        if (mark.targetVolume->isEmission())
            mark.emissionSourceID = mark.targetVolume->id;
        else
            mark.ctSourceID = mark.targetVolume->id;
    }

    mark.stats = Measurements{};
    // A fresh id is essential, because addMeasurement replaces a mark whose id it already knows,
    // and the paste would overwrite the original.
    mark.id = QUuid::createUuid();
    mark.number = nextMeasurementNumber;
    mark.sourcePane = pane;
    mark.sourcePlane = workspace().plane(pane);
    mark.sourceRotation = workspace().views().planeRotation(pane);
    // Looked up last, because it depends on the position and volume set above.
    mark.sliceAnchor = sliceAnchor(mark);
    mark.statisticsBoxAnchors.clear();
    return mark;
}
