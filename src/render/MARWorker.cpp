/*
 * Forwards the metal test to MetalDetection, adding no logic itself.
 */
#include "render/MARWorker.h"

bool MARWorker::hasMetal(const float *values, std::ptrdiff_t count)
{
    return MetalDetection::hasMetal(values, count);
}
