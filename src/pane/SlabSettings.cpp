/*
 * Stores a slab's thickness and mode as JSON, reads them back, and builds the slab's caption.
 * Reading needs both keys, with the mode matching a raw value exactly as written.
 */
#include "pane/SlabSettings.h"

#include "base/TextFormat.h"
#include "pane/JsonValues.h"

QJsonObject SlabSettings::toJson() const
{
    return {{QStringLiteral("thickness"), double(thickness)}, {QStringLiteral("mode"), rawValue(mode)}};
}

std::optional<SlabSettings> SlabSettings::fromJson(const QJsonObject &object)
{
    const auto thickness = jsonvalues::toFloat(object.value(QStringLiteral("thickness")));
    const QJsonValue modeValue = object.value(QStringLiteral("mode"));
    if (!thickness || !modeValue.isString())
        return std::nullopt;
    const auto mode = fromRawValue<SlabMode>(modeValue.toString());
    if (!mode)
        return std::nullopt;
    return SlabSettings{*thickness, *mode};
}

QString SlabSettings::label() const
{
    // Only exactly zero is a single plane; 0.04 would be shown with its mode as "0.0 mm".
    if (thickness == 0)
        return QStringLiteral("Single plane");
    return formatFixed(double(thickness), 1) + QStringLiteral(" mm \u00B7 ")
           + rawValue(mode);
}
