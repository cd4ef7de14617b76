#include "render/ProjectionEngine.h"

#include <array>

bool isSoftwareRenderer(const QString &renderer)
{
    // Mesa's renderer strings: "llvmpipe (LLVM 15.0.6, 256 bits)",
    // "softpipe", "SWR (LLVM …)"; SWR only in capitals, so that no other
    // name that happens to hold those letters counts.
    static constexpr std::array<const char *, 2> anyCase{"llvmpipe", "softpipe"};
    for (const char *name : anyCase)
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    return renderer.contains(QLatin1String("SWR"), Qt::CaseSensitive);
}

ComputeEngine projectionEngine(ComputeEngine preference, const QString &renderer)
{
    return isSoftwareRenderer(renderer) ? ComputeEngine::cpu : preference;
}
