#pragma once

// Offscreen images of panes drawn on a thread of its own with an engine of its
// own, for long runs of frames (a batch export): neither the first upload of
// a volume nor any frame then holds the main thread. The frames come out as
// ProjectionRenderer::render draws them on the main thread (the same shaders
// on the same OpenGL implementation; on a software renderer, projections
// through the CPU ray caster and slices and slabs through the CPU slice pass,
// which gives the shader's bytes), in the order they were asked for.
//
// Made and destroyed on the main thread (its surface may be a window).

#include "preferences/ComputeEngine.h"
#include "preferences/StationConfiguration.h"
#include "pane/Camera.h"
#include "render/CPUProjectionRequest.h"
#include "render/PaneRenderState.h"

#include <QFuture>

#include <memory>

class QThread;

class RenderThread
{
public:
    // Whether this platform lets an OpenGL context be used on a thread other
    // than the main one; without it, frames are drawn on the main thread.
    static bool isAvailable();

    RenderThread();
    // Waits for the frame being drawn; frames asked for and not begun end
    // without a result.
    ~RenderThread();
    RenderThread(const RenderThread &) = delete;
    RenderThread &operator=(const RenderThread &) = delete;

    // The pane through the camera on the chosen engine. The engine is made on
    // the thread on first use; its failure is each frame's failure, as with
    // the shared engine.
    QFuture<CPUProjectionOutcome> render(PaneRenderState state, const Camera &camera, ComputeEngine engine,
                                         StationConfiguration configuration);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QThread> thread_;
};
