/*
 * Removes either the selected marks of the whole group or every annotation of the window. In both
 * cases gestures are cancelled first, and files are removed while the lists they are found through
 * still exist. Selection, inspection and label counters are then brought in line with what
 * remains.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>
#include <limits>

// Deleting marks in memory and in the study's annotation store. Deletion is
// immediate and final: the files go as soon as the marks do.

namespace {

std::int64_t incremented(std::int64_t value)
{
    return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

// Abandons the gestures under way in the workspace's panes.
void cancelGestures(MeasurementSession &marks)
{
    marks.toolCancellation = incremented(marks.toolCancellation);
}

// Empty keys are skipped, so removeAll is not called for a volume without a study.
void appendOnce(std::vector<QString> &keys, const QString &key)
{
    if (!key.isEmpty() && std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
}

} // namespace

void MeasurementSession::removeSelectedMeasurements()
{
    Workspace &group = measurementOwner();
    // Drags end in every member before anything is deleted, so no held copy or group preview of a
    // deleted mark lingers.
    for (Workspace *member : group.allWorkspaces())
        if (member->marks().measurementDrag()) {
            cancelGestures(member->marks());
            member->marks().endMeasurementDrag();
        }

    for (Workspace *member : group.allWorkspaces()) {
        if (member->marks().selectedIDs->empty())
            continue;
        // A copy of the ids, because the selection itself is cleared at the end of the pass.
        const std::set<QUuid> doomed(member->marks().selectedIDs->begin(), member->marks().selectedIDs->end());
        for (const QUuid &id : doomed)
            if (const auto task = member->marks().statisticsTasks.find(id); task != member->marks().statisticsTasks.end()) {
                // Stops a computation whose mark is about to vanish.
                task->second.stop.request_stop();
                member->marks().statisticsTasks.erase(task);
            }
        // Has to run before the erase below: the source volume that locates a mark's file is
        // worked out from the mark itself.
        if (member->marks().patientNotes)
            for (const ImageMeasurement &mark : member->marks().measurements())
                if (doomed.count(mark.id))
                    if (const std::shared_ptr<Volume> source = member->marks().sourceVolume(mark))
                        member->marks().patientNotes->annotationFiles.removeMark(mark.id, *source);
        member->marks().measurements.modify(
            [&](auto &list) { std::erase_if(list, [&](const ImageMeasurement &mark) { return doomed.count(mark.id) > 0; }); });
        member->marks().selectedIDs.set({});
    }
    // Whatever was inspected has to be among the selected marks, which are now gone.
    group.marks().inspectedID.set(std::nullopt);
}

bool MeasurementSession::hasAnnotationsToClear()
{
    if (patientNotes && !patientNotes->entries().empty())
        return true;
    if (hasMeasurements())
        return true;
    // The oblique tab is a workspace of its own and is asked separately.
    return workspace().tabs().obliqueTab() && workspace().tabs().obliqueTab()->marks().hasMeasurements();
}

void MeasurementSession::clearAllAnnotations()
{
    // Gathers the studies from the browser, the volumes shown and the reference series; one found
    // in several places is cleared once.
    std::vector<QString> studies;
    for (const BrowserStudy &study : workspace().studies().browserStudies())
        appendOnce(studies, study.id);
    for (const std::shared_ptr<Volume> &shown : workspace().volumes())
        if (shown)
            appendOnce(studies, shown->annotationStudy);
    for (const ReferenceSeries &series : workspace().studies().references())
        appendOnce(studies, series.study);
    if (patientNotes)
        for (const QString &study : studies)
            patientNotes->annotationFiles.removeAll(study);

    resetAllMeasurements();
    // A copy: the tab must outlive its own reset.
    if (const std::shared_ptr<Workspace> tab = workspace().tabs().obliqueTab())
        tab->marks().resetAllMeasurements();
    if (patientNotes)
        patientNotes->clear();
}

// Resets all workspaces of the group, whichever of them is called.
void MeasurementSession::resetAllMeasurements()
{
    Workspace &group = measurementOwner();
    for (Workspace *member : group.allWorkspaces()) {
        cancelGestures(member->marks());
        member->marks().resetMeasurements();
    }
    // With the counters gone, the next mark of each label prefix is number 1 again.
    group.marks().nameCounters.clear();
    group.marks().inspectedID.set(std::nullopt);
}
