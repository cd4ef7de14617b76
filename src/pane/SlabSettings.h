#pragma once

#include "base/RawValue.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// How the samples across a slab are combined; raw values are menu titles.
enum class SlabMode { maximum, minimum, average };

template <>
struct RawValues<SlabMode> {
    static constexpr std::array<std::pair<SlabMode, const char *>, 3> table{{
        {SlabMode::maximum, "MIP"},
        {SlabMode::minimum, "MinIP"},
        {SlabMode::average, "Average"},
    }};
};

// The number the renderer's shaders switch on.
constexpr float shaderMode(SlabMode mode)
{
    return float(caseIndex(mode));
}

struct SlabSettings {
    float thickness = 0; // mm across the slab; 0 is a single plane
    SlabMode mode = SlabMode::maximum;

    static constexpr SlabSettings single() { return {}; }

    // The caption of the slab: "Single plane" for thickness 0, else the
    // thickness with one decimal in the C locale, " mm · " and the mode's title
    // ("5.0 mm · MIP").
    QString label() const;

    QJsonObject toJson() const;
    static std::optional<SlabSettings> fromJson(const QJsonObject &object);

    friend bool operator==(const SlabSettings &, const SlabSettings &) = default;
};
