#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>

// The head–foot mapping between the current and the prior row of a
// comparison: z in the current row shows z × scanScale + scanOffset in the
// prior row.

namespace {

const QString matchedLandmark = QStringLiteral("Matched landmark");
const QString patientZ = QStringLiteral("DICOM patient Z");
const QString relativeCoverage = QStringLiteral("Relative scan coverage");

// A flat volume still has a thickness, so that the scale never divides by 0.
constexpr float thinnestZExtent = 0.001f;

struct ZRange {
    float lowest = 0;
    float extent = thinnestZExtent;
};

ZRange zRange(const Volume &volume)
{
    const std::array<Vec3, 8> corners = volume.corners();
    float lowest = corners.front().z;
    float highest = corners.front().z;
    for (const Vec3 &corner : corners) {
        lowest = std::min(lowest, corner.z);
        highest = std::max(highest, corner.z);
    }
    return {lowest, std::max(highest - lowest, thinnestZExtent)};
}

std::shared_ptr<Workspace> rowAt(const GridRows &rows, std::int64_t slot)
{
    const auto row = rows.assignedPanes->find(int(slot));
    return row != rows.assignedPanes->end() ? row->second : nullptr;
}

std::shared_ptr<Volume> referenceVolume(const Workspace &row)
{
    return row.anatomy() ? row.anatomy() : row.nuclear();
}

template <typename Value>
Value storedOr(const std::map<Pane, Value> &table, Pane key, Value fallback)
{
    const auto entry = table.find(key);
    return entry != table.end() ? entry->second : fallback;
}

// Sets the focused pane's view to itself through the linking setters, so
// that every linked pane, now also those of the other row, takes it.
void pushView(Workspace &source)
{
    const Pane pane = source.focusedPane();
    const PaneIntensity shown = source.intensity(pane);
    source.views().setPaneLocation(source.views().sliceLocationFor(pane), pane);
    const Pane key = source.viewKey(pane);
    source.views().setPan(storedOr(source.views().pan(), key, Vec2{0, 0}), pane);
    source.views().setZoom(storedOr(source.views().zoom(), key, 1.0f), pane);
    const AnatomicalWindow &window = shown.anatomicalSetting;
    source.applyCTWindow(pane, window.presetName, window.values.x, window.values.y);
    source.applyEmissionRange(shown.emission, pane);
}

} // namespace

void GridRows::alignScans(Workspace &source, bool atLandmarks)
{
    if (!hasComparisonScans())
        return;
    // Held for the whole alignment: pushing the view must not drop a row.
    const std::shared_ptr<Workspace> current = rowAt(*this, 0);
    const std::shared_ptr<Workspace> prior = rowAt(*this, panesPerRow());
    if (!current || !prior)
        return;
    const std::shared_ptr<Volume> currentVolume = referenceVolume(*current);
    const std::shared_ptr<Volume> priorVolume = referenceVolume(*prior);
    if (!currentVolume || !priorVolume)
        return;

    scanScale = 1;
    if (atLandmarks) {
        // Both crosshairs are expected on one landmark.
        scanAlignment.set(matchedLandmark);
        const float currentZ = current->views().sliceLocationFor(current->focusedPane()).z;
        const float priorZ = prior->views().sliceLocationFor(prior->focusedPane()).z;
        scanOffset.set(priorZ - currentZ);
    } else if (currentVolume->sharesFrame(*priorVolume)) {
        scanAlignment.set(patientZ);
        scanOffset.set(0.0f);
    } else {
        scanAlignment.set(relativeCoverage);
        const ZRange from = zRange(*currentVolume);
        const ZRange to = zRange(*priorVolume);
        scanScale = to.extent / from.extent;
        scanOffset.set(to.lowest - scanScale * from.lowest);
    }

    pushView(&source == &workspace() ? *current : source);
}

void GridRows::linkComparisonScans(bool atLandmarks)
{
    if (!scanOffset()) {
        alignScans(workspace().activeWorkspace(), atLandmarks);
        return;
    }
    scanOffset.set(std::nullopt);
}
