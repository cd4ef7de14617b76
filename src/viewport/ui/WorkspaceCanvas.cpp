#include "viewport/ui/WorkspaceCanvas.h"

#include "pane/Camera.h"
#include "preferences/StationPreferences.h"
#include "render/gl/GLCanvasRenderer.h"
#include "render/ui/GLCanvas.h"
#include "workspace/PaneRendering.h"
#include "workspace/Workspace.h"

namespace {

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

void observe(GLCanvasRenderer &renderer, Workspace &model, Pane pane)
{
    WorkspaceObservation &observation = observationOf(renderer);
    if (observation.workspace == &model && observation.pane == pane)
        return;
    renderer.untrack();
    observation.workspace = &model;
    observation.pane = pane;
    observation.intensity = model.intensity(pane);

    // The renderer is each connection's context, so none outlives it; the
    // workspace is the sender, so none outlives that either.
    QPointer<WorkspaceObservation> bound = &observation;
    renderer.track(QObject::connect(&model, &Workspace::windowsWillChange, &renderer,
                                    [&renderer, &model, pane, bound](const PaneWindows &next) {
                                        const PaneIntensity intensity = intensityIn(next, pane);
                                        if (!bound || bound->intensity == intensity)
                                            return;
                                        bound->intensity = intensity;
                                        renderer.setDisplay(GPUParameters::displayOf(
                                            model.nuclear().get(), intensity, StationPreferences::current()));
                                    }));
    renderer.track(QObject::connect(
        &model, &Workspace::palettesWillChange, &renderer, [&renderer, &model, pane](const PanePalettes &next) {
            const Palette palette = next.palette(pane, model.mipShowsEmissionOnly());
            const bool inverseBackground = model.role(pane) == Pane::emission && palette == Palette::inverse;
            renderer.setPalette(int(paletteIndex(palette)), inverseBackground);
        }));
    renderer.track(QObject::connect(&model, &Workspace::marImageChanged, &renderer, [&renderer, &model, pane] {
        renderer.correctionChanged(paneRenderState(model, pane));
    }));
}

void present(GLCanvas &canvas, Workspace &model, Pane pane, const Camera &camera)
{
    observe(canvas.renderer(), model, pane);
    canvas.present(paneRenderState(model, pane), gpuParameters(model, camera, pane));
}
