#pragma once

// Burns the overlays of an exported frame (BatchOverlayScene) into its image:
// texts in "HelveticaNeue" at 11 pixels with a hard black shadow one pixel
// right and down, marks as the panes draw them.

#include "pane/Camera.h"
#include "pane/Pane.h"
#include "viewport/BatchOverlayScene.h"

#include <QImage>

class QPainter;
class Workspace;

namespace BatchOverlays {

// Draws the scene on a painter whose device is the frame (one pixel a point).
void draw(QPainter &painter, const BatchOverlayScene &scene);

// The frame image, centred and unscaled, on a black canvas of camera.size
// with the overlays of `pane` of `workspace` drawn over it; the patient data
// follow the "hidePatientData" default. Throws ImportError "Cannot render
// the requested overlays." when no image of that size can be made.
QImage renderImage(const QImage &image, const Workspace &workspace, Pane pane, const Camera &camera);

} // namespace BatchOverlays
