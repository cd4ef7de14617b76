#pragma once

// Eight floats or integers side by side, for the CPU renderers' per-pixel
// arithmetic (the ray caster's samples, the slice pass's pixels) through
// GCC's vector extensions. Each lane rounds exactly like the same operation
// in scalar code, provided the including file is built without fused
// multiply-adds. The helpers are always inlined, so that they land in each
// target clone of their caller and no vector crosses a call.

#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

#define TARNWELL_LANES_INLINE inline __attribute__((always_inline))

namespace rayLanes {

constexpr int laneCount = 8;
typedef float Floats __attribute__((vector_size(32)));
typedef std::int32_t Ints __attribute__((vector_size(32)));

TARNWELL_LANES_INLINE Floats splat(float value)
{
    return Floats{} + value;
}

TARNWELL_LANES_INLINE Ints splat(std::int32_t value)
{
    return Ints{} + value;
}

// a + (b − a)·w, never above the larger input (plain rounding does not
// promise it, and the caster's brick bounds rely on it); NaN stays NaN.
TARNWELL_LANES_INLINE Floats lerp(Floats a, Floats b, Floats w)
{
    const Floats r = a + (b - a) * w;
    const Floats top = a < b ? b : a;
    return top < r ? top : r;
}

// One axis of trilinear sampling at texture coordinates p of an axis of n
// voxels: the lower and upper voxel and the upper one's weight; edge voxels
// repeat outside the box, and NaN samples voxel 0.
struct AxisLanes {
    Ints i0;
    Ints i1;
    Floats w;
};

TARNWELL_LANES_INLINE AxisLanes axisLanes(Floats p, std::int64_t n)
{
    const Floats last = splat(float(n - 1));
    Floats f = p * splat(float(n)) - 0.5f;
    f = f > 0.0f ? f : splat(0.0f);
    f = f > last ? last : f;
    AxisLanes a;
    a.i0 = __builtin_convertvector(f, Ints); // f ≥ 0: the floor
    a.w = f - __builtin_convertvector(a.i0, Floats);
    const Ints top = splat(std::int32_t(n - 1));
    const Ints next = a.i0 + 1;
    a.i1 = next > top ? top : next;
    return a;
}

} // namespace rayLanes

#pragma GCC diagnostic pop
