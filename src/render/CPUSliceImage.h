#pragma once

// A slice or slab of a pane drawn on the CPU with the very arithmetic of the
// OpenGL engine's slice pass, for machines whose OpenGL is a software
// rasteriser: there a frame costs several times as long through OpenGL as
// here, spread over the ray caster's workers. Every step (plane point,
// world-to-texture transform, depth bisection, trilinear weights, slab
// samples and their order, window, colours, fusion and rounding) is written
// in the same operations and order as the shader, built without fused
// multiply-adds, so both draw the same bytes from the same parameters.

#include "render/CPUProjectionRequest.h"
#include "render/RenderedImage.h"

#include <optional>

namespace CPUSliceImage {

// The request's pane as a slice or slab at its full requested size, rows top
// first, blue, green, red, 255. None when the request is a projection, a side
// exceeds the caster's largest, or a volume's voxels do not match its size:
// the OpenGL engine draws those.
std::optional<RenderedImage> render(const CPUProjectionRequest &request, RayWorkers workers = {});

} // namespace CPUSliceImage
