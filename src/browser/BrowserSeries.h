#pragma once

// The drag payloads of the workstation: a series from the series browser and
// a pane from the pane grid, each tagged with the browser session of the
// workspace that made it so that payloads never cross between windows.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstdint>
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

struct PaneDrag {
    QUuid session;
    std::int64_t paneID = 0;

    QJsonObject toJson() const;
    QByteArray payload() const;
    static PaneDrag fromJson(const QJsonObject &object); // throws ImportError
    static std::optional<PaneDrag> fromPayload(QByteArrayView payload);

    friend bool operator==(const PaneDrag &, const PaneDrag &) = default;
};

// The MIME formats under which the payloads travel.
namespace WorkstationType {
inline const QString series = QStringLiteral("local.quorrin.viewer.series");
inline const QString pane = QStringLiteral("local.quorrin.viewer.pane");
} // namespace WorkstationType
