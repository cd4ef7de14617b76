/*
 * Finished marks enter through addMeasurement, which replaces by id or appends under a new label
 * number, then saves, selects and refreshes statistics. For drawing, displayedMeasurements lays
 * group previews and the held drag over the stored list, visibleMeasurements adds shared marks of
 * other workspaces from patientNotes, and planarReading swaps in figures for the planar frame on
 * show. Label counters and inspectedID live in the session measurementOwner leads to, so code here
 * must go through it to reach them. patientNotes may be null and is tested before use.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>
#include <limits>

// The marks a workspace owns, what is selected and inspected, and what each
// pane draws. The workspaces of a window that share annotations (the
// annotation owner and its rows) count labels together and share one set of
// patient notes; each keeps its own list and selection.

namespace {

// Counters restored from saved marks may already hold the largest value.
std::int64_t incremented(std::int64_t value)
{
    // Stays at the limit, because adding one there would overflow a signed integer, which is
    // undefined.
    return value == std::numeric_limits<std::int64_t>::max() ? value : value + 1;
}

void cancelTask(std::map<QUuid, MeasurementSession::StatisticsTask> &tasks, const QUuid &id)
{
    const auto task = tasks.find(id);
    if (task == tasks.end())
        return;
    // The stop is requested while the entry still exists, as erasing it gives up the means to ask.
    // An id without a task is ignored.
    task->second.stop.request_stop();
    tasks.erase(task);
}

// Marks shown beyond the workspace that drew them: annotations, arrows on
// slices and marks on planar detector views.
bool isShared(const ImageMeasurement &mark)
{
    return mark.annotationAnchor() || (mark.targetVolume && mark.targetVolume->detectorView);
}

} // namespace

Workspace &MeasurementSession::measurementOwner()
{
    // A session without an annotationOwner is its own owner.
    return annotationOwner ? *annotationOwner : workspace();
}

void MeasurementSession::toolChanged(DrawTool previous)
{
    // Setting the same tool again leaves a held drag alone.
    if (previous != tool())
        endMeasurementDrag();
    // A copy: a row's observers may not change this table, but a view might.
    const auto rows = workspace().rows().assignedPanes();
    for (const auto &[slot, row] : rows)
        if (row && row.get() != &workspace())
            row->marks().tool.set(tool());
}

void MeasurementSession::resetTool()
{
    const auto rows = workspace().rows().assignedPanes();
    // Skipping this workspace matters: calling resetTool on itself would recurse without end.
    for (const auto &[slot, row] : rows)
        if (row && row.get() != &workspace())
            row->marks().resetTool();
    // Advances even when the tool is already the cursor, so a reset that changes no tool still
    // shows in the count. It moves before the tool does.
    toolCancellation = incremented(toolCancellation);
    tool.set(DrawTool::cursor);
}

// Works in two stages: with a gesture under way only that gesture is dropped, and tool and
// selection stay. The next call, finding none, clears the selection and returns to the cursor.
void MeasurementSession::cancelCurrentAction()
{
    Workspace &active = workspace().activeWorkspace();
    // The gesture is the active workspace's, or that of the pane or slot
    // that holds one while another slot is active.
    Workspace *drawing = active.marks().measurementDrag() ? &active : nullptr;
    for (Workspace *member : workspace().allWorkspaces())
        if (!drawing && member->marks().measurementDrag())
            drawing = member;
    if (!drawing) {
        active.marks().selectMeasurement(std::nullopt, false, false);
        resetTool();
        return;
    }
    drawing->marks().toolCancellation = incremented(drawing->marks().toolCancellation);
    drawing->marks().endMeasurementDrag();
}

// Drops the held mark without storing it, along with the previews of its group and the statistics
// tasks of all of them. Without a drag it does nothing.
void MeasurementSession::endMeasurementDrag()
{
    if (!measurementDrag())
        return;
    // A copy, since the id is still needed after the drag is cleared.
    const MeasurementDrag drag = *measurementDrag();
    if (!drag.groupIDs.empty()) {
        for (Workspace *group : measurementOwner().allWorkspaces()) {
            if (group->marks().groupPreviews->empty())
                continue;
            // The tasks are found by the preview ids, so they are cancelled before the previews
            // are emptied.
            for (const auto &[id, preview] : group->marks().groupPreviews())
                cancelTask(group->marks().statisticsTasks, id);
            group->marks().groupPreviews.set({});
        }
    }
    cancelTask(statisticsTasks, drag.mark.id);
    measurementDrag.set(std::nullopt);
    const auto &marks = measurements();
    const auto stored = std::find_if(marks.begin(), marks.end(),
                                     [&](const ImageMeasurement &mark) { return mark.id == drag.mark.id; });
    // The cancelled task may have been working on the moved shape, so an edited mark is computed
    // again from its stored one. A new mark is not in the list and needs nothing.
    if (stored != marks.end())
        refreshStatistics(ImageMeasurement(*stored), false);
}

// Stores the annotation finishMeasurement set aside. The draft was not in the list before, so
// addMeasurement gives it its label number now.
void MeasurementSession::commitAnnotationDraft(const QString &text)
{
    if (!annotationDraft())
        return;
    ImageMeasurement mark = *annotationDraft();
    mark.note = text;
    addMeasurement(std::move(mark), false);
    annotationDraft.set(std::nullopt);
}

void MeasurementSession::addMeasurement(ImageMeasurement mark, bool keepingSelection)
{
    const auto &marks = measurements();
    const auto known = std::find_if(marks.begin(), marks.end(),
                                    [&](const ImageMeasurement &stored) { return stored.id == mark.id; });
    if (known != marks.end()) {
        // Kept as an index because the iterator is a const one into the list, while modify hands
        // out its own writable reference.
        const auto index = known - marks.begin();
        measurements.modify([&](auto &list) { list[std::size_t(index)] = mark; });
    } else {
        Workspace &counterOwner = measurementOwner();
        // Counted in the owner by label prefix, so workspaces of one group continue a single
        // series: a counter at 3 makes the next mark with that prefix number 4, whichever
        // workspace draws it. Replacing a mark keeps its number.
        std::int64_t &counter = counterOwner.marks().nameCounters[labelPrefix(mark.tool)];
        counter = incremented(counter);
        mark.seriesNumber = counter;
        measurements.modify([&](auto &list) { list.push_back(mark); });
        nextMeasurementNumber = incremented(nextMeasurementNumber);
    }

    const auto &stored = measurements();
    // Searched again, since an append may have moved the list's storage and left the first
    // iterator invalid.
    const auto saved = std::find_if(stored.begin(), stored.end(),
                                    [&](const ImageMeasurement &entry) { return entry.id == mark.id; });
    if (saved != stored.end() && patientNotes)
        if (const std::shared_ptr<Volume> volume = sourceVolume(*saved))
            patientNotes->annotationFiles.saveMark(*saved, *volume);

    // Selecting here would reduce a group's selection to one mark after each commit.
    if (!keepingSelection)
        selectMeasurement(mark.id, false, false);

    if (const auto anchor = mark.annotationAnchor()) {
        const Pane focused = workspace().focusedPane();
        // The views move only if the mark applies to the volume in the focused pane. That pane
        // jumps first, then the visible panes of the whole window.
        if (const std::shared_ptr<Volume> shown = workspace().volume(focused); shown && mark.applies(*shown)) {
            workspace().updateSharedCursor(*shown, *anchor);
            workspace().jumpToMeasurement(mark, *anchor, focused);
            const Vec3 point = *anchor;
            workspace().owner().forEachVisiblePane(
                [&mark, point](Workspace &workspace, Pane pane) { workspace.jumpToMeasurement(mark, point, pane); });
        }
    }

    refreshStatistics(mark, false);
}

// Extending toggles the id in this workspace and leaves the others' selections alone. Otherwise
// the selection of the whole group becomes this one id, or empty when there is none.
void MeasurementSession::selectMeasurement(std::optional<QUuid> id, bool extending, bool inspecting)
{
    Workspace &group = measurementOwner();
    if (extending) {
        if (id) {
            // With A and B selected, extending by B leaves A, and extending by C gives A, B, C.
            // The order matters, as the last entry is the one examined below.
            std::vector<QUuid> selection = selectedIDs();
            if (std::find(selection.begin(), selection.end(), *id) != selection.end())
                std::erase(selection, *id);
            else
                selection.push_back(*id);
            selectedIDs.set(std::move(selection));
        }
    } else {
        for (Workspace *other : group.allWorkspaces())
            if (other != &workspace() && !other->marks().selectedIDs->empty())
                other->marks().selectedIDs.set({});
        selectedIDs.set(id ? std::vector<QUuid>{*id} : std::vector<QUuid>{});
    }

    // Looks for a region not measured on the anatomy that is the last selected mark of a workspace
    // with a nuclear volume. If several workspaces have one, the last visited wins.
    std::optional<PatientNotes::Selection> functional;
    std::size_t selectedCount = 0;
    for (Workspace *member : group.allWorkspaces()) {
        selectedCount += member->marks().selectedIDs->size();
        if (member->marks().selectedIDs->empty() || !member->nuclear())
            continue;
        const QUuid last = member->marks().selectedIDs->back();
        const auto &marks = member->marks().measurements();
        const auto mark =
            std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement &entry) { return entry.id == last; });
        if (mark == marks.end() || mark->ctSourceID || !mark->region())
            continue;
        functional = PatientNotes::Selection{member, last, member->nuclear()->id};
    }
    // Also called with an empty value, which clears the earlier functional selection.
    if (patientNotes)
        patientNotes->setFunctionalSelection(functional);

    // A mark is inspected only while it is the single selection of the whole group. Toggling it
    // off by extending fails the last test, so inspection ends.
    const bool inspected = inspecting && id && selectedCount == 1 && !selectedIDs->empty() && selectedIDs->back() == *id;
    group.marks().inspectedID.set(inspected ? id : std::nullopt);
}

void MeasurementSession::clearInspection()
{
    Workspace &group = measurementOwner();
    if (group.marks().inspectedID())
        group.marks().inspectedID.set(std::nullopt);
}

// Previews are applied first and the held mark last, so the held version wins if a mark has both.
std::vector<ImageMeasurement> MeasurementSession::displayedMeasurements() const
{
    std::vector<ImageMeasurement> marks = measurements();
    if (!groupPreviews->empty())
        for (ImageMeasurement &mark : marks)
            if (const auto preview = groupPreviews->find(mark.id); preview != groupPreviews->end())
                mark = preview->second;
    if (!measurementDrag())
        return marks;
    const ImageMeasurement &dragged = measurementDrag()->mark;
    if (measurementDrag()->editing) {
        // An edited mark that has left the list is not drawn, whereas a new one is appended and so
        // lies on top.
        const auto edited = std::find_if(marks.begin(), marks.end(),
                                         [&](const ImageMeasurement &mark) { return mark.id == dragged.id; });
        if (edited != marks.end())
            *edited = dragged;
    } else {
        marks.push_back(dragged);
    }
    return marks;
}

std::vector<ImageMeasurement> MeasurementSession::visibleMeasurements(Pane pane, const PatientNotes *notes)
{
    const std::shared_ptr<Volume> shown = workspace().volume(pane);
    if (!shown)
        return {};
    std::vector<ImageMeasurement> visible;
    // A mark without a target volume passes for any pane showing a volume; one with a target must
    // apply to that volume.
    for (const ImageMeasurement &mark : displayedMeasurements())
        if (!mark.targetVolume || mark.applies(*shown))
            visible.push_back(mark);

    if (!notes)
        notes = patientNotes.get();
    if (notes) {
        std::vector<const PatientNotes::Entry *> shared;
        // This workspace's own marks are skipped because the list above already supplied them.
        for (const auto &[id, entry] : notes->entries())
            if (entry.owner.data() != &workspace() && isShared(entry.mark) && entry.mark.applies(*shown))
                shared.push_back(&entry);
        // The entries are keyed by id, which says nothing about age, so the drawing order is
        // restored from their order field.
        std::sort(shared.begin(), shared.end(),
                  [](const PatientNotes::Entry *a, const PatientNotes::Entry *b) { return a->order < b->order; });
        for (const PatientNotes::Entry *entry : shared)
            visible.push_back(entry->mark);
    }

    for (ImageMeasurement &mark : visible)
        mark = planarReading(mark, shown);
    return visible;
}

// Gives a copy of a region mark measured on the given dynamic planar frame. Marks without a
// region, marks already measured on that frame and other kinds of volume come back unchanged.
ImageMeasurement MeasurementSession::planarReading(const ImageMeasurement &mark, const std::shared_ptr<Volume> &frame)
{
    if (!frame || !frame->detectorView || !frame->detectorView->dynamic || !mark.applies(*frame))
        return mark;
    const std::optional<Region> region = mark.region();
    if (!region || mark.emissionSourceID == frame->id)
        return mark;

    Measurements stats;
    // One reading is kept per mark, valid for one frame and one region. Going from frame 1 to 2
    // and back computes three times, while repainting the same frame reuses the result.
    if (const auto memo = planarReadings.find(mark.id);
        memo != planarReadings.end() && memo->second.id == frame->id && memo->second.region == *region) {
        stats = memo->second.measurements;
    } else {
        // A planar frame is one slice: no peak sphere, and every voxel counts.
        stats = Measurements::compute(*frame, *region, false, 0);
        planarReadings[mark.id] = PlanarReading{frame->id, *region, stats};
    }
    ImageMeasurement reading = mark;
    reading.stats = std::move(stats);
    reading.emissionSourceID = frame->id;
    reading.targetVolume = frame;
    return reading;
}

// Moves a shared mark from its present owner's list into this one. A mark unknown to the notes or
// already owned here is left alone.
void MeasurementSession::adoptMeasurement(const ImageMeasurement &mark)
{
    if (!isShared(mark) || !patientNotes)
        return;
    const auto entry = patientNotes->entries().find(mark.id);
    if (entry == patientNotes->entries().end() || entry->second.owner.data() == &workspace())
        return;
    if (auto *previousOwner = qobject_cast<Workspace *>(entry->second.owner.data())) {
        // Taken out of the old list and selection before it is added here, so two workspaces do
        // not list the same mark.
        previousOwner->marks().measurements.modify(
            [&](auto &list) { std::erase_if(list, [&](const ImageMeasurement &m) { return m.id == mark.id; }); });
        previousOwner->marks().selectedIDs.modify([&](auto &selection) { std::erase(selection, mark.id); });
    }
    measurements.modify([&](auto &list) { list.push_back(mark); });
}

void MeasurementSession::measurementDragChanged(const std::optional<MeasurementDrag> &previous)
{
    if (!previous || !patientNotes)
        return;
    // The drag is set anew as the mark changes; its live maximum goes only when the drag ends or
    // passes to another mark.
    if (measurementDrag() && measurementDrag()->mark.id == previous->mark.id)
        return;
    auto maxima = patientNotes->liveMaxima();
    if (maxima.erase(previous->mark.id))
        patientNotes->setLiveMaxima(std::move(maxima));
}

void MeasurementSession::groupPreviewsChanged(const std::map<QUuid, ImageMeasurement> &previous)
{
    if (!patientNotes)
        return;
    auto maxima = patientNotes->liveMaxima();
    bool removed = false;
    // The erase stands left of the || so that it runs for every vanished preview; after the first
    // success the other order would skip it.
    for (const auto &[id, preview] : previous)
        if (!groupPreviews->count(id))
            removed = maxima.erase(id) > 0 || removed;
    if (removed)
        patientNotes->setLiveMaxima(std::move(maxima));
}

bool MeasurementSession::hasSelection()
{
    const auto all = workspace().allWorkspaces();
    return std::any_of(all.begin(), all.end(), [](Workspace *member) { return !member->marks().selectedIDs->empty(); });
}

bool MeasurementSession::hasMeasurements()
{
    const auto all = workspace().allWorkspaces();
    return std::any_of(all.begin(), all.end(), [](Workspace *member) {
        // A mark still being drawn counts, although it is not in the list yet.
        return !member->marks().measurements->empty() || member->marks().measurementDrag().has_value();
    });
}

void MeasurementSession::thresholdChanged()
{
    // Covers held and previewed versions too, and loops over a copy, so changes to the stored list
    // cannot disturb it. Marks measured on the anatomy are skipped.
    for (const ImageMeasurement &mark : displayedMeasurements())
        if (!mark.ctSourceID)
            refreshStatistics(mark, false);
}

// An explicit target comes first, then the first id present among ctSourceID, emissionSourceID and
// drawingVolumeID.
std::shared_ptr<Volume> MeasurementSession::sourceVolume(const ImageMeasurement &mark) const
{
    if (mark.targetVolume)
        return mark.targetVolume;
    const std::optional<QUuid> id =
        mark.ctSourceID ? mark.ctSourceID : mark.emissionSourceID ? mark.emissionSourceID : mark.drawingVolumeID;
    if (id) {
        if (workspace().anatomy() && workspace().anatomy()->id == *id)
            return workspace().anatomy();
        if (workspace().nuclear() && workspace().nuclear()->id == *id)
            return workspace().nuclear();
        // A named volume that is not loaded gives null instead of a substitute, so callers must
        // test the result; the fallbacks below serve marks that name no volume.
        return nullptr;
    }
    if (std::shared_ptr<Volume> shown = workspace().volume(mark.sourcePane))
        return shown;
    return workspace().anatomy() ? workspace().anatomy() : workspace().nuclear();
}
