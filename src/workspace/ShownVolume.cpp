#include "workspace/Workspace.h"

#include "preferences/Palette.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <algorithm>

// Showing one volume, or one frame of a reference series, in a workspace of
// its own (a slot row or a planar view).

void Workspace::showSingleVolume(const std::shared_ptr<Volume> &volume)
{
    if (!volume)
        return;
    planarSeries.reset();
    referenceSeries.set(std::nullopt);
    const bool emission = volume->isEmission();
    studies().loadVolumes(emission ? nullptr : volume, emission ? volume : nullptr, volume->center());
    focus(emission ? Pane::emission : Pane::anatomy);
}

void Workspace::showReferenceSeries(const ReferenceSeries &series, int frame)
{
    // A copy: the series may be this workspace's own planarSeries, which is
    // replaced below. Captures share their pixels, so copying is cheap.
    const ReferenceSeries shown = series;
    views().planarScrollRemainder = 0;
    const bool inRange = frame >= 0 && std::size_t(frame) < shown.frames.size();
    if (!inRange || !shown.frames[std::size_t(frame)].planarVolume) {
        planarSeries.reset();
        referenceSeries.set(shown);
        referenceFrame.set(inRange ? frame : 0);
        return;
    }

    showSingleVolume(shown.frames[std::size_t(frame)].planarVolume);
    planarSeries = shown;
    if (shown.isDynamic()) {
        // Captures keep their peak at 1 or above, so the range never inverts.
        float peak = 1;
        for (const ReferenceCapture &capture : shown.frames)
            peak = std::max(peak, capture.peak);
        nativeWindowLimit = std::max(nativeWindowLimit, peak);
        setEmissionRange(ClosedRange{0, double(peak)}, Pane::emission, true);
    }
    const Palette map = fromRawValue<Palette>(StationPreferences::current().lut).value_or(Palette::metal);
    palettes.modify([map](PanePalettes &maps) { maps.overrides[Pane::emission] = map; });
    if (slabs->count(Pane::emission))
        slabs.modify([](auto &settings) { settings.erase(Pane::emission); });
    referenceFrame.set(frame);
    views().projectionOverrides.modify([](auto &overrides) { overrides[Pane::emission] = false; });
    views().clinicalPlane.set(Pane::axial);
    oblique.set(false);
}
