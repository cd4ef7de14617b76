#pragma once

#include "base/RawValue.h"

// The seven pane kinds. Raw values are the titles shown to the user, the form
// stored in files and the keys of every per-pane table.
enum class Pane { axial, sagittal, coronal, mip, anatomy, emission, fused };

template <>
struct RawValues<Pane> {
    static constexpr std::array<std::pair<Pane, const char *>, 7> table{{
        {Pane::axial, "Axial"},
        {Pane::sagittal, "Sagittal"},
        {Pane::coronal, "Coronal"},
        {Pane::mip, "3D MIP"},
        {Pane::anatomy, "CT Only"},
        {Pane::emission, "PET Only"},
        {Pane::fused, "Fused PET/CT"},
    }};
};
