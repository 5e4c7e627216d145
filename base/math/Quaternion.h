#pragma once

#include <cmath>

// A rotation by angle a about the unit axis n is (cos(a/2), n sin(a/2)). Stored in the
// order w, x, y, z (w the scalar part); scripts see x, y, z, w.
class Quaternion
{
public:
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // The identity rotation.
    constexpr Quaternion() = default;
    constexpr Quaternion(float wValue, float xValue, float yValue, float zValue)
        : w(wValue), x(xValue), y(yValue), z(zValue)
    {
    }

    constexpr void set(float wValue, float xValue, float yValue, float zValue)
    {
        w = wValue;
        x = xValue;
        y = yValue;
        z = zValue;
    }

    constexpr bool operator==(const Quaternion& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }
    constexpr float dot(const Quaternion& o) const { return w * o.w + x * o.x + y * o.y + z * o.z; }
    float length() const { return std::sqrt(dot(*this)); }
};

static_assert(sizeof(Quaternion) == 16, "Quaternion must stay four packed floats");
