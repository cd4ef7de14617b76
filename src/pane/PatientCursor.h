#pragma once

#include "base/Vec3.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The window's crosshair.
struct PatientCursor {
    Vec3 point; // mm
    // Frame-of-reference UID of the volume the point was set on, or that
    // volume's identifier as an upper-case UUID text when it has none.
    QString sourceFrame;

    QJsonObject toJson() const;
    static std::optional<PatientCursor> fromJson(const QJsonObject &object);

    friend bool operator==(const PatientCursor &, const PatientCursor &) = default;
};
