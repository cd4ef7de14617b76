/*
 * Holds the CT window and emission range of each pane, and turns presets, bar edits and drags into
 * new values for them. Edits are clamped and handed to applyCTWindow or applyEmissionRange; the
 * window table is changed here only through writeIntensities, which publishes it once. Linked
 * panes receive the source's values through applyLinkedCTWindow and applyLinkedEmissionRange,
 * which write without spreading further. Emission edits are bounded by emissionWindowLimit, which
 * for units other than SUV starts from the nativeWindowLimit stored by applyDefaultEmissionWindow,
 * so a newly shown volume needs that call before its range is edited.
 */
#include "workspace/Workspace.h"

#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr auto everyPane = allCases<Pane>();
// The smallest gap between the two emission bounds.
constexpr double minimumEmissionGap = 0.01;
constexpr float smallestWindowLimit = 30;

// A double narrowed to a float; values beyond the float range become
// infinities instead of undefined behaviour.
float toFloat(double value)
{
    // NaN fails both comparisons and comes out as NaN, so callers still need their own finite
    // check.
    if (value > double(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (value < -double(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    return float(value);
}

// The largest float below a bound: the conversion may round up or down.
double floatBelow(double bound)
{
    // 0.1 becomes about 0.1000000015 as a float, which is not below 0.1, hence the step down. A
    // bound past the float range becomes infinity and steps down to FLT_MAX.
    float f = toFloat(bound);
    if (double(f) >= bound)
        f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

double floatAbove(double bound)
{
    float f = toFloat(bound);
    if (double(f) <= bound)
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// The distance from a float to the next larger one.
double floatSpacing(double value)
{
    const float f = toFloat(value);
    return double(std::nextafter(f, std::numeric_limits<float>::infinity())) - double(f);
}

// A saved workspace refuses an inverted range, so none is ever stored.
bool isStorable(ClosedRange range)
{
    // Equal bounds pass: a range of zero width can be stored.
    return std::isfinite(range.lower) && std::isfinite(range.upper) && range.lower <= range.upper;
}

// The one shape of every per-pane intensity write: the targets in pane
// order, a pane left alone when its component already equals the value, one
// publication when anything changed.
template <typename Component>
void writeIntensities(Workspace &workspace, Pane pane, bool allPanes, Component PaneIntensity::*component,
                      const Component &value)
{
    const bool spread = allPanes || workspace.views().synchronized() || workspace.tabs().isObliqueSession;
    PaneWindows table = workspace.windows();
    bool changed = false;
    const auto write = [&](Pane target) {
        const auto entry = table.find(target);
        const PaneIntensity current = entry != table.end() ? entry->second : PaneIntensity();
        // A pane without an entry compares as the default, so writing the default to it adds no
        // entry and the table keeps holding only panes that differ.
        if (current.*component == value)
            return;
        // Only the chosen component is assigned: a CT window write leaves the pane's emission
        // range alone, and a new entry starts from the defaults.
        table.try_emplace(target).first->second.*component = value;
        changed = true;
    };
    if (spread)
        std::for_each(everyPane.begin(), everyPane.end(), write);
    else
        write(pane);
    // Setting a published property announces a change even for an equal value, so an untouched
    // copy must not be set or the views would redraw for nothing.
    if (changed)
        workspace.windows.set(std::move(table));
}

// Volumes hold finite values only.
float largestVoxel(const Volume &volume)
{
    // max_element returns the end iterator for an empty volume, which must not be dereferenced.
    if (volume.voxels.empty())
        return 1;
    return *std::max_element(volume.voxels.begin(), volume.voxels.end());
}

} // namespace

PaneIntensity Workspace::intensity(Pane pane) const
{
    const auto entry = windows->find(pane);
    return entry != windows->end() ? entry->second : PaneIntensity();
}

void Workspace::setAnatomicalWindow(const std::optional<QString> &presetName, Pane pane, bool allPanes,
                                    float width, float level)
{
    writeIntensities(*this, pane, allPanes, &PaneIntensity::anatomicalSetting,
                     AnatomicalWindow{Vec2{width, level}, presetName});
}

void Workspace::setEmissionRange(ClosedRange range, Pane pane, bool allPanes)
{
    if (!isStorable(range))
        return;
    writeIntensities(*this, pane, allPanes, &PaneIntensity::emission, range);
}

void Workspace::applyCTWindow(std::optional<Pane> pane, const std::optional<QString> &presetName,
                              float width, float level)
{
    // Has to precede the clamp: std::max(NaN, 1) returns its first argument, so a NaN width would
    // get through.
    if (!std::isfinite(width) || !std::isfinite(level))
        return;
    width = std::max(width, 1.0f);
    const Pane target = pane.value_or(focusedPane());
    lastAnatomyPane = target;
    // Although allPanes is false, writeIntensities still reaches the other panes when views are
    // synchronized or in an oblique session.
    setAnatomicalWindow(presetName, target, false, width, level);
    // A target without a slot has its window set but passes it to no linked pane.
    if (const auto from = rows().slot(target))
        owner().rows().propagateToLinkedPanes(*from, [this, presetName, width, level](Workspace &linked, Pane shown) {
            applyLinkedCTWindow(linked, shown, presetName, width, level);
        });
}

void Workspace::applyLinkedCTWindow(Workspace &target, Pane pane, const std::optional<QString> &presetName,
                                    float width, float level)
{
    if (!anatomy())
        return;
    // The same volume on both sides takes the window without further tests; different volumes need
    // the same modality, since window numbers mean different things on another kind of image.
    if (target.anatomy() != anatomy()) {
        // Synchronized rows keep their windows apart unless scan-linked.
        if (views().synchronized() && !(primaryOwner && primaryOwner->rows().scanOffset()))
            return;
        if (!target.anatomy() || target.anatomy()->modality != anatomy()->modality)
            return;
    }
    // Calling applyCTWindow here instead would propagate again from the target, and linked panes
    // could keep triggering each other.
    target.setAnatomicalWindow(presetName, pane, false, width, level);
}

void Workspace::moveCTWindowEdge(bool upperEdge, Pane pane, double value)
{
    if (!std::isfinite(value) || role(pane) != Pane::anatomy)
        return;
    if (!anatomy() || anatomy()->modality != QLatin1String("CT"))
        return;
    const Vec2 window = intensity(pane).window();
    const double width = window.x;
    const double level = window.y;
    // A negative or NaN width (an edited saved workspace) has no edges to move.
    if (!(width >= 0))
        return;
    // The edge that is not dragged stays put and the two keep at least 1 apart. Width 400 at level
    // 40 gives edges -160 and 240; dragging the upper to 300 gives width 460, level 70, while
    // dragging it to -500 stops at -159, width 1.
    double lower = level - width / 2;
    double upper = level + width / 2;
    if (upperEdge)
        upper = std::max(value, lower + 1);
    else
        lower = std::min(value, upper - 1);
    // A hand-moved window no longer matches its preset, so the name is dropped. A result too large
    // for a float arrives as infinity and applyCTWindow ignores it.
    applyCTWindow(pane, std::nullopt, toFloat(upper - lower), toFloat(lower + (upper - lower) / 2));
}

void Workspace::applyDefaultEmissionWindow(const Volume *emission)
{
    const StationConfiguration station = StationPreferences::current();
    float newThreshold = 2.5f;
    // No emission volume counts as SUV, so the panes get the station's range and the 2.5
    // threshold.
    if (!emission || isKnownSUVNormalization(emission->unit)) {
        // An inverted or non-finite preference range is not written (the
        // settings window never makes one).
        setEmissionRange(ClosedRange{station.suvMin, station.suvMax}, Pane::emission, true);
        const float top = toFloat(station.suvMax);
        nativeWindowLimit = std::isfinite(top) ? std::max(top, smallestWindowLimit) : smallestWindowLimit;
    } else {
        // A maximum of 5000 gives the range 0 to 5000, limit 5000 and threshold 2000; a maximum of
        // 10 gives 0 to 10 with limit 30 and threshold 4. Raising the maximum to at least 1 keeps
        // the range from being empty or inverted when no voxel is positive.
        const float largest = std::max(largestVoxel(*emission), 1.0f);
        setEmissionRange(ClosedRange{0, largest}, Pane::emission, true);
        nativeWindowLimit = std::max(largest, smallestWindowLimit);
        newThreshold = largest * 0.4f;
    }
    marks().threshold.set(newThreshold);
    // A stored palette name that matches no palette falls back to metal.
    const Palette standard = fromRawValue<Palette>(station.lut).value_or(Palette::metal);
    palettes.modify([standard](PanePalettes &maps) { maps.standard = standard; });
}

QString Workspace::emissionDisplayUnit() const
{
    if (!nuclear())
        return QStringLiteral("SUVbw");
    return nuclear()->displayUnit(StationPreferences::current().normalization).unit;
}

float Workspace::emissionWindowLimit() const
{
    const StationConfiguration station = StationPreferences::current();
    const QString unit =
        nuclear() ? nuclear()->displayUnit(station.normalization).unit : QStringLiteral("SUVbw");
    // SUV units ignore both nativeWindowLimit and the ranges in use: the station's maximum
    // decides, but never less than 30.
    if (isKnownSUVNormalization(unit))
        return std::max(toFloat(station.suvMax), smallestWindowLimit);
    float limit = nativeWindowLimit;
    std::optional<float> largestUpper;
    // A stored range may reach beyond the limit of the volume; including it keeps that bound
    // within the scale.
    for (const auto &[pane, entry] : windows()) {
        const float upper = toFloat(entry.emission.upper);
        largestUpper = largestUpper ? std::max(*largestUpper, upper) : upper;
    }
    limit = std::max(limit, largestUpper.value_or(0.0f));
    // Scan-linked comparison rows share one scale.
    if (primaryOwner && primaryOwner->rows().scanOffset() && nuclear())
        for (const auto &[slot, row] : primaryOwner->rows().assignedPanes()) {
            if (!row || !row->nuclear())
                continue;
            // Rows in another unit or modality are left out, because their limits are not
            // comparable numbers.
            if (row->nuclear()->modality == nuclear()->modality && row->nuclear()->unit == nuclear()->unit)
                limit = std::max(limit, row->nativeWindowLimit);
        }
    return limit;
}

float Workspace::focusedEmissionUpper() const
{
    return toFloat(intensity(focusedPane()).emission.upper);
}

// The pane's role decides first. A pane that is neither emission nor anatomy offers the choice in
// fusedWindowTarget only when both volumes are loaded; with one it targets that one, with none
// there is no target.
std::optional<WindowTarget> Workspace::windowTarget(Pane pane) const
{
    const auto emissionIfLoaded = [this]() -> std::optional<WindowTarget> {
        return nuclear() ? std::optional(WindowTarget::emission) : std::nullopt;
    };
    switch (role(pane)) {
    case Pane::emission:
        return emissionIfLoaded();
    case Pane::anatomy:
        return anatomy() ? std::optional(WindowTarget::anatomy) : std::nullopt;
    default:
        if (!anatomy())
            return emissionIfLoaded();
        if (!nuclear())
            return WindowTarget::anatomy;
        return fusedWindowTarget();
    }
}

void Workspace::setEmissionLower(double value, std::optional<Pane> pane)
{
    if (!std::isfinite(value))
        return;
    const Pane target = pane.value_or(focusedPane());
    const ClosedRange range = intensity(target).emission;
    // An upper bound below 0 (an edited saved workspace) leaves no room.
    if (range.upper < 0)
        return;
    // The gap of 0.01 is lost in large float values: below an upper bound of 1000000 the next
    // float is 999999.9375, so the float step is used there. For the range 0 to 5 the lower bound
    // stops at 4.99.
    const double greatest = std::min(range.upper - minimumEmissionGap, floatBelow(range.upper));
    const double lower = std::max(0.0, std::min(value, greatest));
    applyEmissionRange(ClosedRange{lower, range.upper}, target);
}

void Workspace::setEmissionUpper(double value, std::optional<Pane> pane)
{
    if (!std::isfinite(value))
        return;
    const Pane target = pane.value_or(focusedPane());
    const ClosedRange range = intensity(target).emission;
    const double limit = emissionWindowLimit();
    // A limit below the lower bound leaves no room.
    if (limit < range.lower)
        return;
    // Same rule as in setEmissionLower, upwards. The limit is applied last and wins, so a lower
    // bound lying at the limit leaves a range without the gap.
    const double smallest = std::max(range.lower + minimumEmissionGap, floatAbove(range.lower));
    const double upper = std::min(std::max(value, smallest), limit);
    applyEmissionRange(ClosedRange{range.lower, upper}, target);
}

void Workspace::dragEmissionRange(ClosedRange atMouseDown, Pane pane, float dx, float dy)
{
    if (!isStorable(atMouseDown))
        return;
    const double limit = emissionWindowLimit();
    const double lo = atMouseDown.lower;
    const double hi = atMouseDown.upper;
    const double width = hi - lo;
    // Scales the drag to the range: 0 to 5 with limit 30 moves 0.025 per unit, so dx of 40 raises
    // the lower bound to 1. The limit / 30 term keeps a very narrow range movable.
    const double step = std::max(width, limit / 30) / 200;
    const double lower = std::min(std::max(lo + double(dx) * step, 0.0), limit);
    const double upper = std::min(std::max(hi - double(dy) * step, 0.0), limit);
    // Float spacing takes over from 0.01 at large values, and the cap at width keeps a range that
    // was already narrower from being widened by the drag.
    const double gap = std::min(std::max(minimumEmissionGap, floatSpacing(lower)), width);
    if (upper - lower >= gap) {
        applyEmissionRange(ClosedRange{lower, upper}, pane);
        return;
    }
    // The bounds came too close or crossed: keep the gap beside the bound
    // that stayed, or beside the lower bound's proportional position.
    if (lower == lo) {
        applyEmissionRange(ClosedRange{lower, lower + gap}, pane);
    } else if (upper == hi) {
        applyEmissionRange(ClosedRange{upper - gap, upper}, pane);
    } else {
        // upper − lower < gap ≤ width, so the divisor is positive.
        const double t = (width - gap) / (width - (upper - lower));
        // t is the share of the drag at which the gap is just reached. From 2 to 4, a drag asking
        // for 3.5 and 2.5 with gap 0.01 gives t = 1.99 / 3, so the range settles at about 2.995 to
        // 3.005 instead of crossing.
        const double first = std::min(std::max(lo + (lower - lo) * t, 0.0), limit - gap);
        applyEmissionRange(ClosedRange{first, first + gap}, pane);
    }
}

void Workspace::dragFusedEmissionRange(ClosedRange atMouseDown, Pane pane, float dx, float dy)
{
    // An undone drag puts the original range back exactly; the clamps below could alter one that
    // is too narrow or exceeds the limit.
    if (dx == 0 && dy == 0) {
        applyEmissionRange(atMouseDown, pane);
        return;
    }
    const double limit = emissionWindowLimit();
    const double lo = atMouseDown.lower;
    const double width = atMouseDown.upper - lo;
    const double step = std::max(width, limit / 30) / 200;
    const double newWidth = std::min(std::max(width + double(dx) * step, minimumEmissionGap), limit);
    const double centre = lo + width / 2 - double(dy) * step;
    // Slides the range back inside 0 to the limit without narrowing it: 0 to 5 widened to 6 around
    // 2.5 would start at -0.5 and becomes 0 to 6.
    const double lower = std::min(std::max(centre - newWidth / 2, 0.0), limit - newWidth);
    applyEmissionRange(ClosedRange{lower, lower + newWidth}, pane);
}

void Workspace::applyLinkedEmissionRange(Workspace &target, Pane pane, ClosedRange range)
{
    // Synchronized rows with different emission volumes keep their own ranges unless they are
    // scan-linked, as with CT windows.
    if (target.nuclear() != nuclear()) {
        if (views().synchronized() && !(primaryOwner && primaryOwner->rows().scanOffset()))
            return;
    }
    if (!nuclear() || !target.nuclear())
        return;
    // The range is copied as plain numbers, so both sides must display the same unit under the
    // current normalization.
    const QString normalization = StationPreferences::current().normalization;
    if (nuclear()->displayUnit(normalization).unit != target.nuclear()->displayUnit(normalization).unit)
        return;
    // Different modalities may share a range only when the source volume is in a known SUV unit.
    if (nuclear()->modality != target.nuclear()->modality && !isKnownSUVNormalization(nuclear()->unit))
        return;
    target.setEmissionRange(range, pane, false);
}
