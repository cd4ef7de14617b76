#pragma once

// The drag payload of a pane from the pane grid, tagged with the browser
// session of the workspace that made it so that payloads never cross between
// windows. It travels as WorkstationType::pane.

#include "browser/DragPayload.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QUuid>

#include <cstdint>
#include <optional>

struct PaneDrag {
    QUuid session;
    std::int64_t paneID = 0;

    QJsonObject toJson() const;
    QByteArray payload() const;
    static PaneDrag fromJson(const QJsonObject &object); // throws ImportError
    static std::optional<PaneDrag> fromPayload(QByteArrayView payload);

    friend bool operator==(const PaneDrag &, const PaneDrag &) = default;
};
