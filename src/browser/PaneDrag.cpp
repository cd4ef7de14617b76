/*
 * Writes a pane drag as compact JSON with two keys and reads it back, checking the number strictly
 * before it becomes an ID.
 */
#include "browser/PaneDrag.h"

#include "base/TextFormat.h"

#include <cmath>

using namespace DragPayload;

QJsonObject PaneDrag::toJson() const
{
    return QJsonObject{{QStringLiteral("session"), uuidText(session)},
                       {QStringLiteral("paneID"), double(paneID)}};
}

QByteArray PaneDrag::payload() const
{
    return compact(toJson());
}

PaneDrag PaneDrag::fromJson(const QJsonObject &object)
{
    PaneDrag result;
    result.session = uuidValue(required(object, QStringLiteral("session")));
    const QJsonValue pane = required(object, QStringLiteral("paneID"));
    // A value that is not a number becomes NaN and is refused below. A payload with 3.5 fails the
    // trunc test, while 3.0 passes and gives the ID 3.
    const double value = pane.toDouble(std::nan(""));
    // Only whole numbers within the exactly representable range are integers.
    if (!pane.isDouble() || !std::isfinite(value) || std::trunc(value) != value
        || std::fabs(value) > 9007199254740992.0)
        unreadable();
    result.paneID = std::int64_t(value);
    return result;
}

std::optional<PaneDrag> PaneDrag::fromPayload(QByteArrayView payload)
{
    return decode<PaneDrag>(payload);
}
