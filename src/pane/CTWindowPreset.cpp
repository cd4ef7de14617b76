#include "pane/CTWindowPreset.h"

#include "pane/JsonValues.h"

const std::vector<CTWindowPreset> &CTWindowPreset::standard()
{
    static const std::vector<CTWindowPreset> presets{
        {QStringLiteral("Soft Tissue"), {400, 40}},
        {QStringLiteral("Lung"), {1500, -600}},
        {QStringLiteral("Bone"), {2000, 300}},
        {QStringLiteral("Brain"), {80, 40}},
        {QStringLiteral("Mediastinum"), {350, 50}},
        {QStringLiteral("Liver"), {150, 30}},
        {QStringLiteral("Vascular"), {600, 150}},
    };
    return presets;
}

QJsonObject CTWindowPreset::toJson() const
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("window"), jsonvalues::fromVec2(window)}};
}

std::optional<CTWindowPreset> CTWindowPreset::fromJson(const QJsonObject &object)
{
    const QJsonValue name = object.value(QStringLiteral("name"));
    const auto window = jsonvalues::toVec2(object.value(QStringLiteral("window")));
    if (!name.isString() || !window)
        return std::nullopt;
    return CTWindowPreset{name.toString(), *window};
}
