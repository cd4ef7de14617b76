#include "workspace/Workspace.h"

#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <cmath>

// Which panes play and the tick of the cine timer: slice cines step through
// the volume, projections turn, planar series and dynamic captures step
// through their frames.

namespace {

// (index + 1) mod count without overflow, also for a stored index out of range.
int nextFrame(int index, std::size_t count)
{
    const auto n = std::int64_t(count);
    return int(((std::int64_t(index) + 1) % n + n) % n);
}

} // namespace

void PaneViews::advancePlayback()
{
    workspace().forEachShownPane(workspace().rows().visibleSlots(), [](int, Workspace &shown, Pane pane) { shown.views().advanceSlot(pane); });
}

void PaneViews::advanceSlot(Pane pane)
{
    if (const std::optional<ReferenceSeries> &series = workspace().referenceSeries()) {
        // Only count images play; a series of pictures stays on its frame.
        if (!series->frames.empty() && series->frames.front().counts && cinePane() == pane)
            workspace().referenceFrame.set(nextFrame(workspace().referenceFrame(), series->frames.size()));
        return;
    }
    if (!isPlaying(pane))
        return;
    const Pane shownRole = workspace().role(pane);
    std::shared_ptr<Volume> shown = shownRole == Pane::emission ? workspace().nuclear()
        : shownRole == Pane::anatomy                            ? workspace().anatomy()
                                                                : workspace().primaryVolume();
    if (!shown)
        return;
    if (showsProjection(pane)) {
        const float step = float(StationPreferences::current().cineStep);
        const float next = std::fmod(step + projectionAngle(pane), 360.0f);
        if (std::isfinite(next))
            setProjectionAngle(pane, next);
        return;
    }
    advanceFrame(pane);
}

void PaneViews::advanceFrame(Pane pane)
{
    if (workspace().showsDetectorView() && workspace().planarSeries && !workspace().planarSeries->frames.empty()) {
        if (!workspace().marks().measurementDrag() && !workspace().marks().annotationDraft())
            workspace().showPlanarFrame(nextFrame(workspace().referenceFrame(), workspace().planarSeries->frames.size()));
        return;
    }
    if (workspace().marks().measurementDrag() || workspace().marks().annotationDraft() || showsProjection(pane))
        return;
    const Vec3 normal = camera(pane, QSizeF(1, 1)).normal;
    const Vec3 before = sliceLocationFor(pane);
    scrollSlices(pane, 1.0f, normal);
    // Scrolling stops at the last slice; standing still there wraps around.
    if ((sliceLocationFor(pane) - before).length() < 0.0001f)
        scrollSlices(pane, -100000.0f, normal);
}

bool PaneViews::isPlaying(Pane pane) const
{
    if (workspace().referenceSeries())
        return cinePane() == pane;
    if (showsProjection(pane)) {
        if (pane == Pane::mip)
            return rotating();
        const auto entry = projectionPlaying->find(pane);
        return entry == projectionPlaying->end() || entry->second;
    }
    return cinePane() == pane;
}

void PaneViews::setPlaying(bool play, Pane pane)
{
    const std::optional<Pane> playing = play ? std::optional(pane) : std::nullopt;
    if (workspace().referenceSeries()) {
        cinePane.set(playing);
        return;
    }
    if (showsProjection(pane)) {
        if (pane == Pane::mip)
            rotating.set(play);
        else
            projectionPlaying.modify([&](auto &flags) { flags[pane] = play; });
        return;
    }
    // One slice cine per window: starting one stops the others.
    if (play) {
        Workspace &windowOwner = workspace().owner();
        windowOwner.views().cinePane.set(std::nullopt);
        const auto rows = windowOwner.rows().assignedPanes();
        for (const auto &[slot, row] : rows)
            if (row)
                row->views().cinePane.set(std::nullopt);
    }
    cinePane.set(playing);
}
