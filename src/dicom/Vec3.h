#pragma once

// Small single-precision vectors and matrices for patient-space geometry
// (LPS, millimetres). Plain values: components are public, operations are
// free functions.

#include <cmath>

struct vec2 {
    float x = 0, y = 0;
    friend bool operator==(const vec2 &, const vec2 &) = default;
};

struct vec3 {
    float x = 0, y = 0, z = 0;

    float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    friend bool operator==(const vec3 &, const vec3 &) = default;
};

constexpr vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr vec3 operator-(vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr vec3 operator*(float s, vec3 a) { return a * s; }
constexpr vec3 operator/(vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
constexpr vec3 &operator+=(vec3 &a, vec3 b) { return a = a + b; }
constexpr vec3 &operator-=(vec3 &a, vec3 b) { return a = a - b; }

constexpr float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr vec3 cross(vec3 a, vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(vec3 a) { return std::sqrt(dot(a, a)); }
// The zero vector stays zero rather than becoming NaN.
inline vec3 normalize(vec3 a)
{
    const float l = length(a);
    return l > 0 ? a / l : vec3{};
}

// Column-major 3 × 3 matrix: columns[0] is the image of the x axis.
struct mat3 {
    vec3 columns[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    friend bool operator==(const mat3 &, const mat3 &) = default;
};

constexpr vec3 operator*(const mat3 &m, vec3 v)
{
    return m.columns[0] * v.x + m.columns[1] * v.y + m.columns[2] * v.z;
}

constexpr mat3 transpose(const mat3 &m)
{
    return {{{m.columns[0].x, m.columns[1].x, m.columns[2].x},
             {m.columns[0].y, m.columns[1].y, m.columns[2].y},
             {m.columns[0].z, m.columns[1].z, m.columns[2].z}}};
}
