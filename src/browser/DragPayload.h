#pragma once

// What the drag payloads of the workstation share: the MIME formats they
// travel under and the reading and writing of their JSON text.

#include "base/ImportError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// The MIME formats under which the payloads travel.
namespace WorkstationType {
inline const QString series = QStringLiteral("local.quorrin.viewer.series");
inline const QString pane = QStringLiteral("local.quorrin.viewer.pane");
} // namespace WorkstationType

namespace DragPayload {

// Each throws ImportError "The data couldn’t be read because it isn’t in the
// correct format." when the value is missing or of another kind.
[[noreturn]] void unreadable();
QJsonValue required(const QJsonObject &object, const QString &key);
QUuid uuidValue(const QJsonValue &value);
bool boolValue(const QJsonValue &value);
QJsonObject objectValue(const QJsonValue &value);

// The JSON object of a payload; nothing when the text is not one.
std::optional<QJsonObject> parseObject(QByteArrayView payload);
// Compact JSON text.
QByteArray compact(const QJsonObject &object);

// What a drop target reads: Payload::fromJson of the payload's object, or
// nothing when the payload does not decode.
template <typename Payload>
std::optional<Payload> decode(QByteArrayView payload)
{
    const auto object = parseObject(payload);
    if (!object)
        return std::nullopt;
    try {
        return Payload::fromJson(*object);
    } catch (const ImportError &) {
        return std::nullopt;
    }
}

} // namespace DragPayload
