/*
 * Picks a pane's canvas by ruling out cases in order; CPU projections are settled before the
 * OpenGL engine is asked for, so they need none.
 */
#include "viewport/PaneImageKind.h"

#include "render/ProjectionEngine.h"

PaneImageKind imageKind(const PaneImageInputs &inputs)
{
    if (!inputs.hasVolume || !inputs.hasCamera)
        return PaneImageKind::none;
    if (inputs.showsProjection && projectionEngine(inputs.computeEngine, inputs.renderer) == ComputeEngine::cpu)
        return PaneImageKind::cpu;
    if (!inputs.engineAvailable)
        return PaneImageKind::engineFailure;
    return PaneImageKind::gpu;
}

Camera inDevicePixels(const Camera &camera, double ratio)
{
    Camera device = camera;
    device.size = camera.size * ratio;
    // Ratio 2 turns 400 points at scale 0.5 into 800 at 0.25.
    device.scale = float(camera.scale / ratio);
    return device;
}
