#pragma once

// Keyed-record helpers of the workspace vocabulary: vectors, sizes and ranges
// are written as lists of their components.

#include "base/Vec2.h"
#include "base/Vec3.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSizeF>

#include <optional>

namespace jsonvalues {

QJsonArray fromVec2(Vec2 value);
QJsonArray fromVec3(Vec3 value);
QJsonArray fromPair(double first, double second);

// Nothing unless the value is a list of exactly that many numbers.
std::optional<Vec2> toVec2(const QJsonValue &value);
std::optional<Vec3> toVec3(const QJsonValue &value);
std::optional<std::pair<double, double>> toPair(const QJsonValue &value);
std::optional<float> toFloat(const QJsonValue &value);

} // namespace jsonvalues
