/*
 * Componentwise float arithmetic in which the operators return new values and leave their operands
 * unchanged, while set writes both fields in place.
 */
#pragma once

// Two floats; 2D positions and directions (the traffic code works in x/z pairs).
class Vector2
{
public:
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}

    constexpr void set(float xValue, float yValue)
    {
        x = xValue;
        y = yValue;
    }

    constexpr Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    constexpr Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    constexpr Vector2 operator-() const { return Vector2(-x, -y); }
    constexpr Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
    // Exact comparison without a tolerance: 0.0f equals -0.0f, and a NaN component makes a vector
    // unequal even to itself.
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }

    constexpr float dot(const Vector2& o) const { return x * o.x + y * o.y; }
    constexpr float lengthSquared() const { return x * x + y * y; }
};

// Fails the build if a new field or a virtual method changes the size.
static_assert(sizeof(Vector2) == 8, "Vector2 must stay two packed floats");
