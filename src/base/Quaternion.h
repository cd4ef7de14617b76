#pragma once

// An orientation as a quaternion (x, y, z: the vector part, w: the scalar
// part), 32-bit floats like the rest of patient-space geometry. A plain value;
// the identity leaves every direction as it is.
struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    static constexpr Quaternion identity() { return {}; }

    friend constexpr bool operator==(Quaternion, Quaternion) = default;
};
