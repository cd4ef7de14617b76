#pragma once

// The renderer that draws projections. It is a preference, so it lives below
// the render code that reads it.

#include "base/RawValue.h"

enum class ComputeEngine {
    gpu,
    cpu,
};

template <>
struct RawValues<ComputeEngine> {
    static constexpr std::array<std::pair<ComputeEngine, const char *>, 2> table{{
        {ComputeEngine::gpu, "GPU"},
        {ComputeEngine::cpu, "CPU"},
    }};
};
