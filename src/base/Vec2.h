#pragma once

// A pair of 32-bit floats, for view-independent two-component values such as a
// window (x = width, y = level).
struct Vec2 {
    float x = 0;
    float y = 0;
    friend constexpr bool operator==(Vec2 a, Vec2 b) = default;
};
