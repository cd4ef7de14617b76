#pragma once

// The uniform buffer that holds a pass holder's GPUParameters at binding 0.
// Each holder (a pane, the offscreen renderer) has one, made on first use and
// rewritten in place for every draw: no allocation per frame.

#include "render/gl/GPUObjects.h"

struct GPUParameters;
class GLEngine;

class ParameterBuffer
{
public:
    explicit ParameterBuffer(GLEngine &engine) : engine_(engine) {}
    ~ParameterBuffer();
    ParameterBuffer(const ParameterBuffer &) = delete;
    ParameterBuffer &operator=(const ParameterBuffer &) = delete;

    // Writes the block and binds it at uniform binding 0 of the current
    // context; false when the buffer cannot be made.
    bool bind(const GPUParameters &parameters);

private:
    GLEngine &engine_;
    GLName name_ = 0;
};
