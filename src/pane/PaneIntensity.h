#pragma once

#include "base/RawValue.h"
#include "base/Vec2.h"
#include "pane/CTWindowPreset.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The anatomical (CT or MR) window of a pane.
struct AnatomicalWindow {
    Vec2 values{400, 40}; // x = width, y = level
    std::optional<QString> presetName;

    // The name of a preset whose window equals values exactly: the remembered
    // preset name when it is among them, else the first in the caller's order.
    std::optional<QString> matchingPresetName(const std::vector<CTWindowPreset> &presets) const;

    QJsonObject toJson() const;
    static std::optional<AnatomicalWindow> fromJson(const QJsonObject &object);

    // Exact float comparison: a NaN component never equals.
    friend bool operator==(const AnatomicalWindow &, const AnatomicalWindow &) = default;
};

// A closed range of decimal numbers, lower ≤ upper.
struct ClosedRange {
    double lower = 0;
    double upper = 0;
    friend bool operator==(const ClosedRange &, const ClosedRange &) = default;
};

// The display intensities of one pane; the default stands for every pane
// without an entry in a workspace's window table.
struct PaneIntensity {
    AnatomicalWindow anatomicalSetting;
    ClosedRange emission{0, 10};

    Vec2 window() const { return anatomicalSetting.values; }
    // level − width/2 … level + width/2 in double precision.
    ClosedRange windowRange() const;
    float emissionLower() const { return float(emission.lower); }
    float emissionUpper() const { return float(emission.upper); }

    QJsonObject toJson() const;
    // Nothing when a key is missing or the emission range is inverted.
    static std::optional<PaneIntensity> fromJson(const QJsonObject &object);

    friend bool operator==(const PaneIntensity &, const PaneIntensity &) = default;
};

// Which window a window/level drag on a fused pane edits.
enum class WindowTarget { anatomy, emission };

template <>
struct RawValues<WindowTarget> {
    static constexpr std::array<std::pair<WindowTarget, const char *>, 2> table{{
        {WindowTarget::anatomy, "anatomy"},
        {WindowTarget::emission, "emission"},
    }};
};
