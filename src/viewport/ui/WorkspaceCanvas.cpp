/*
 * Keeps a pane's renderer in step with its workspace between rebuilds of the view. observe()
 * stores the binding in a child object of the renderer and connects the workspace's signals to
 * direct updates of display, palette and correction; present() makes sure of the binding, then
 * hands over the full state and parameters.
 */
#include "viewport/ui/WorkspaceCanvas.h"

#include "pane/Camera.h"
#include "preferences/StationPreferences.h"
#include "render/gl/GLCanvasRenderer.h"
#include "render/ui/GLCanvas.h"
#include "workspace/PaneRendering.h"
#include "workspace/Workspace.h"

namespace {

// A pane without an entry in the table reads as a default PaneIntensity.
PaneIntensity intensityIn(const PaneWindows &windows, Pane pane)
{
    const auto entry = windows.find(pane);
    return entry != windows.end() ? entry->second : PaneIntensity();
}

WorkspaceObservation &observationOf(GLCanvasRenderer &renderer)
{
    if (auto *found = renderer.findChild<WorkspaceObservation *>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new WorkspaceObservation(&renderer);
}

} // namespace

void observe(GLCanvasRenderer &renderer, Workspace &workspace, Pane pane)
{
    WorkspaceObservation &observation = observationOf(renderer);
    // The stored workspace pointer clears when its workspace is destroyed, so a new one at the
    // same address is still bound afresh.
    if (observation.workspace == &workspace && observation.pane == pane)
        return;
    // The old connections must go first, or they would keep feeding the renderer the previous
    // pane.
    renderer.untrack();
    observation.workspace = &workspace;
    observation.pane = pane;
    observation.intensity = workspace.intensity(pane);

    // The renderer is each connection's context, so none outlives it; the
    // workspace is the sender, so none outlives that either.
    QPointer<WorkspaceObservation> bound = &observation;
    renderer.track(QObject::connect(&workspace, &Workspace::windowsWillChange, &renderer,
                                    [&renderer, &workspace, pane, bound](const PaneWindows &next) {
                                        // The value comes from the table the signal carries,
                                        // because the change is announced before the workspace
                                        // stores it.
                                        const PaneIntensity intensity = intensityIn(next, pane);
                                        if (!bound || bound->intensity == intensity)
                                            return;
                                        bound->intensity = intensity;
                                        renderer.setDisplay(GPUParameters::displayOf(
                                            workspace.nuclear().get(), intensity, StationPreferences::current()));
                                    }));
    renderer.track(QObject::connect(
        &workspace, &Workspace::palettesWillChange, &renderer, [&renderer, &workspace, pane](const PanePalettes &next) {
            const Palette palette = next.palette(pane, workspace.mipShowsEmissionOnly());
            // The inverse background needs both the emission role and the inverse palette; an
            // inverse palette in another role leaves it off.
            const bool inverseBackground = workspace.role(pane) == Pane::emission && palette == Palette::inverse;
            renderer.setPalette(int(paletteIndex(palette)), inverseBackground);
        }));
    renderer.track(QObject::connect(&workspace, &Workspace::marImageChanged, &renderer, [&renderer, &workspace, pane] {
        renderer.correctionChanged(paneRenderState(workspace, pane));
    }));
}

void present(GLCanvas &canvas, Workspace &workspace, Pane pane, const Camera &camera)
{
    observe(canvas.renderer(), workspace, pane);
    canvas.present(paneRenderState(workspace, pane), gpuParameters(workspace, camera, pane));
}
