#pragma once

#include "base/PropertyList.h"
#include "base/Vec2.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// A named CT window; the name is its identity.
struct CTWindowPreset {
    QString name;
    Vec2 window; // x = width, y = level (HU)

    // The seven built-in presets, in menu order.
    static const std::vector<CTWindowPreset> &standard();

    QJsonObject toJson() const;
    static std::optional<CTWindowPreset> fromJson(const QJsonObject &object);

    // The same keys as a property list: "name" a string, "window" two reals
    // (width, then level). Nothing when either is missing or of another kind;
    // a number beyond the float range reads as an infinity, which no caller
    // accepts as a window.
    PropertyList toPropertyList() const;
    static std::optional<CTWindowPreset> fromPropertyList(const PropertyList &value);

    friend bool operator==(const CTWindowPreset &, const CTWindowPreset &) = default;
};

// One row per preset, in list order, each identified by the preset's name: the
// rows of the custom-preset pickers and of the CT window preset menu, built by
// makeRow(preset).
template <typename MakeRow>
auto customPresetPickerRows(const std::vector<CTWindowPreset> &presets, MakeRow makeRow)
{
    std::vector<decltype(makeRow(presets.front()))> rows;
    rows.reserve(presets.size());
    for (const CTWindowPreset &preset : presets)
        rows.push_back(makeRow(preset));
    return rows;
}
