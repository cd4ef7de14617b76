/*
 * Writes vectors and pairs as JSON arrays of numbers and reads them back strictly. The array
 * readers go through numbers(), which vouches for length and element type, so they can index and
 * convert without further checks. A value of the wrong shape gives an empty optional, not a
 * default.
 */
#include "pane/JsonValues.h"

namespace jsonvalues {

namespace {

std::optional<QJsonArray> numbers(const QJsonValue &value, qsizetype count)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    if (array.size() != count)
        return std::nullopt;
    for (const QJsonValue &element : array)
        if (!element.isDouble())
            return std::nullopt;
    return array;
}

} // namespace

QJsonArray fromVec2(Vec2 value)
{
    return {double(value.x), double(value.y)};
}

QJsonArray fromVec3(Vec3 value)
{
    return {double(value.x), double(value.y), double(value.z)};
}

QJsonArray fromPair(double first, double second)
{
    return {first, second};
}

std::optional<Vec2> toVec2(const QJsonValue &value)
{
    const auto array = numbers(value, 2);
    if (!array)
        return std::nullopt;
    return Vec2{float((*array)[0].toDouble()), float((*array)[1].toDouble())};
}

std::optional<Vec3> toVec3(const QJsonValue &value)
{
    const auto array = numbers(value, 3);
    if (!array)
        return std::nullopt;
    return Vec3{float((*array)[0].toDouble()), float((*array)[1].toDouble()), float((*array)[2].toDouble())};
}

std::optional<std::pair<double, double>> toPair(const QJsonValue &value)
{
    const auto array = numbers(value, 2);
    if (!array)
        return std::nullopt;
    return std::pair((*array)[0].toDouble(), (*array)[1].toDouble());
}

std::optional<float> toFloat(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return float(value.toDouble());
}

} // namespace jsonvalues
