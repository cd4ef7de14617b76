/*
 * Stores the crosshair's point and source frame as JSON, and reads them back only when the point
 * converts and the frame is a string.
 */
#include "pane/PatientCursor.h"

#include "pane/JsonValues.h"

QJsonObject PatientCursor::toJson() const
{
    return {{QStringLiteral("point"), jsonvalues::fromVec3(point)}, {QStringLiteral("sourceFrame"), sourceFrame}};
}

std::optional<PatientCursor> PatientCursor::fromJson(const QJsonObject &object)
{
    const auto point = jsonvalues::toVec3(object.value(QStringLiteral("point")));
    const QJsonValue frame = object.value(QStringLiteral("sourceFrame"));
    // An empty frame string is accepted.
    if (!point || !frame.isString())
        return std::nullopt;
    return PatientCursor{*point, frame.toString()};
}
