#pragma once

// Whether every number of a list is finite. JSON cannot carry NaN or an
// infinity (QJsonDocument writes null), so lists of numbers are checked
// before they are stored.

#include <algorithm>
#include <cmath>
#include <span>

inline bool allFinite(std::span<const double> values)
{
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}
