/*
 * Chooses the colour map of a pane and stores the choices as JSON. An entry in the overrides comes
 * first, then the inverse map for panes that show emission alone, then the standard map.
 */
#include "pane/PanePalettes.h"

#include <QJsonArray>

Palette PanePalettes::palette(Pane pane, bool mipShowsEmissionOnly) const
{
    if (const auto found = overrides.find(pane); found != overrides.end())
        return found->second;
    // The MIP pane changes its map with the flag; the emission pane ignores it.
    if (pane == Pane::emission || (pane == Pane::mip && mipShowsEmissionOnly))
        return Palette::inverse;
    return standard;
}

QJsonObject PanePalettes::toJson() const
{
    QJsonArray list;
    // The map iterates in pane order, so equal overrides give the same list.
    for (const auto &[pane, palette] : overrides) {
        list.append(rawValue(pane));
        list.append(rawValue(palette));
    }
    return {{QStringLiteral("standard"), rawValue(standard)}, {QStringLiteral("overrides"), list}};
}

std::optional<PanePalettes> PanePalettes::fromJson(const QJsonObject &object)
{
    const QJsonValue standardValue = object.value(QStringLiteral("standard"));
    const QJsonValue overridesValue = object.value(QStringLiteral("overrides"));
    if (!standardValue.isString() || !overridesValue.isArray())
        return std::nullopt;
    const auto standard = fromRawValue<Palette>(standardValue.toString());
    const QJsonArray list = overridesValue.toArray();
    if (!standard || list.size() % 2 != 0)
        return std::nullopt;
    PanePalettes palettes{*standard, {}};
    // The length is even here, so i + 1 stays inside the list.
    for (qsizetype i = 0; i < list.size(); i += 2) {
        const auto pane = fromRawValue<Pane>(list[i].toString());
        const auto palette = fromRawValue<Palette>(list[i + 1].toString());
        if (!list[i].isString() || !list[i + 1].isString() || !pane || !palette)
            return std::nullopt;
        // When a pane occurs twice, the later pair wins.
        palettes.overrides[*pane] = *palette;
    }
    return palettes;
}
