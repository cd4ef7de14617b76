#pragma once

// Which canvas draws a pane's image: none (no volume or no camera yet), the
// OpenGL canvas, the CPU projection canvas, or the engine's failure text in
// place of an image. Projections go to the CPU where the station asks for it
// or where OpenGL is a software rasteriser; everything else needs the OpenGL
// engine.

#include "pane/Camera.h"
#include "preferences/ComputeEngine.h"

#include <QString>

enum class PaneImageKind { none, gpu, cpu, engineFailure };

struct PaneImageInputs {
    bool hasVolume = false;
    bool hasCamera = false;
    bool showsProjection = false;
    // The station's compute engine preference.
    ComputeEngine computeEngine = ComputeEngine::gpu;
    // The OpenGL engine's renderer string; empty without an engine.
    QString renderer;
    // The OpenGL engine was made.
    bool engineAvailable = false;
};

PaneImageKind imageKind(const PaneImageInputs &inputs);

// The camera of a pane's image drawn in device pixels: the same view at
// ratio times the size.
Camera inDevicePixels(const Camera &camera, double ratio);
