/*
 * Four-float value type that takes a Vector3 plus a chosen w and gives the first three components
 * back.
 */
#pragma once

#include "base/math/Vector3.h"

// Four floats: homogeneous points, planes packed for SIMD tests, colours (r, g, b, a).
class Vector4
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float xValue, float yValue, float zValue, float wValue)
        : x(xValue), y(yValue), z(zValue), w(wValue)
    {
    }
    constexpr Vector4(const Vector3& v, float wValue) : x(v.x), y(v.y), z(v.z), w(wValue) {}

    constexpr void set(float xValue, float yValue, float zValue, float wValue)
    {
        x = xValue;
        y = yValue;
        z = zValue;
        w = wValue;
    }

    constexpr bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    // All four components count: a plane (n, d) with a point (p, 1) gives n.p + d.
    constexpr float dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    // Drops w without dividing by it, so a homogeneous point whose w isn't 1 must be divided
    // first.
    constexpr Vector3 xyz() const { return Vector3(x, y, z); }
};

static_assert(sizeof(Vector4) == 16, "Vector4 must stay four packed floats");
