/*
 * Reads and writes the JSON of drag payloads. The readers test a value's kind before converting
 * it, because QJsonValue's own conversions return a default instead of failing.
 */
#include "browser/DragPayload.h"

#include "base/TextFormat.h"

#include <QJsonDocument>

namespace DragPayload {

void unreadable()
{
    throw ImportError(QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format."));
}

QJsonValue required(const QJsonObject &object, const QString &key)
{
    const auto found = object.constFind(key);
    // A key that is present with a null value passes here and is rejected by the kind check of the
    // reader it is handed to.
    if (found == object.constEnd())
        unreadable();
    return *found;
}

QUuid uuidValue(const QJsonValue &value)
{
    if (!value.isString())
        unreadable();
    const auto uuid = parseUuid(value.toString());
    if (!uuid)
        unreadable();
    return *uuid;
}

bool boolValue(const QJsonValue &value)
{
    if (!value.isBool())
        unreadable();
    return value.toBool();
}

QJsonObject objectValue(const QJsonValue &value)
{
    if (!value.isObject())
        unreadable();
    return value.toObject();
}

std::optional<QJsonObject> parseObject(QByteArrayView payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    // A JSON array also parses without error, hence the second test.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace DragPayload
