#pragma once

// Which CT slices hold metal, decided while a volume is built so that the
// metal-artifact reduction knows where to work without scanning again.

#include <cstddef>

namespace MetalDetection {

// Values above this many HU are taken for metal.
inline constexpr float minimumMetalHU = 2100;

// True when one of count values is above minimumMetalHU. Pure; callable from
// any thread. NaN values count as no metal.
bool hasMetal(const float *values, std::ptrdiff_t count);

} // namespace MetalDetection
