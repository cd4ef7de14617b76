#pragma once

// Finished images of a workspace's pane: the offscreen GPU image, the export
// render on the chosen engine, and the saved PNG of the active pane. Main
// thread, where the workspace lives; the state is read once, at the call.

#include "pane/Pane.h"
#include "preferences/ComputeEngine.h"
#include "render/CPUProjectionRequest.h"
#include "render/RenderedImage.h"
#include "render/gl/ProjectionRenderer.h"

#include <QFuture>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

struct Camera;
class EngineOutcome;
class GLEngine;
class QWidget;
class Workspace;

// The pane as the GPU shows it, at the camera's size. Throws ImportError with
// the offscreen renderer's messages.
RenderedImage renderImage(GLEngine &engine, const Workspace &workspace, Pane pane, const Camera &camera);

namespace ProjectionRenderer {

// The pane rendered with the camera on the chosen engine, under the current
// preferences, by the process's GPU engine or the one given.
QFuture<CPUProjectionOutcome> render(const Workspace &workspace, Pane pane, const Camera &camera, ComputeEngine engine);
QFuture<CPUProjectionOutcome> render(const Workspace &workspace, Pane pane, const Camera &camera, ComputeEngine engine,
                                     const EngineOutcome &gpu);

// The pane's camera for a view size; required.
using PaneCamera = std::function<Camera(Pane pane, QSizeF size)>;

// The pane a saved image shows: the enlarged pane, else the focused one.
Pane savedPane(const Workspace &workspace);

// Saves the saved pane as a 1024 × 1024 PNG on the preferred engine: asks
// for the path (proposing the pane's title), renders and writes the file.
// Finishes with nothing when written or cancelled, else with the message.
QFuture<std::optional<QString>> savePNG(const Workspace &workspace, const PaneCamera &camera,
                                        const PathChooser &choosePath, const EngineOutcome &gpu);
// The same with the save panel over `parent` and the process's GPU engine.
QFuture<std::optional<QString>> savePNG(QWidget *parent, const Workspace &workspace, const PaneCamera &camera);

} // namespace ProjectionRenderer
