#pragma once

#include "preferences/Palette.h"
#include "pane/Pane.h"

#include <QJsonObject>

#include <map>
#include <optional>

// The colour maps of a workspace: one standard map (also the fusion map) and
// per-pane choices.
struct PanePalettes {
    Palette standard = Palette::bw;
    std::map<Pane, Palette> overrides;

    // mipShowsEmissionOnly: the 3D MIP pane draws the emission volume alone.
    Palette palette(Pane pane, bool mipShowsEmissionOnly) const;

    // "overrides" is a flat list alternating pane title and palette raw value.
    QJsonObject toJson() const;
    static std::optional<PanePalettes> fromJson(const QJsonObject &object);

    friend bool operator==(const PanePalettes &, const PanePalettes &) = default;
};
