#include "workspace/Workspace.h"

#include "base/Cancelled.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <algorithm>
#include <chrono>
#include <exception>

// The statistics of region marks. Every request, the bookkeeping of
// statisticsTasks and the write-back run on the main thread; only the voxel
// walk runs on the pool. A task is identified by the stop source stored under
// its mark id: a task whose source was stopped or replaced neither writes
// nor touches the entry of its successor.

namespace {

// A live request waits this long for the pointer to move on, so that a drag
// costs about one walk per pause instead of one per event.
constexpr std::chrono::milliseconds liveDelay{40};

// What a started task carries from the request to the write-back.
struct StatisticsRequest {
    QUuid id;
    bool live = false;
    Region region;
    std::shared_ptr<Volume> volume;
    float threshold = 0; // as shown, in the display unit
    std::stop_source stop;
};

// The volume a region mark is measured on; null when it has none or names
// another volume than the one the workspace would use.
std::shared_ptr<Volume> measuredVolume(const Workspace &workspace, const ImageMeasurement &mark)
{
    std::shared_ptr<Volume> volume;
    if (mark.targetVolume && mark.targetVolume->detectorView && mark.targetVolume->detectorView->dynamic)
        volume = mark.targetVolume;
    else
        volume = mark.ctSourceID ? workspace.anatomy() : workspace.nuclear();
    if (!volume)
        return nullptr;
    if (mark.ctSourceID && *mark.ctSourceID != volume->id)
        return nullptr;
    if (mark.emissionSourceID && *mark.emissionSourceID != volume->id)
        return nullptr;
    return volume;
}

bool isCurrent(const MeasurementSession &marks, const StatisticsRequest &request)
{
    if (request.stop.stop_requested())
        return false;
    const auto task = marks.statisticsTasks.find(request.id);
    return task != marks.statisticsTasks.end() && task->second.stop == request.stop;
}

// Into the first copy that holds the mark: the drag, a group preview, the list.
void writeResult(MeasurementSession &session, const QUuid &id, const Measurements &result)
{
    if (session.measurementDrag() && session.measurementDrag()->mark.id == id) {
        session.measurementDrag.modify([&](auto &drag) { drag->mark.stats = result; });
        return;
    }
    if (session.groupPreviews->count(id)) {
        session.groupPreviews.modify([&](auto &previews) { previews.at(id).stats = result; });
        return;
    }
    const auto &marks = session.measurements();
    const auto stored =
        std::find_if(marks.begin(), marks.end(), [&](const ImageMeasurement &mark) { return mark.id == id; });
    if (stored == marks.end())
        return;
    const auto index = std::size_t(stored - marks.begin());
    session.measurements.modify([&](auto &list) { list[index].stats = result; });
}

// The hottest voxel of a mark being moved, for the projection's overlay.
void publishLiveMaximum(MeasurementSession &marks, const StatisticsRequest &request, const Measurements &result)
{
    if (!marks.patientNotes || !request.volume->isEmission() || !marks.liveVersion(request.id))
        return;
    auto maxima = marks.patientNotes->liveMaxima();
    std::optional<Vec3> point;
    if (result.distribution)
        point = result.distribution->maximumPoint;
    maxima[request.id] = PatientNotes::LiveMaximum{request.volume->id, point};
    marks.patientNotes->setLiveMaxima(std::move(maxima));
}

void deliver(Workspace &workspace, const StatisticsRequest &request, const Region &computed,
             const Measurements &result)
{
    if (!isCurrent(workspace.marks(), request))
        return;
    writeResult(workspace.marks(), request.id, result);
    if (request.live)
        publishLiveMaximum(workspace.marks(), request, result);
    // The write-back may have run observers that replaced the task.
    if (isCurrent(workspace.marks(), request))
        workspace.marks().statisticsTasks.erase(request.id);
    if (!request.live)
        return;
    // The pointer moved while the walk ran: once more for where it is now.
    if (const auto live = workspace.marks().liveVersion(request.id); live && live->region() != computed)
        workspace.marks().refreshStatistics(*live, true);
}

void startComputation(Workspace &workspace, const StatisticsRequest &request)
{
    if (!isCurrent(workspace.marks(), request))
        return;
    Region region = request.region;
    if (request.live)
        if (const auto live = workspace.marks().liveVersion(request.id))
            if (auto liveRegion = live->region())
                region = std::move(*liveRegion);

    StatisticsJob job;
    job.volume = request.volume;
    job.region = region;
    job.peakAndMTV = !request.live;
    const Volume::DisplayUnit unit = request.volume->displayUnit(StationPreferences::current().normalization);
    job.threshold = storedThreshold(request.threshold, unit);
    job.stop = request.stop.get_token();

    Workspace *target = &workspace;
    StatisticsScheduler::current().run(std::move(job), target,
                                       [target, request, region](Measurements result) {
                                           deliver(*target, request, region, result);
                                       });
}

} // namespace

void MeasurementSession::refreshStatistics(const ImageMeasurement &mark, bool live)
{
    std::optional<Region> region = mark.region();
    if (!region)
        return;
    std::shared_ptr<Volume> measured = measuredVolume(workspace(), mark);
    if (!measured)
        return;
    const float shownThreshold = threshold();
    if (live && statisticsTasks.count(mark.id))
        return;

    if (const auto running = statisticsTasks.find(mark.id); running != statisticsTasks.end()) {
        running->second.stop.request_stop();
        statisticsTasks.erase(running);
    }
    StatisticsRequest request{mark.id, live, std::move(*region), std::move(measured), shownThreshold, {}};
    statisticsTasks[mark.id] = StatisticsTask{request.stop};

    if (!live) {
        startComputation(workspace(), request);
        return;
    }
    Workspace *target = &workspace();
    StatisticsScheduler::current().wait(liveDelay, &workspace(),
                                        [target, request] { startComputation(*target, request); });
}

Measurements MeasurementSession::computeStatistics(const StatisticsJob &job)
{
    if (!job.volume)
        return {};
    // Nothing may escape into the event loop, and a task that delivered
    // nothing would keep its mark's entry, and so its live updates, blocked.
    try {
        Measurements result = Measurements::compute(*job.volume, job.region, job.peakAndMTV, job.threshold, job.stop);
        // The volume above the threshold comes out of the same walk, but
        // values shown while a mark moves leave it out with the peak: the
        // card must not mix a live distribution with a threshold figure.
        if (!job.peakAndMTV) {
            result.mtv.reset();
            result.tlg.reset();
        }
        return result;
    } catch (const Cancelled &) {
        return {};
    } catch (const std::exception &) {
        return {};
    }
}
