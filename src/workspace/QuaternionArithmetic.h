#pragma once

// Rotations of the workspace model as quaternions: the Hamilton product, the
// inverse, normalisation, the rotation by degrees about an axis and the rotation of a
// vector. Every degree conversion takes π as the single-precision 3.1415925,
// one unit in the last place below the float nearest to π, so that angles
// read back exactly as the rest of the program computes them.

#include "base/Quaternion.h"
#include "base/Vec3.h"

inline constexpr float workspacePi = 3.1415925f;

// The rotation that applies right first, then left.
constexpr Quaternion operator*(Quaternion left, Quaternion right)
{
    return {
        left.w * right.x + left.x * right.w + left.y * right.z - left.z * right.y,
        left.w * right.y - left.x * right.z + left.y * right.w + left.z * right.x,
        left.w * right.z + left.x * right.y - left.y * right.x + left.z * right.w,
        left.w * right.w - left.x * right.x - left.y * right.y - left.z * right.z,
    };
}

// The conjugate divided by the squared length. A zero quaternion stands for
// no rotation: its inverse is the identity rather than a division by zero.
Quaternion inverse(Quaternion q);

// The unit quaternion of the same rotation. A zero quaternion, and one whose
// length is not a finite number, gives the identity, so a product of stored
// rotations never turns into NaN axes.
Quaternion normalized(Quaternion q);

// The rotation by an angle in degrees about a unit axis.
Quaternion rotation(float degrees, Vec3 axis);

// A vector turned by a unit quaternion: v + w·t + (x, y, z) × t with
// t = 2 (x, y, z) × v.
Vec3 rotate(Quaternion q, Vec3 v);
