#pragma once

// The drag payload of a series from the series browser, tagged with the
// browser session of the workspace that made it so that payloads never cross
// between windows. It travels as WorkstationType::series; the pane grid's
// payload is PaneDrag.

#include "browser/DragPayload.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

struct BrowserSeries {
    // A volume by its identifier, or a reference series by its id.
    struct Volume {
        QUuid id;
        friend bool operator==(const Volume &, const Volume &) = default;
    };
    struct Reference {
        QString id;
        friend bool operator==(const Reference &, const Reference &) = default;
    };
    using Series = std::variant<Volume, Reference>;

    QUuid session;
    Series series;
    bool fusionOnly = false;

    QJsonObject toJson() const;
    QByteArray payload() const; // compact JSON text
    // Throws ImportError; a "series" object without exactly one of "volume"
    // and "reference" fails with "Invalid number of keys found, expected one.".
    static BrowserSeries fromJson(const QJsonObject &object);
    // What a drop target reads: nothing when the payload does not decode.
    static std::optional<BrowserSeries> fromPayload(QByteArrayView payload);

    friend bool operator==(const BrowserSeries &, const BrowserSeries &) = default;
};
