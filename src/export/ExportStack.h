#pragma once

// The slice stack an export writes for one pane: slices along an axis at a
// fixed pitch, with the native slice levels they were resampled from.

#include "base/Vec3.h"

#include <cstdint>
#include <vector>

struct ExportStack {
    Vec3 axis;
    float first = 0; // mm along the axis of the first slice
    float pitch = 0; // mm between slices
    std::int64_t count = 0;
    std::vector<float> nativeLevels; // mm along the axis

    friend bool operator==(const ExportStack &, const ExportStack &) = default;
};

// A closed range of slice indices, lower ≤ upper.
struct ExportSliceRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    friend bool operator==(const ExportSliceRange &, const ExportSliceRange &) = default;
};
