#pragma once

// Small vector and matrix values for patient-space geometry: millimetres in
// DICOM patient coordinates (LPS), 32-bit float components. Plain values with
// no hidden state, so they can be copied freely into voxel loops.

#include <array>
#include <cmath>
#include <optional>

struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;

    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float &operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3 &operator+=(Vec3 o) { return *this = *this + o; }
    constexpr Vec3 &operator-=(Vec3 o) { return *this = *this - o; }
    constexpr Vec3 &operator*=(float s) { return *this = *this * s; }

    friend constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }
    friend constexpr bool operator==(Vec3 a, Vec3 b) = default;

    // Component-wise product and quotient.
    constexpr Vec3 times(Vec3 o) const { return {x * o.x, y * o.y, z * o.z}; }
    constexpr Vec3 dividedBy(Vec3 o) const { return {x / o.x, y / o.y, z / o.z}; }

    constexpr float dot(Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vec3 cross(Vec3 o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    float length() const { return std::sqrt(dot(*this)); }

    // Unit vector in the same direction; a zero vector stays zero rather than
    // turning into NaN.
    Vec3 normalized() const
    {
        const float l = length();
        return l > 0 ? *this / l : Vec3{};
    }

    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

inline float dot(Vec3 a, Vec3 b) { return a.dot(b); }
inline Vec3 cross(Vec3 a, Vec3 b) { return a.cross(b); }
inline float length(Vec3 v) { return v.length(); }
inline Vec3 normalize(Vec3 v) { return v.normalized(); }

// A 3 × 3 matrix stored as three columns.
struct Mat3 {
    std::array<Vec3, 3> columns{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};

    static constexpr Mat3 identity() { return {}; }
    static constexpr Mat3 fromColumns(Vec3 c0, Vec3 c1, Vec3 c2) { return {{c0, c1, c2}}; }

    constexpr Vec3 column(int i) const { return columns[std::size_t(i)]; }
    constexpr Vec3 row(int i) const { return {columns[0][i], columns[1][i], columns[2][i]}; }
    constexpr float operator()(int row, int column) const { return columns[std::size_t(column)][row]; }

    constexpr Vec3 operator*(Vec3 v) const
    {
        return columns[0] * v.x + columns[1] * v.y + columns[2] * v.z;
    }
    constexpr Mat3 operator*(const Mat3 &o) const
    {
        return fromColumns(*this * o.columns[0], *this * o.columns[1], *this * o.columns[2]);
    }
    friend constexpr bool operator==(const Mat3 &a, const Mat3 &b) = default;

    constexpr Mat3 transposed() const { return fromColumns(row(0), row(1), row(2)); }

    constexpr float determinant() const { return columns[0].dot(columns[1].cross(columns[2])); }

    // Inverse through the adjugate; none when the matrix is singular or not finite.
    std::optional<Mat3> inverted() const
    {
        const float det = determinant();
        if (!std::isfinite(det) || std::fabs(det) < 1e-12f)
            return std::nullopt;
        const Vec3 r0 = columns[1].cross(columns[2]) / det;
        const Vec3 r1 = columns[2].cross(columns[0]) / det;
        const Vec3 r2 = columns[0].cross(columns[1]) / det;
        return fromColumns(r0, r1, r2).transposed();
    }
};

// Homogeneous 4-vector: a point carries w = 1, a direction w = 0.
struct Vec4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;

    static constexpr Vec4 point(Vec3 p) { return {p.x, p.y, p.z, 1}; }
    static constexpr Vec4 direction(Vec3 d) { return {d.x, d.y, d.z, 0}; }
    constexpr Vec3 xyz() const { return {x, y, z}; }
    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    friend constexpr bool operator==(Vec4 a, Vec4 b) = default;
};

// A 4 × 4 matrix stored as four columns (the layout GLSL uniforms expect).
struct Mat4 {
    std::array<Vec4, 4> columns{Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0},
                                Vec4{0, 0, 0, 1}};

    static constexpr Mat4 identity() { return {}; }
    static constexpr Mat4 fromColumns(Vec4 c0, Vec4 c1, Vec4 c2, Vec4 c3)
    {
        return {{c0, c1, c2, c3}};
    }

    constexpr float operator()(int row, int column) const { return columns[std::size_t(column)][row]; }

    constexpr Vec4 operator*(Vec4 v) const
    {
        Vec4 r;
        r.x = columns[0].x * v.x + columns[1].x * v.y + columns[2].x * v.z + columns[3].x * v.w;
        r.y = columns[0].y * v.x + columns[1].y * v.y + columns[2].y * v.z + columns[3].y * v.w;
        r.z = columns[0].z * v.x + columns[1].z * v.y + columns[2].z * v.z + columns[3].z * v.w;
        r.w = columns[0].w * v.x + columns[1].w * v.y + columns[2].w * v.z + columns[3].w * v.w;
        return r;
    }
    constexpr Vec3 transformPoint(Vec3 p) const { return (*this * Vec4::point(p)).xyz(); }
    constexpr Vec3 transformDirection(Vec3 d) const { return (*this * Vec4::direction(d)).xyz(); }
    friend constexpr bool operator==(const Mat4 &a, const Mat4 &b) = default;

    // Inverse of an affine matrix (last row 0 0 0 1): the linear part is
    // inverted and the translation carried through it. None when singular.
    std::optional<Mat4> invertedAffine() const
    {
        const Mat3 linear = Mat3::fromColumns(columns[0].xyz(), columns[1].xyz(), columns[2].xyz());
        const auto inverse = linear.inverted();
        if (!inverse)
            return std::nullopt;
        const Vec3 t = -(*inverse * columns[3].xyz());
        return fromColumns(Vec4::direction(inverse->columns[0]), Vec4::direction(inverse->columns[1]),
                           Vec4::direction(inverse->columns[2]), Vec4::point(t));
    }
};
