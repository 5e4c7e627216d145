/*
 * Tests pairs of shapes for overlap and measures the distance from a point to a triangle. The
 * three yes/no tests look for a reason to answer false and return at the first one found. The
 * distance function minimises a quadratic over the triangle's parameters: the signs of a slope at
 * the corners pick one of six cases, and the Param helpers do the remaining one-dimensional work.
 */
#include "base/math/GeometryUtilOverlap.h"

#include "base/log/LogManager.h"

#include <cmath>

namespace
{
// Triangle parameters (s, t): the point a + s e0 + t e1.
struct Param
{
    float s, t;
};

// Minimises along the edge s = 0, where half the squared distance has the slope a11 t + b1. Its
// sign at t = 0 and t = 1 tells whether an end wins; past both tests a11 > -b1 > 0, so the divisor
// is positive.
Param minEdge02(float a11, float b1)
{
    if (b1 >= 0.0f)
        return {0.0f, 0.0f};
    if (a11 + b1 <= 0.0f)
        return {0.0f, 1.0f};
    return {0.0f, -b1 / a11};
}

// Minimises along the edge s + t = 1, walked from (1, 0) to (0, 1). h0 and h1 are the slopes at
// those ends; with h0 < 0 < h1 the linear slope vanishes at h0 / (h0 - h1).
Param minEdge12(float a01, float a11, float b1, float f10, float f01)
{
    float t;
    const float h0 = a01 + b1 - f10;
    if (h0 >= 0.0f) {
        t = 0.0f;
    } else {
        const float h1 = a11 + b1 - f01;
        t = h1 <= 0.0f ? 1.0f : h0 / (h0 - h1);
    }
    return {1.0f - t, t};
}

// Expects slopes h0 < 0 < h1 at p0 and p1 and returns the point between them where the slope is
// zero: -1 and 3 give z = 0.25.
Param minInterior(const Param& p0, float h0, const Param& p1, float h1)
{
    const float z = h0 / (h0 - h1);
    return {(1.0f - z) * p0.s + z * p1.s, (1.0f - z) * p0.t + z * p1.t};
}
} // namespace

namespace GeometryUtil
{
bool intersectSegments2D(float& x, float& y, float p1x, float p1y, float p2x, float p2y, float q1x, float q1y,
                         float q2x, float q2y)
{
    const auto same = [](float ax, float ay, float bx, float by) { return ax == bx && ay == by; };
    if (same(p1x, p1y, p2x, p2y) || same(q1x, q1y, q2x, q2y) || same(p1x, p1y, q1x, q1y) ||
        same(p2x, p2y, q1x, q1y) || same(p1x, p1y, q2x, q2y) || same(p2x, p2y, q2x, q2y))
        return false;

    const float dx = p2x - p1x, dy = p2y - p1y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Distinct endpoints can still be too close for a direction (or be NaN).
    if (!(length > 0.0f))
        return false;
    const float ux = dx / length, uy = dy / length;

    // Signed distances of Q's ends from P's line, positive on the left. The side test also keeps
    // s2 - s1 from being zero. P (0,0)-(4,0) and Q (1,-1)-(3,1) give s1 = -1, s2 = 1, along1 = 1,
    // along2 = 3, so t = 3 - 2 / 2 = 2.
    const float s1 = (q1y - p1y) * ux - (q1x - p1x) * uy;
    const float s2 = (q2y - p1y) * ux - (q2x - p1x) * uy;
    if ((s1 < 0.0f && s2 < 0.0f) || (s1 >= 0.0f && s2 >= 0.0f))
        return false;

    const float along1 = (q1x - p1x) * ux + (q1y - p1y) * uy;
    const float along2 = (q2x - p1x) * ux + (q2y - p1y) * uy;
    const float t = along2 + s2 * (along1 - along2) / (s2 - s1);
    // Written so that a NaN parameter is rejected as well.
    if (!(t >= 0.0f && t <= length))
        return false;
    x = p1x + t * ux;
    y = p1y + t * uy;
    return true;
}

bool sphereIntersectsBox(const Vector3& center, const Vector3& boxMin, const Vector3& boxMax, float radius)
{
    const float c[3] = {center.x, center.y, center.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    // Squared distance from the center to the nearest point of the box. Box 0..1 on each axis,
    // center (4, 5, 0.5), radius 5: 9 + 16 + 0 = 25, which just touches.
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = c[i] - lo[i];
        if (d < 0.0f) {
            if (d < -radius)
                return false;
            sum += d * d;
            continue;
        }
        const float e = c[i] - hi[i];
        if (e > 0.0f) {
            if (e > radius)
                return false;
            sum += e * e;
        }
    }
    return sum <= radius * radius;
}

bool orientedBoxesIntersect(const float* rotation, const Vector3& rotatedCenter, const Vector3& rotatedHalfExtents,
                            const Vector3& alignedCenter, const Vector3& alignedHalfExtents)
{
    if (rotation == nullptr) {
        LogManager::getInstance().printError("Error: orientedBoxesIntersect needs a rotation.\n");
        return false;
    }
    const auto r = [rotation](int i, int j) { return rotation[3 * i + j]; };
    const float a[3] = {alignedHalfExtents.x, alignedHalfExtents.y, alignedHalfExtents.z};
    const float b[3] = {rotatedHalfExtents.x, rotatedHalfExtents.y, rotatedHalfExtents.z};
    const Vector3 offset = rotatedCenter - alignedCenter;
    const float t[3] = {offset.x, offset.y, offset.z};

    // The epsilon keeps nearly parallel edge pairs from producing a false separation.
    float absR[3][3];
    // Set when an axis of one box nearly matches one of the other. Their cross product is then
    // almost zero and useless as a separating axis, and the six face axes decide alone.
    bool parallelPair = false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            absR[i][j] = std::fabs(r(i, j)) + 1e-6f;
            parallelPair = parallelPair || absR[i][j] > 0.9999f;
        }

    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) > a[i] + b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2])
            return false;

    for (int j = 0; j < 3; ++j) {
        const float projected = t[0] * r(0, j) + t[1] * r(1, j) + t[2] * r(2, j);
        if (std::fabs(projected) > b[j] + a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j])
            return false;
    }

    if (parallelPair)
        return true;

    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // The tested axis is unit vector i cross rotated axis j, left unnormalised since
            // distance and reach scale alike. Sides i and j are perpendicular to it, so they add
            // nothing to reach.
            const float distance = std::fabs(t[i2] * r(i1, j) - t[i1] * r(i2, j));
            const float reach = a[i1] * absR[i2][j] + a[i2] * absR[i1][j] + b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
            if (distance > reach)
                return false;
        }
    }
    return true;
}

float getSquaredDistancePointTriangle(const Vector3& point, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 diff = point - a;
    const Vector3 e0 = b - a;
    const Vector3 e1 = c - a;
    const float a00 = e0.dot(e0), a01 = e0.dot(e1), a11 = e1.dot(e1);
    const float b0 = -diff.dot(e0), b1 = -diff.dot(e1);
    // Slopes in s of half the squared distance at (0, 0), (1, 0) and (0, 1). Where the signs
    // differ, the line of zero slope crosses the triangle from p0 to p1 and is searched for the
    // minimum.
    const float f00 = b0, f10 = b0 + a00, f01 = b0 + a01;

    // The six cases of the minimiser's position; the first test is on f00 >= 0, so NaN
    // takes the f00 < 0 branches.
    Param p;
    if (f00 >= 0.0f && f01 >= 0.0f) {
        p = minEdge02(a11, b1);
    } else if (f00 >= 0.0f || (!(f01 <= 0.0f) && f10 <= 0.0f)) {
        // f00 >= 0 > f01, or f00 < 0 < f01 with f10 <= 0: the same segment.
        const Param p0{0.0f, f00 / (f00 - f01)};
        const float s1 = f01 / (f01 - f10);
        const Param p1{s1, 1.0f - s1};
        const float dt = p1.t - p0.t;
        // The slope in s is zero on this line, so the slope towards p1 is dt times the slope in t.
        const float h0 = dt * (a11 * p0.t + b1);
        if (h0 >= 0.0f) {
            p = minEdge02(a11, b1);
        } else {
            const float h1 = dt * (a01 * p1.s + a11 * p1.t + b1);
            p = h1 <= 0.0f ? minEdge12(a01, a11, b1, f10, f01) : minInterior(p0, h0, p1, h1);
        }
    } else if (f01 <= 0.0f && f10 <= 0.0f) {
        p = minEdge12(a01, a11, b1, f10, f01);
    } else if (f01 <= 0.0f) {
        // Triangle (0,0,0), (1,0,0), (0,1,0) and point (0.25, 0.25, 2): f00 = f01 = -0.25, f10 =
        // 0.75, p0 = (0.25, 0), p1 = (0.25, 0.75), h0 = -0.1875, h1 = 0.375, z = 1/3, p = (0.25,
        // 0.25), squared distance 4.
        const Param p0{f00 / (f00 - f10), 0.0f};
        const float s1 = f01 / (f01 - f10);
        const Param p1{s1, 1.0f - s1};
        const float h0 = p1.t * (a01 * p0.s + b1);
        if (h0 >= 0.0f) {
            p = p0;
        } else {
            const float h1 = p1.t * (a01 * p1.s + a11 * p1.t + b1);
            p = h1 <= 0.0f ? minEdge12(a01, a11, b1, f10, f01) : minInterior(p0, h0, p1, h1);
        }
    } else {
        const Param p0{f00 / (f00 - f10), 0.0f};
        const Param p1{0.0f, f00 / (f00 - f01)};
        const float h0 = p1.t * (a01 * p0.s + b1);
        if (h0 >= 0.0f) {
            p = p0;
        } else {
            const float h1 = p1.t * (a11 * p1.t + b1);
            p = h1 <= 0.0f ? minEdge02(a11, b1) : minInterior(p0, h0, p1, h1);
        }
    }

    const Vector3 closest = a + e0 * p.s + e1 * p.t;
    return (point - closest).lengthSquared();
}
} // namespace GeometryUtil
