#pragma once

#include "base/Vec2.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// A named CT window; the name is its identity.
struct CTWindowPreset {
    QString name;
    Vec2 window; // x = width, y = level (HU)

    // The seven built-in presets, in menu order.
    static const std::vector<CTWindowPreset> &standard();

    QJsonObject toJson() const;
    static std::optional<CTWindowPreset> fromJson(const QJsonObject &object);

    friend bool operator==(const CTWindowPreset &, const CTWindowPreset &) = default;
};
