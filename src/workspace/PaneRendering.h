#pragma once

// What the renderers need of a pane, read from its workspace. The renderers
// sit below the workspace and take these values; the pane views, exports and
// saved images build them here, on the main thread where the workspace lives.

#include "pane/Pane.h"
#include "render/CPUProjectionRequest.h"
#include "render/GPUParameters.h"
#include "render/PaneRenderState.h"

struct Camera;
class Workspace;

// The pane's volumes, role, colour map, slab, windows, fusion weight and
// projection state as the workspace answers them now.
PaneRenderState paneRenderState(const Workspace &workspace, Pane pane);

// The pane's shader inputs for the camera, under the current station
// preferences. Cannot fail.
GPUParameters gpuParameters(const Workspace &workspace, const Camera &camera, Pane pane);

// The pane's projection for the CPU caster at the camera's size, under the
// current station preferences.
CPUProjectionRequest cpuProjectionRequest(const Workspace &workspace, Pane pane, const Camera &camera);
