#pragma once

#include "base/RawValue.h"

// The two fixed four-pane layouts; raw values are menu titles and stored form.
enum class GridLayout { clinical, mpr };

template <>
struct RawValues<GridLayout> {
    static constexpr std::array<std::pair<GridLayout, const char *>, 2> table{{
        {GridLayout::clinical, "CT / PET / Fusion / MIP"},
        {GridLayout::mpr, "Axial / Sagittal / Coronal / MIP"},
    }};
};

// What dropping a series on a pane would do.
enum class SeriesDropMode { unavailable, assign, fusion, reviewFusion };
