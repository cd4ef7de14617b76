#include "browser/BrowserSeries.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {

[[noreturn]] void unreadable()
{
    throw ImportError(QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format."));
}

QJsonValue required(const QJsonObject &object, const QString &key)
{
    const auto found = object.constFind(key);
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
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QJsonObject BrowserSeries::toJson() const
{
    QJsonObject inner;
    QString caseName;
    if (const auto *volume = std::get_if<Volume>(&series)) {
        caseName = QStringLiteral("volume");
        inner.insert(QStringLiteral("_0"), uuidText(volume->id));
    } else {
        caseName = QStringLiteral("reference");
        inner.insert(QStringLiteral("_0"), std::get<Reference>(series).id);
    }
    return QJsonObject{{QStringLiteral("session"), uuidText(session)},
                       {QStringLiteral("series"), QJsonObject{{caseName, inner}}},
                       {QStringLiteral("fusionOnly"), fusionOnly}};
}

QByteArray BrowserSeries::payload() const
{
    return compact(toJson());
}

BrowserSeries BrowserSeries::fromJson(const QJsonObject &object)
{
    BrowserSeries result;
    result.session = uuidValue(required(object, QStringLiteral("session")));
    const QJsonObject series = objectValue(required(object, QStringLiteral("series")));
    const bool hasVolume = series.contains(QStringLiteral("volume"));
    const bool hasReference = series.contains(QStringLiteral("reference"));
    // Keys other than the two cases are not counted.
    if (hasVolume == hasReference)
        throw ImportError(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasVolume) {
        const QJsonObject inner = objectValue(series.value(QStringLiteral("volume")));
        result.series = Volume{uuidValue(required(inner, QStringLiteral("_0")))};
    } else {
        const QJsonObject inner = objectValue(series.value(QStringLiteral("reference")));
        const QJsonValue id = required(inner, QStringLiteral("_0"));
        if (!id.isString())
            unreadable();
        result.series = Reference{id.toString()};
    }
    result.fusionOnly = boolValue(required(object, QStringLiteral("fusionOnly")));
    return result;
}

std::optional<BrowserSeries> BrowserSeries::fromPayload(QByteArrayView payload)
{
    const auto object = parseObject(payload);
    if (!object)
        return std::nullopt;
    try {
        return fromJson(*object);
    } catch (const ImportError &) {
        return std::nullopt;
    }
}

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
    const auto object = parseObject(payload);
    if (!object)
        return std::nullopt;
    try {
        return fromJson(*object);
    } catch (const ImportError &) {
        return std::nullopt;
    }
}
