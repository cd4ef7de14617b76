#pragma once

// The slice stack an export writes for one pane: slices along an axis at a
// fixed pitch, or the native slice levels of an unevenly spaced series.
// Slices are numbered from 1 to count.

#include "base/Vec3.h"

#include <cstdint>
#include <vector>

struct ExportStack {
    Vec3 axis;       // unit direction; a slice's level is dot(point, axis)
    float first = 0; // mm along the axis of slice 1
    float pitch = 0; // mm between slices of a uniform stack
    std::int64_t count = 0;
    std::vector<float> nativeLevels; // ascending levels of a stack that follows native slices

    // The level in mm of a slice; a slice outside the native levels takes
    // the nearest one.
    float level(std::int64_t slice) const;
    // The slice nearest to a level, in 1…count: halves round away from zero
    // on a uniform stack; between two native levels a tie goes to the higher
    // slice. A level that is not a number gives slice 1.
    std::int64_t slice(float level) const;
    // The number of slices the arithmetic may address: the native levels
    // when there are any, else count, and never less than 1.
    std::int64_t usableCount() const;

    friend bool operator==(const ExportStack &, const ExportStack &) = default;
};

// A closed range of slice indices, lower ≤ upper.
struct ExportSliceRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    friend bool operator==(const ExportSliceRange &, const ExportSliceRange &) = default;
};

// A float rounded to the nearest whole number with halves away from zero and
// clamped into lo…hi; a value that is not a number gives `otherwise`. Every
// float-to-integer step of the export goes through here, so no rounding of a
// user's or a file's number is undefined.
std::int64_t roundedInto(double value, std::int64_t lo, std::int64_t hi, std::int64_t otherwise);
// The same for the floor of a value.
std::int64_t flooredInto(double value, std::int64_t lo, std::int64_t hi, std::int64_t otherwise);
