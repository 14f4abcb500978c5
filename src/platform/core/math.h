// Small vector, quaternion and matrix types in 32-bit floats: world positions, rotations and the
// camera's projections. Right-handed, y up, angles in degrees where a function says so.
#pragma once

#include <cmath>

namespace rv {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDegToRad = kPi / 180.0f;
inline constexpr float kRadToDeg = 180.0f / kPi;

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    // Exact comparison of each component with no tolerance, so results that differ only by
    // rounding are unequal.
    constexpr bool operator==(const Vec2&) const = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    constexpr Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    constexpr Vec3& operator*=(float s) { return *this = *this * s; }
    constexpr bool operator==(const Vec3&) const = default;
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    // Avoids the square root, which is enough for comparing distances against a squared limit.
    constexpr float lengthSquared() const { return x * x + y * y + z * z; }
    Vec3 normalized() const {
        float l = length();
        // A zero vector stays zero instead of dividing by zero, so callers can't assume a result
        // of length 1.
        return l > 0 ? *this / l : Vec3{};
    }
};

constexpr Vec3 operator*(float s, Vec3 v) {
    return v * s;
}
constexpr float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Perpendicular to both inputs, and order matters: x cross y is z, while y cross x is -z. Parallel
// inputs give zero.
constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr Vec3 scale(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
// t is not clamped: from 0 to 10, 0.5 gives 5 and 1.5 gives 15.
constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}
inline float distance(Vec3 a, Vec3 b) {
    return (a - b).length();
}

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Vec4&) const = default;
};

// RGBA colour, components 0..1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const Color&) const = default;
};

struct Quat {
    // w comes first, here and in the constructor, and the default is the rotation that changes
    // nothing.
    float w = 1, x = 0, y = 0, z = 0;
    constexpr Quat() = default;
    constexpr Quat(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}
    static constexpr Quat identity() { return {}; }
    // Quaternions store half the angle, since rotate applies it twice: 180 degrees about y gives w
    // = 0, y = 1, up to rounding. The axis may have any length except zero, which leaves no
    // direction to turn about.
    static Quat axisAngle(Vec3 axis, float degrees) {
        Vec3 a = axis.normalized();
        float h = degrees * kDegToRad * 0.5f;
        float s = std::sin(h);
        return {std::cos(h), a.x * s, a.y * s, a.z * s};
    }
    // Rotation about z, then x, then y (applied to a vector in that order).
    static Quat euler(float xDeg, float yDeg, float zDeg) {
        // The rightmost factor acts on the vector first.
        return axisAngle({0, 1, 0}, yDeg) * axisAngle({1, 0, 0}, xDeg) * axisAngle({0, 0, 1}, zDeg);
    }
    // a * b turns by b, then by a, and swapping them generally changes the result. Repeated
    // products drift from unit length, hence normalized().
    constexpr Quat operator*(Quat o) const {
        return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
                w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w};
    }
    // Reverses the rotation, but is the true inverse only at unit length.
    constexpr Quat conjugate() const { return {w, -x, -y, -z}; }
    Quat normalized() const {
        float l = std::sqrt(w * w + x * x + y * y + z * z);
        // An all-zero quaternion has no direction to keep and becomes the identity.
        return l > 0 ? Quat{w / l, x / l, y / l, z / l} : Quat{};
    }
    // Gives the same result as q * v * conjugate for a unit quaternion, with two cross products.
    // For 90 degrees about z and v = (1, 0, 0), t is (0, 1.414, 0), t * w adds (0, 1, 0), and the
    // last term adds (-1, 0, 0), leaving (0, 1, 0).
    constexpr Vec3 rotate(Vec3 v) const {
        Vec3 u{x, y, z};
        Vec3 t = cross(u, v) * 2.0f;
        return v + t * w + cross(u, t);
    }
    // Compares components, so q and -q are unequal although they rotate alike.
    constexpr bool operator==(const Quat&) const = default;
};

// For unit quaternions this is the cosine of half the angle between them, negative when they lie
// on opposite halves of the sphere.
inline float dot(Quat a, Quat b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

// Spherical interpolation along the shorter arc.
Quat slerp(Quat a, Quat b, float t);

// Column-major 4x4 matrix (m[column][row]), as OpenGL expects.
struct Mat4 {
    // Each inner brace is a column, so the translation sits in the last one, m[3][0..2].
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static Mat4 identity() { return {}; }
    static Mat4 translation(Vec3 t);
    static Mat4 scaling(Vec3 s);
    static Mat4 rotation(Quat q);
    static Mat4 trs(Vec3 t, Quat r, Vec3 s);
    static Mat4 perspective(float fovYDeg, float aspect, float nearZ, float farZ);
    static Mat4 orthographic(float left, float right, float bottom, float top, float nearZ, float farZ);
    static Mat4 lookAt(Vec3 eye, Vec3 target, Vec3 up);
    Mat4 operator*(const Mat4& o) const;
    Vec4 operator*(Vec4 v) const;
    Vec3 transformPoint(Vec3 p) const;
    Vec3 transformDirection(Vec3 d) const;
    Mat4 inverse() const;
    // Sixteen floats, column after column: element [c][r] is at c * 4 + r, so the x translation is
    // at 12. The pointer is good only while the matrix lives.
    const float* data() const { return &m[0][0]; }
};

}  // namespace rv
