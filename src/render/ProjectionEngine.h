#pragma once

// Which engine draws a projection. The preference names one, but where the
// OpenGL implementation is a software rasteriser (Mesa's llvmpipe, softpipe
// or SWR, on a machine without a usable GPU) a projection frame costs seconds
// there, while the CPU ray caster draws the same picture several times faster
// off the main thread. So projections go to the CPU on such a renderer
// whatever the preference says; the preference itself is left as the user
// set it, and slices stay on OpenGL.

#include "preferences/ComputeEngine.h"

#include <QString>

// The OpenGL renderer string (GL_RENDERER) names a software rasteriser.
bool isSoftwareRenderer(const QString &renderer);

// The engine for a pane's projection with this preference on this OpenGL
// renderer (empty when there is no OpenGL engine): the preference, except
// the CPU on a software rasteriser.
ComputeEngine projectionEngine(ComputeEngine preference, const QString &renderer);
