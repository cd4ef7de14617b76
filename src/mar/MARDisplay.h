#pragma once

// What metal-artifact reduction hands to the display: the corrected copy of a
// CT volume and the strength it was blended with.

#include "base/RawValue.h"

#include <memory>

struct Volume;

// How much of the correction reaches the displayed CT: Low 45 %, Med 75 %,
// High all of it.
enum class MARStrength { low, medium, high };

template <>
struct RawValues<MARStrength> {
    static constexpr std::array<std::pair<MARStrength, const char *>, 3> table{{
        {MARStrength::low, "Low"},
        {MARStrength::medium, "Med"},
        {MARStrength::high, "High"},
    }};
};

// Immutable once made and shared by reference (std::shared_ptr<const
// MARDisplay>). The volume has its own id, the geometry and metadata of the
// uncorrected CT and the blended values; the engine draws it in place of the
// uncorrected volume.
struct MARDisplay {
    std::shared_ptr<Volume> volume;
    MARStrength strength = MARStrength::medium;
};
