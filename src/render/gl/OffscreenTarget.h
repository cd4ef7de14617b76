#pragma once

// A colour target of the engine's own context: an RGBA8 texture and its
// framebuffer, made together and deleted together. The engine's context must
// be current while one is made, used and destroyed.

#include "render/gl/GPUObjects.h"

#include <cstdint>
#include <optional>
#include <vector>

class GLEngine;

class OffscreenTarget
{
public:
    explicit OffscreenTarget(GLEngine &engine) : engine_(engine) {}
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget &) = delete;
    OffscreenTarget &operator=(const OffscreenTarget &) = delete;

    // False when the driver refuses the texture.
    bool allocate(int width, int height);
    // False when the framebuffer cannot draw into the texture.
    bool attach();

    GLName framebuffer() const { return framebuffer_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Waits for the GPU and reads the pixels as blue, green, red, alpha bytes,
    // rows top first (OpenGL's start at the bottom); none when the memory for
    // them cannot be had.
    std::optional<std::vector<std::uint8_t>> readBGRA() const;

    // Turns OpenGL's rows (bottom first) of a BGRA image top first, in place.
    static void flipRows(std::vector<std::uint8_t> &bytes, int width, int height);

private:
    GLEngine &engine_;
    GLName texture_ = 0;
    GLName framebuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
};
