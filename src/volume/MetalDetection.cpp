#include "volume/MetalDetection.h"

bool MetalDetection::hasMetal(const float *values, std::ptrdiff_t count)
{
    if (!values || count <= 0)
        return false;
    // One comparison per value, no early exit: the loop vectorises, and a slice
    // is scanned once while it is built.
    bool found = false;
    for (std::ptrdiff_t i = 0; i < count; ++i)
        found |= values[i] > minimumMetalHU;
    return found;
}
