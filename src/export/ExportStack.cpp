/*
 * Maps between slice numbers, counted from 1, and levels in mm along the stack's axis. Both
 * directions branch on whether native levels exist: a uniform stack computes from its first level
 * and pitch, an uneven one clamps into its level table or searches it. usableCount supplies the
 * upper bound for both kinds, and the rounding helpers turn infinities and not-a-number into whole
 * numbers within range.
 */
#include "export/ExportStack.h"

#include <algorithm>
#include <cmath>

namespace {

std::int64_t clampedWhole(double whole, std::int64_t lo, std::int64_t hi)
{
    // Compared as doubles first: a value beyond the 64-bit range never
    // reaches the conversion.
    if (whole <= double(lo))
        return lo;
    if (whole >= double(hi))
        return hi;
    // Both bounds are excluded by now, so the conversion is defined.
    return std::clamp(std::int64_t(whole), lo, hi);
}

} // namespace

std::int64_t roundedInto(double value, std::int64_t lo, std::int64_t hi, std::int64_t otherwise)
{
    if (std::isnan(value))
        return otherwise;
    return clampedWhole(std::round(value), lo, hi);
}

std::int64_t flooredInto(double value, std::int64_t lo, std::int64_t hi, std::int64_t otherwise)
{
    if (std::isnan(value))
        return otherwise;
    return clampedWhole(std::floor(value), lo, hi);
}

std::int64_t ExportStack::usableCount() const
{
    if (!nativeLevels.empty())
        return std::int64_t(nativeLevels.size());
    return std::max<std::int64_t>(count, 1);
}

float ExportStack::level(std::int64_t slice) const
{
    if (!nativeLevels.empty()) {
        const std::int64_t index = std::clamp<std::int64_t>(slice, 1, usableCount()) - 1;
        return nativeLevels[std::size_t(index)];
    }
    // Not clamped: with first 10 and pitch 2, slice 0 gives 8.
    return first + float(slice - 1) * pitch;
}

std::int64_t ExportStack::slice(float x) const
{
    const std::int64_t n = usableCount();
    if (nativeLevels.empty()) {
        // A zero pitch needs no guard: 0/0 takes the fallback, slice 1, and an infinite quotient
        // clamps to an end slice.
        const float q = (x - first) / pitch;
        return roundedInto(double(q), 0, n - 1, 0) + 1;
    }
    if (n <= 1 || std::isnan(x))
        return 1;
    // The first position whose level is not below x, the last one when all
    // before it are below.
    std::size_t lo = 0;
    std::size_t hi = std::size_t(n - 1);
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (nativeLevels[mid] < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    const std::size_t i = lo;
    if (i == 0)
        return 1;
    // With levels 0, 2, 5 and x = 0.5 the search stops at i = 1; 1.5 exceeds 0.5, so the lower
    // neighbour wins, and its 1-based number is i itself.
    if (nativeLevels[i] - x > x - nativeLevels[i - 1])
        return std::int64_t(i);
    return std::int64_t(i) + 1;
}
