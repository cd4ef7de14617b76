/*
 * Turns a dragged series into JSON and back. toJson() and fromJson() mirror each other: the
 * variant becomes an object whose key, "volume" or "reference", names the case and whose "_0"
 * member holds the identifier. payload() writes that object as bytes, and fromPayload() goes
 * through decode(), which calls fromJson() and turns its ImportError into an empty result.
 */
#include "browser/BrowserSeries.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"

using namespace DragPayload;

QJsonObject BrowserSeries::toJson() const
{
    QJsonObject inner;
    QString caseName;
    if (const auto *volume = std::get_if<Volume>(&series)) {
        caseName = QStringLiteral("volume");
        inner.insert(QStringLiteral("_0"), uuidText(volume->id));
    } else {
        // Reference is the one alternative left here; a third case in the variant would need its
        // own branch.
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
        // Checked first because QJsonValue::toString() would turn a number or null into a null
        // string without an error.
        if (!id.isString())
            unreadable();
        result.series = Reference{id.toString()};
    }
    result.fusionOnly = boolValue(required(object, QStringLiteral("fusionOnly")));
    return result;
}

std::optional<BrowserSeries> BrowserSeries::fromPayload(QByteArrayView payload)
{
    return decode<BrowserSeries>(payload);
}
