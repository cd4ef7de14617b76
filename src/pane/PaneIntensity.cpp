/*
 * Reads and writes a pane's window and emission range as JSON, looks a window up among presets,
 * and derives value bounds from width and level. The pane's reader hands the nested object to the
 * window's reader and fails when that fails. Both readers give nothing rather than a half-filled
 * value.
 */
#include "pane/PaneIntensity.h"

#include "pane/JsonValues.h"

std::optional<QString> AnatomicalWindow::matchingPresetName(const std::vector<CTWindowPreset> &presets) const
{
    std::optional<QString> first;
    for (const CTWindowPreset &preset : presets) {
        if (!(preset.window == values))
            continue;
        // The remembered name wins even after an earlier equal preset, so the loop can't stop at
        // the first match.
        if (presetName && preset.name == *presetName)
            return preset.name;
        if (!first)
            first = preset.name;
    }
    return first;
}

QJsonObject AnatomicalWindow::toJson() const
{
    QJsonObject object{{QStringLiteral("values"), jsonvalues::fromVec2(values)}};
    if (presetName)
        object.insert(QStringLiteral("presetName"), *presetName);
    return object;
}

std::optional<AnatomicalWindow> AnatomicalWindow::fromJson(const QJsonObject &object)
{
    const auto values = jsonvalues::toVec2(object.value(QStringLiteral("values")));
    if (!values)
        return std::nullopt;
    AnatomicalWindow window{*values, std::nullopt};
    const QJsonValue name = object.value(QStringLiteral("presetName"));
    // A missing or null name means no name; a value of another type rejects the whole window.
    if (name.isString())
        window.presetName = name.toString();
    else if (!name.isUndefined() && !name.isNull())
        return std::nullopt;
    return window;
}

ClosedRange PaneIntensity::windowRange() const
{
    // The default width 400 and level 40 give 40 − 200 = −160 up to 40 + 200 = 240.
    const double width = anatomicalSetting.values.x;
    const double level = anatomicalSetting.values.y;
    return {level - width / 2, level + width / 2};
}

QJsonObject PaneIntensity::toJson() const
{
    return {{QStringLiteral("anatomicalSetting"), anatomicalSetting.toJson()},
            {QStringLiteral("emission"), jsonvalues::fromPair(emission.lower, emission.upper)}};
}

std::optional<PaneIntensity> PaneIntensity::fromJson(const QJsonObject &object)
{
    const QJsonValue setting = object.value(QStringLiteral("anatomicalSetting"));
    if (!setting.isObject())
        return std::nullopt;
    const auto window = AnatomicalWindow::fromJson(setting.toObject());
    const auto bounds = jsonvalues::toPair(object.value(QStringLiteral("emission")));
    // Equal bounds pass. The test for bounds comes before their use, as they may be empty.
    if (!window || !bounds || bounds->first > bounds->second)
        return std::nullopt;
    return PaneIntensity{*window, {bounds->first, bounds->second}};
}
