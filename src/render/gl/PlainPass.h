#pragma once

// The plain pass: vertexMain + fragmentMain draw a slice, slab, fusion or
// projection of one pane in a single fragment pass. The on-screen canvas uses
// it for everything but cached projections, offscreen rendering for all.

#include "render/gl/GPUObjects.h"

#include <optional>

struct GPUParameters;
class GLEngine;
class ParameterBuffer;

// Where a pass draws: a framebuffer of the current context with its size in
// pixels, and that context's vertex array (vertex arrays are not shared).
struct DrawTarget {
    GLName framebuffer = 0;
    int width = 0;
    int height = 0;
    GLName vertexArray = 0;
    // Only these rows are drawn (from the bottom, as OpenGL counts them) when
    // bandRows is positive; every pixel gets the value a whole draw gives it.
    int bandFirstRow = 0;
    int bandRows = 0;
};

// The objects a pane draws with, from the engine's caches.
struct BoundVolumes {
    GPUTexture anatomy;  // the anatomy texture or the placeholder
    GPUTexture emission; // the emission texture or the placeholder
    GPUBuffer depths;    // the anatomy depth table or noDepths
};

// The palette row of a block (flags.w) as an index 0 … 27: a whole number
// from the block, clamped, with NaN as row 0.
int paletteRow(const GPUParameters &parameters);

// Binds the palette row's 1024 bytes at storage binding 2.
void bindPalette(GLEngine &engine, const GPUParameters &parameters);

// Binds the block and the volumes exactly as every plain pass does and draws
// the three vertices; false when the parameter buffer cannot be made.
bool drawPlainPass(GLEngine &engine, const DrawTarget &target, ParameterBuffer &buffer,
                   const GPUParameters &parameters, const BoundVolumes &volumes);

// Sets the framebuffer, viewport and the fixed state of full-target passes.
void beginTarget(GLEngine &engine, const DrawTarget &target, GLName program);
// Leaves no texture bound, so that a released volume's memory is freed
// although this context drew it last.
void endPass(GLEngine &engine);
