#pragma once

// Handles of the engine's OpenGL objects. OpenGL reuses the names of deleted
// objects, so a handle also carries the serial the engine gave the object when
// it made it: two handles are the same object only when their serials match,
// and a cached projection or a bound texture never survives its object.

#include <cstdint>

using GLName = unsigned int; // GLuint, without pulling OpenGL headers into every user

struct GPUTexture {
    GLName name = 0;
    std::uint64_t serial = 0;

    friend bool operator==(GPUTexture, GPUTexture) = default;
};

struct GPUBuffer {
    GLName name = 0;
    std::int64_t byteCount = 0;
    std::uint64_t serial = 0;

    friend bool operator==(GPUBuffer, GPUBuffer) = default;
};
