/*
 * Empties and refills the mark list of one session. reloadMeasurements asks the annotation files
 * for the marks of the shown volumes; each one comes back through restoreAnnotation, which applies
 * its card positions, drops it if the group already holds it, and otherwise adds it and raises the
 * number counters. The list is sorted once at the end. Loading adds to what is there, so a caller
 * that wants only the marks of new volumes has to call resetMeasurements first.
 */
#include "workspace/Workspace.h"

#include "measure/SavedAnnotation.h"
#include "volume/Volume.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

// Moving a workspace's marks between the screen and the annotation store:
// clearing them when the shown volumes change, loading the stored marks of
// the new volumes, and naming the mark that commands act on.

namespace {

// A file may hold the largest number; the next one must not overflow.
std::int64_t following(std::int64_t number)
{
    return number == std::numeric_limits<std::int64_t>::max() ? number : number + 1;
}

// A centre that is not finite cannot be drawn; it counts as absent.
std::optional<QPointF> finiteCenter(const StudyAnnotations::Box &box)
{
    if (!box.center || !std::isfinite(box.center->x()) || !std::isfinite(box.center->y()))
        return std::nullopt;
    return box.center;
}

QString markOrderText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

void MeasurementSession::resetMeasurements()
{
    planarReadings.clear();
    // The stop handle goes away with its entry, so the request has to be made before the map is
    // cleared.
    for (auto &[id, task] : statisticsTasks)
        task.stop.request_stop();
    statisticsTasks.clear();

    Workspace &group = measurementOwner();
    // The inspected mark is shared by the group, so it is let go only if it is in this session's
    // list. The check has to come before the list is emptied below.
    if (const std::optional<QUuid> inspected = group.marks().inspectedID()) {
        const auto &marks = measurements();
        if (std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement &mark) { return mark.id == *inspected; }))
            group.marks().inspectedID.set(std::nullopt);
    }

    collapsedMIPCallouts.set({});
    mipCalloutAnchors.set({});
    annotationDraft.set(std::nullopt);
    // This write runs the list's handler: with patient notes present, sync receives the old marks
    // as previous and an empty list as current.
    measurements.set({});
    groupPreviews.set({});
    measurementDrag.set(std::nullopt);
    selectedIDs.set({});
    nextMeasurementNumber = 1;
}

void MeasurementSession::reloadMeasurements(const std::optional<std::set<QUuid>> &selecting, const std::set<QUuid> &keeping)
{
    // Without notes or a database folder the list stays as it is, unsorted too.
    if (!patientNotes || !patientNotes->annotationFiles.databaseFolder)
        return;
    for (const std::shared_ptr<Volume> &shown : {workspace().anatomy(), workspace().nuclear()}) {
        if (!shown)
            continue;
        patientNotes->annotationFiles.loadMarks(*shown, selecting, keeping,
                                                [this, shown](const SavedAnnotation &saved) {
                                                    restoreAnnotation(saved, shown);
                                                });
    }

    // Marks arrive volume by volume, so numbers 1, 4 from the anatomy and 2 from the nuclear
    // volume become 1, 2, 4. Equal numbers are ordered by id text, which makes the result
    // independent of loading order.
    std::vector<ImageMeasurement> ordered = measurements();
    std::stable_sort(ordered.begin(), ordered.end(), [](const ImageMeasurement &a, const ImageMeasurement &b) {
        if (a.number != b.number)
            return a.number < b.number;
        return markOrderText(a.id) < markOrderText(b.id);
    });
    measurements.set(std::move(ordered));
}

std::optional<ImageMeasurement> MeasurementSession::activeMeasurement()
{
    std::optional<ImageMeasurement> candidate;
    // A drag wins over the selection, because its working copy is ahead of the stored mark.
    // Otherwise the last selected id counts, and an id that is not in this list gives no mark.
    if (measurementDrag()) {
        candidate = measurementDrag()->mark;
    } else if (!selectedIDs->empty()) {
        const QUuid last = selectedIDs->back();
        const auto &marks = measurements();
        const auto found =
            std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement &mark) { return mark.id == last; });
        if (found != marks.end())
            candidate = *found;
    }
    if (candidate && workspace().nuclear())
        return planarReading(*candidate, workspace().nuclear());
    return candidate;
}

void MeasurementSession::restoreAnnotation(const SavedAnnotation &saved, const std::shared_ptr<Volume> &volume)
{
    if (!volume)
        return;
    // A damaged card file costs the mark its card positions, not its place.
    const StudyAnnotations::Boxes boxes =
        patientNotes ? patientNotes->annotationFiles.shownBoxes(saved.id, *volume) : StudyAnnotations::Boxes{};
    const auto boxOf = [&](const char *kind, Pane pane) -> const StudyAnnotations::Box * {
        const auto found = boxes.find(QLatin1String(kind) + rawValue(pane));
        return found != boxes.end() ? &found->second : nullptr;
    };

    // Callout positions on projections belong to the workspace, so they are
    // applied even when the mark itself is already shown.
    auto anchors = mipCalloutAnchors();
    auto collapsed = collapsedMIPCallouts();
    bool calloutsChanged = false;
    for (const Pane pane : allCases<Pane>()) {
        const StudyAnnotations::Box *box = boxOf("MIP/", pane);
        if (!box)
            continue;
        calloutsChanged = true;
        auto &paneAnchors = anchors[pane];
        if (const auto center = finiteCenter(*box))
            paneAnchors[saved.id] = *center;
        else
            paneAnchors.erase(saved.id);
        if (box->collapsed)
            collapsed[pane].insert(saved.id);
    }
    // Both properties are written only if a projection box was found, so a mark without one causes
    // no needless publishing.
    if (calloutsChanged) {
        mipCalloutAnchors.set(std::move(anchors));
        collapsedMIPCallouts.set(std::move(collapsed));
    }

    const auto holds = [&](const Workspace &workspace) {
        const auto &marks = workspace.marks().measurements();
        return std::any_of(marks.begin(), marks.end(), [&](const ImageMeasurement &mark) { return mark.id == saved.id; });
    };
    // A mark may be in the group only once: this list, the notes' owner entry and then every
    // workspace of the group are checked. The callout positions above stay applied even when one
    // of these returns.
    if (holds(workspace()))
        return;
    if (patientNotes)
        if (const auto entry = patientNotes->entries().find(saved.id);
            entry != patientNotes->entries().end() && entry->second.owner)
            return;
    Workspace &group = measurementOwner();
    for (const Workspace *member : group.allWorkspaces())
        if (holds(*member))
            return;

    ImageMeasurement mark = saved.measurement(volume);
    for (const Pane pane : allCases<Pane>()) {
        const StudyAnnotations::Box *box = boxOf("MPR/", pane);
        if (!box)
            continue;
        // A stored box overrides what the mark itself brought along; a pane without a box keeps
        // the mark's own values.
        if (const auto center = finiteCenter(*box))
            mark.statisticsBoxAnchors[pane] = *center;
        else
            mark.statisticsBoxAnchors.erase(pane);
        if (box->collapsed)
            mark.collapsedStatisticsPanes.insert(pane);
        else
            mark.collapsedStatisticsPanes.erase(pane);
    }

    measurements.modify([&](std::vector<ImageMeasurement> &marks) { marks.push_back(mark); });
    // The next number only grows: at 4, a loaded mark 9 raises it to 10, while a loaded mark 2
    // leaves it at 4.
    nextMeasurementNumber = std::max(nextMeasurementNumber, following(mark.number));
    std::int64_t &counter = group.marks().nameCounters[labelPrefix(mark.tool)];
    // This counter keeps the highest number seen for the label prefix, not the next one, so
    // nothing is added: 3 and a loaded 5 give 5.
    counter = std::max(counter, mark.seriesNumber);
    refreshStatistics(mark, false);
}
