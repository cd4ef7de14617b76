#pragma once

// A pane canvas fed by its workspace: bound once to a workspace and pane, it
// follows the pane's window and colour map and the anatomy's metal-artifact
// image without waiting for the view to be rebuilt, and takes the pane's
// state and parameters when it is.

#include "pane/Pane.h"
#include "pane/PaneIntensity.h"

#include <QObject>
#include <QPointer>

struct Camera;
class GLCanvas;
class GLCanvasRenderer;
class Workspace;

// What a renderer is bound to. A child of the renderer, so that it ends with it.
class WorkspaceObservation final : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceObservation(QObject *parent) : QObject(parent) {}

    QPointer<Workspace> workspace;
    Pane pane = Pane::axial;
    // The pane's intensity last handed on: an unchanged one draws nothing.
    PaneIntensity intensity;
};

// Binds the renderer to the pane of the workspace: window changes patch the
// display lanes, colour-map changes the palette row and inverse background,
// and a new metal-artifact image rebinds the anatomy. Binding again to the
// same workspace and pane does nothing; another one replaces the connections.
// The connections end with the renderer, the workspace, or the renderer's
// stop().
void observe(GLCanvasRenderer &renderer, Workspace &workspace, Pane pane);

// The view's rebuild: observes, then presents the pane's state and its
// parameters for the camera (its size in device pixels).
void present(GLCanvas &canvas, Workspace &workspace, Pane pane, const Camera &camera);
