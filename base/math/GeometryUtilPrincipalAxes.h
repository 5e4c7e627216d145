#pragma once

#include "base/math/Vector3.h"

#include <cstdint>

// Principal axes of point sets, one axis at a time: the dominant axis of the points, then
// the points flattened along it for the next. Three rounds give an oriented box.
namespace GeometryUtil
{
// An owned array of count points (x, y, z floats), allocated uninitialised: the owner
// fills getPoints().
class PointArray
{
public:
    explicit PointArray(uint32_t count);
    ~PointArray();
    PointArray(const PointArray&) = delete;
    PointArray& operator=(const PointArray&) = delete;

    float* getPoints() { return m_points; }
    const float* getPoints() const { return m_points; }
    uint32_t getCount() const { return m_count; }

    // Removes from every point its component d = point . axis and reports the smallest and
    // largest d (3.4028235e38 and -3.4028235e38 for no points).
    void flattenAlong(const Vector3& axis, float& minimum, float& maximum);

private:
    float* m_points;
    uint32_t m_count;
};

// The unit eigenvector for the eigenvalue of largest magnitude of the points' second-moment
// matrix about the origin (no mean subtracted), from the closed-form roots of its cubic.
// Sums above 1 are scaled to a largest entry of 1 first; the result is the eigenvalue of
// the scaled matrix. Where no direction can be formed (no points, all directions equal)
// the axis is (0, 0, 0).
float computePrincipalAxes(const PointArray& points, Vector3& axis);

// Unit eigenvector of the symmetric matrix (a00, a01, a02, a11, a12, a22) for the given
// eigenvalue: the longest row of the adjugate of matrix - eigenvalue I, or (0, 0, 0) when
// that is shorter than the float epsilon.
void getSymmetricEigenvector(const float* matrix, Vector3& vector, float eigenvalue);
} // namespace GeometryUtil
