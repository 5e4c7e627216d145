/*
 * Builds and rescales planes and meets them with lines; intersectLine relies on
 * intersectRayDistance for the parallel test and the line parameter.
 */
#include "base/math/Plane.h"

#include <cmath>

void Plane::setFromPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    Vector3 n = (p1 - p0).cross(p2 - p0);
    n.normalizeIfNotTiny();
    setFromPointAndNormal(p0, n);
}

void Plane::normalize()
{
    const float squared = nx * nx + ny * ny + nz * nz;
    if (squared > 1e-6f) {
        // d is scaled along with the normal, so the plane itself stays where it was.
        const float k = 1.0f / std::sqrt(squared);
        set(nx * k, ny * k, nz * k, d * k);
    }
}

bool Plane::intersectRayDistance(const Vector3& origin, const Vector3& direction, float& t) const
{
    const float denominator = getNormal().dot(direction);
    // Written so that a NaN direction also counts as parallel.
    if (!(std::fabs(denominator) >= 1e-4f))
        return false;
    // Solves n.(origin + t * direction) + d = 0. For the default plane, origin (0, 5, 0) and
    // direction (0, -1, 0) give t = -5 / -1 = 5.
    t = -(d + getNormal().dot(origin)) / denominator;
    return true;
}

bool Plane::intersectLine(const Vector3& point, const Vector3& direction, Vector3& result) const
{
    float t;
    if (!intersectRayDistance(point, direction, t))
        return false;
    result = point + direction * t;
    return true;
}
