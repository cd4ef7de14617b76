/*
 * Supplies the built-in windows and converts a named window to and from two stored forms, JSON and
 * property list. Both forms use the keys "name" and "window", the latter a width followed by a
 * level. Reading either gives nothing when the shape is wrong but does not judge the values, so
 * range and name rules stay with the caller.
 */
#include "pane/CTWindowPreset.h"

#include "base/ImportError.h"
#include "pane/JsonValues.h"

#include <cmath>
#include <limits>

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

PropertyList CTWindowPreset::toPropertyList() const
{
    PropertyList value;
    value.insert(QStringLiteral("name"), PropertyList::string(name));
    value.insert(QStringLiteral("window"), PropertyList::reals({double(window.x), double(window.y)}));
    return value;
}

namespace {

// Converting a double beyond the float range to float is undefined.
float toFloat(double value)
{
    // 1e39 becomes positive infinity here, while NaN and infinities fall through to the cast,
    // which is defined for them.
    if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return float(value);
}

} // namespace

std::optional<CTWindowPreset> CTWindowPreset::fromPropertyList(const PropertyList &value)
{
    try {
        const PropertyListRecord record(value);
        // The indexing below relies on the count of two asked for here; a failure thrown as
        // ImportError becomes an empty result.
        const std::vector<double> window = record.reals(u"window", 2);
        return CTWindowPreset{record.string(u"name"), {toFloat(window[0]), toFloat(window[1])}};
    } catch (const ImportError &) {
        return std::nullopt;
    }
}
