/*
 * Chooses the layers to redraw: a change of the pane's facts overrides everything, otherwise the
 * set for the change kind is widened by the camera's set when the camera moved.
 */
#include "viewport/PaneRedraw.h"

PaneLayers layersFor(PaneChange change)
{
    using L = PaneLayer;
    switch (change) {
    case PaneChange::everything:
        return PaneLayers::all();
    case PaneChange::window:
        return L::image | L::column;
    case PaneChange::marks:
        return L::overlay | L::input | L::callouts | L::projectionStatistics | L::controls;
    case PaneChange::camera:
        return L::image | L::overlay | L::input | L::exportGuide | L::callouts | L::projectionStatistics |
               L::controls | L::corners;
    case PaneChange::texts:
        return L::corners;
    }
    // Reached only by a value outside the enumerators; redrawing everything leaves no layer stale.
    return PaneLayers::all();
}

PaneLayers layersToRedraw(PaneChange change, bool factsChanged, bool cameraChanged)
{
    if (factsChanged)
        return PaneLayers::all();
    PaneLayers layers = layersFor(change);
    // A window change with a moved camera reaches all nine layers, since the window set adds the
    // column that the camera set lacks.
    if (cameraChanged)
        layers = layers | layersFor(PaneChange::camera);
    return layers;
}
