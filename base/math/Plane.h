#pragma once

#include "base/math/Vector3.h"

// n.p + d = 0, positive on the side the normal points to. The normal is kept as given:
// only setFromPoints and normalize make it unit length, and distances are true
// distances only then. Four packed floats nx, ny, nz, d.
class Plane
{
public:
    float nx = 0.0f;
    float ny = 1.0f;
    float nz = 0.0f;
    float d = 0.0f;

    // The horizontal plane through the origin, normal up.
    constexpr Plane() = default;
    constexpr Plane(float a, float b, float c, float dValue) : nx(a), ny(b), nz(c), d(dValue) {}

    constexpr void set(float a, float b, float c, float dValue)
    {
        nx = a;
        ny = b;
        nz = c;
        d = dValue;
    }
    constexpr void set(const Vector3& normal, float dValue) { set(normal.x, normal.y, normal.z, dValue); }
    constexpr void setFromPointAndNormal(const Vector3& point, const Vector3& normal)
    {
        set(normal, -normal.dot(point));
    }
    // The parallel plane through point.
    constexpr void setFromPointAndPlaneNormal(const Vector3& point, const Plane& other)
    {
        setFromPointAndNormal(point, other.getNormal());
    }
    // Counter-clockwise points, seen from the side the normal points to. Collinear points
    // give a zero normal and d = 0.
    void setFromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2);
    // Scales n and d by 1/|n|; normals of squared length 1e-6 or less are left alone.
    void normalize();

    constexpr Vector3 getNormal() const { return Vector3(nx, ny, nz); }
    constexpr float getDistance(const Vector3& p) const { return nx * p.x + ny * p.y + nz * p.z + d; }
    // Where the line through point meets the plane (t may be negative). False, result
    // untouched, when |n.direction| < 1e-4.
    bool intersectLine(const Vector3& point, const Vector3& direction, Vector3& result) const;
    // The line parameter of that point; t is written only when the result is true.
    bool intersectRayDistance(const Vector3& origin, const Vector3& direction, float& t) const;
    // y of the plane above (x, z). Unguarded: a vertical plane gives an infinite or NaN y.
    constexpr float getHeightAt(float x, float z) const { return (d + nx * x + nz * z) / -ny; }

    constexpr bool operator==(const Plane& o) const { return nx == o.nx && ny == o.ny && nz == o.nz && d == o.d; }
};

static_assert(sizeof(Plane) == 16, "plane arrays are read as four floats per plane");
