/*
 * Brings an open workspace in line with edited station preferences by comparing the previous
 * configuration with the current one and acting only on the settings that differ. The workspace
 * updates its own blend, windows, batch settings, palette and emission range first, then passes
 * the same pair of configurations to its assigned panes and tabs, which do the same for theirs.
 */
#include "workspace/Workspace.h"

#include "pane/CTWindowPreset.h"
#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"

namespace {

// A number changed when it differs; a NaN on either side always counts.
bool changed(double previous, double current)
{
    return !(previous == current);
}

// The window every pane gets when the default anatomical window changes:
// nothing when the anatomy's kind of window did not change.
std::optional<AnatomicalWindow> defaultAnatomicalWindow(const Volume &anatomy,
                                                        const StationConfiguration &previous,
                                                        const StationConfiguration &current)
{
    const auto fromVolume = [](Volume::Window window) {
        return AnatomicalWindow{Vec2{window.width, window.level}, std::nullopt};
    };
    // Only the setting that belongs to the anatomy's modality is compared, so a new mrContrast
    // does nothing to a CT.
    if (anatomy.modality == QLatin1String("CT") && previous.ctStartup != current.ctStartup) {
        for (const CTWindowPreset &preset : CTWindowPreset::standard())
            if (preset.name == current.ctStartup)
                return AnatomicalWindow{preset.window, preset.name};
        // A startup name that matches no standard preset gives the volume's own window, without a
        // preset name.
        return fromVolume(anatomy.defaultWindow);
    }
    if (anatomy.modality == QLatin1String("MR") && previous.mrContrast != current.mrContrast) {
        if (current.mrContrast && anatomy.percentileWindow)
            return fromVolume(*anatomy.percentileWindow);
        return fromVolume(anatomy.defaultWindow);
    }
    return std::nullopt;
}

} // namespace

void Workspace::applyPreferenceChanges(const StationConfiguration &previous, const StationConfiguration &current)
{
    // None of these three values is stored here, the change is only announced; locateMaximum, for
    // one, reads the normalization from the current preferences itself.
    if (previous.normalization != current.normalization || previous.adcColor != current.adcColor
        || previous.quality != current.quality)
        announceChange();

    if (changed(previous.balance, current.balance) && anatomy() && nuclear())
        alpha.set(float(current.balance));

    if (anatomy())
        if (const auto window = defaultAnatomicalWindow(*anatomy(), previous, current))
            setAnatomicalWindow(window->presetName, focusedPane(), true, window->values.x, window->values.y);

    if (previous.format != current.format) {
        const BatchFormat format = batchFormatOrDicom(current.format);
        if (tabs().batchPreferences)
            tabs().batchPreferences->format = format;
        // An open preview has a plan of its own beside the batch preferences, so both are set.
        if (tabs().isBatchPreview && tabs().batchPlan)
            tabs().batchPlan->format.set(format);
    }
    if (previous.burn != current.burn) {
        if (tabs().batchPreferences)
            tabs().batchPreferences->overlays = current.burn;
        if (tabs().isBatchPreview && tabs().batchPlan)
            tabs().batchPlan->overlays.set(current.burn);
    }

    // A text that names no palette leaves the present one in place.
    if (previous.lut != current.lut)
        if (const auto palette = fromRawValue<Palette>(current.lut))
            setFusionPalette(*palette);

    // One changed limit sends both: going from 0–5 to 0–7 sets the whole range 0–7. A unit that is
    // not a known SUV normalization keeps its range.
    if (nuclear() && isKnownSUVNormalization(nuclear()->unit)
        && (changed(previous.suvMin, current.suvMin) || changed(previous.suvMax, current.suvMax)))
        setEmissionRange(ClosedRange{current.suvMin, current.suvMax}, Pane::emission, true);

    // Copies keep every workspace alive while it applies the change.
    const auto assigned = rows().assignedPanes();
    for (const auto &[slot, row] : assigned)
        if (row)
            row->applyPreferenceChanges(previous, current);
    for (const std::shared_ptr<Workspace> &tab : {tabs().obliqueTab(), tabs().exportTab(), tabs().exportOverOblique()})
        if (tab)
            tab->applyPreferenceChanges(previous, current);
}
