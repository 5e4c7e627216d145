#pragma once

#include "base/math/Vector3.h"

// Sixteen floats stored row by row: element (row r, column c) is m[4r + c]. Points are
// row vectors multiplied on the left (p' = p x M), so rows 0-2 are the images of the
// local x, y and z axes and m[12..14] is the translation. Applying A and then B is the
// product A x B; a world matrix is local x parent world.
class Matrix44
{
public:
    float m[16];

    // The identity.
    constexpr Matrix44() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    constexpr Matrix44(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
                       float m9, float m10, float m11, float m12, float m13, float m14, float m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15}
    {
    }
    explicit Matrix44(const float* elements)
    {
        for (int i = 0; i < 16; ++i)
            m[i] = elements[i];
    }

    constexpr float& operator[](int i) { return m[i]; }
    constexpr float operator[](int i) const { return m[i]; }
    constexpr float& at(int row, int column) { return m[4 * row + column]; }
    constexpr float at(int row, int column) const { return m[4 * row + column]; }

    constexpr bool operator==(const Matrix44& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }

    constexpr void setIdentity() { *this = Matrix44(); }

    constexpr Vector3 getRow(int row) const { return Vector3(m[4 * row], m[4 * row + 1], m[4 * row + 2]); }
    constexpr void setRow(int row, const Vector3& v)
    {
        m[4 * row] = v.x;
        m[4 * row + 1] = v.y;
        m[4 * row + 2] = v.z;
    }
    constexpr Vector3 getTranslation() const { return Vector3(m[12], m[13], m[14]); }
    constexpr void setTranslation(const Vector3& t)
    {
        m[12] = t.x;
        m[13] = t.y;
        m[14] = t.z;
    }

    // p x M for an affine matrix (the fourth column is not read).
    constexpr Vector3 transformPoint(const Vector3& p) const
    {
        return Vector3(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                       p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
    }
    // The same without the translation.
    constexpr Vector3 transformDirection(const Vector3& d) const
    {
        return Vector3(d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
                       d.x * m[2] + d.y * m[6] + d.z * m[10]);
    }
};

static_assert(sizeof(Matrix44) == 64, "Matrix44 must stay sixteen packed floats");
