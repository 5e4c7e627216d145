/*
 * Componentwise arithmetic on three floats, usable in constant expressions except where a square
 * root is needed. The plain operators return new values, while the compound ones and
 * normalizeIfNotTiny change the object and return it, so calls can be chained.
 */
#pragma once

#include <cmath>

// Three floats: positions, directions, scales and Euler angles (radians). Arrays of
// them are float triples 12 bytes apart, the default stride of strided point arrays.
class Vector3
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    constexpr void set(float xValue, float yValue, float zValue)
    {
        x = xValue;
        y = yValue;
        z = zValue;
    }

    constexpr Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    constexpr Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    constexpr Vector3 operator-() const { return Vector3(-x, -y, -z); }
    constexpr Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    // Nothing checks s: dividing by zero gives infinities or NaNs.
    constexpr Vector3 operator/(float s) const { return Vector3(x / s, y / s, z / s); }
    constexpr Vector3& operator+=(const Vector3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3& operator-=(const Vector3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    // The factor is taken by value, so v *= v.x scales all three components by the old x.
    constexpr Vector3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }

    constexpr float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    // Right-handed: (1,0,0) x (0,1,0) = (0,0,1).
    constexpr Vector3 cross(const Vector3& o) const
    {
        return Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    constexpr float lengthSquared() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquared()); }

    // The engine's usual guard: vectors of squared length 1e-6 or less keep their length.
    Vector3& normalizeIfNotTiny()
    {
        const float squared = lengthSquared();
        // The test is on the squared length, so the limit is a length of about 0.001. (0, 3, 4)
        // has 25 and is scaled by 0.2 to (0, 0.6, 0.8); the zero vector stays zero instead of
        // being divided by zero. Callers can't rely on a unit result.
        if (squared > 1e-6f)
            *this *= 1.0f / std::sqrt(squared);
        return *this;
    }
};

constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

static_assert(sizeof(Vector3) == 12, "point arrays rely on 12-byte Vector3 elements");
