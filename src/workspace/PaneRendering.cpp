/*
 * Collects a pane's state from its workspace into one value and builds the GPU parameters or the
 * CPU projection request from it. Both go through paneRenderState and read the station preferences
 * at the time of the call, so the two renderers start from the same pane state.
 */
#include "workspace/PaneRendering.h"

#include "pane/Camera.h"
#include "preferences/StationPreferences.h"
#include "workspace/Workspace.h"

PaneRenderState paneRenderState(const Workspace &workspace, Pane pane)
{
    PaneRenderState state;
    state.anatomy = workspace.anatomy();
    state.renderedAnatomy = workspace.renderedAnatomy();
    state.emission = workspace.nuclear();
    state.role = workspace.role(pane);
    state.palette = workspace.palette(pane);
    const auto slab = workspace.slabs->find(pane);
    // A pane without a slab entry of its own gets SlabSettings::single().
    state.slab = slab != workspace.slabs->end() ? slab->second : SlabSettings::single();
    state.intensity = workspace.intensity(pane);
    state.effectiveAlpha = workspace.effectiveAlpha();
    state.showsProjection = workspace.views().showsProjection(pane);
    state.showsInverseEmission = workspace.showsInverseEmission(pane);
    state.isPlaying = workspace.views().isPlaying(pane);
    return state;
}

GPUParameters gpuParameters(const Workspace &workspace, const Camera &camera, Pane pane)
{
    return GPUParameters::make(paneRenderState(workspace, pane), camera, StationPreferences::current());
}

CPUProjectionRequest cpuProjectionRequest(const Workspace &workspace, Pane pane, const Camera &camera)
{
    return CPUProjectionRequest::make(paneRenderState(workspace, pane), camera, StationPreferences::current());
}
