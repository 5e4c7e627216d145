/*
 * Finds the strongest direction of a point set by solving the cubic of its 3x3 second-moment
 * matrix in closed form, then turning the chosen root into a vector. Simple roots go through the
 * adjugate in getSymmetricEigenvector; a dominant double root gets a perpendicular built in place.
 * Flattening the points along the result changes them for good, so the next solve sees just the
 * directions that are left.
 */
#include "base/math/GeometryUtilPrincipalAxes.h"

#include "base/log/LogManager.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float Epsilon = 1.1920929e-7f;
constexpr float Third = 0.33333334f;

// v / |v|, or (0, 0, 0) when |v| is below the float epsilon.
Vector3 unitOrZero(const Vector3& v)
{
    const float length = v.length();
    return length < Epsilon ? Vector3(0.0f, 0.0f, 0.0f) : v / length;
}
} // namespace

namespace GeometryUtil
{
// The count is widened before the multiplication, so 3 * count does not wrap at 32 bits where
// size_t is wider.
PointArray::PointArray(uint32_t count) : m_points(new float[3 * static_cast<size_t>(count)]), m_count(count) {}

PointArray::~PointArray() { delete[] m_points; }

// Expects a unit axis; a zero axis leaves the points as they are and reports 0 and 0. Point (3, 4,
// 5) along (0, 0, 1) has d = 5 and becomes (3, 4, 0).
void PointArray::flattenAlong(const Vector3& axis, float& minimum, float& maximum)
{
    float low = std::numeric_limits<float>::max(), high = -std::numeric_limits<float>::max();
    for (uint32_t i = 0; i < m_count; ++i) {
        float* p = m_points + 3 * static_cast<size_t>(i);
        const float d = p[0] * axis.x + p[1] * axis.y + p[2] * axis.z;
        p[0] -= axis.x * d;
        p[1] -= axis.y * d;
        p[2] -= axis.z * d;
        // Both limits are tested for each point, because the first point has to set both.
        if (d < low)
            low = d;
        if (d > high)
            high = d;
    }
    minimum = low;
    maximum = high;
}

void getSymmetricEigenvector(const float* matrix, Vector3& vector, float eigenvalue)
{
    if (matrix == nullptr) {
        LogManager::getInstance().printError("Error: getSymmetricEigenvector got no matrix.\n");
        vector.set(0.0f, 0.0f, 0.0f);
        return;
    }
    const float a01 = matrix[1], a02 = matrix[2], a12 = matrix[4];
    const float b00 = matrix[0] - eigenvalue, b11 = matrix[3] - eigenvalue, b22 = matrix[5] - eigenvalue;
    // For a simple eigenvalue the adjugate's rows are all multiples of the eigenvector; for a
    // repeated one they are all zero. Taking the row with the largest cofactor avoids normalising
    // rounding noise. diag(3, 2, 1) with eigenvalue 3 leaves C00 = 2 alone, hence (1, 0, 0).
    const float cofactors[6] = {b11 * b22 - a12 * a12, a02 * a12 - a01 * b22, a01 * a12 - a02 * b11,
                                b00 * b22 - a02 * a02, a01 * a02 - b00 * a12, b00 * b11 - a01 * a01};
    int largest = 0;
    for (int i = 1; i < 6; ++i)
        if (std::fabs(cofactors[i]) > std::fabs(cofactors[largest]))
            largest = i;
    // The adjugate row that holds the largest cofactor (C00 C01 C02 / C01 C11 C12 / C02 C12 C22).
    Vector3 row;
    if (largest == 0)
        row.set(cofactors[0], cofactors[1], cofactors[2]);
    else if (largest == 1 || largest == 3)
        row.set(cofactors[1], cofactors[3], cofactors[4]);
    else
        row.set(cofactors[2], cofactors[4], cofactors[5]);
    vector = unitOrZero(row);
}

float computePrincipalAxes(const PointArray& points, Vector3& axis)
{
    float m[6] = {0, 0, 0, 0, 0, 0}; // Sxx Sxy Sxz Syy Syz Szz
    const float* p = points.getPoints();
    for (uint32_t i = 0; i < points.getCount(); ++i, p += 3) {
        m[0] += p[0] * p[0];
        m[1] += p[0] * p[1];
        m[2] += p[0] * p[2];
        m[3] += p[1] * p[1];
        m[4] += p[1] * p[2];
        m[5] += p[2] * p[2];
    }
    float largest = 0.0f;
    for (float entry : m)
        largest = std::fmax(largest, std::fabs(entry));
    // Scaling leaves the eigenvectors alone and keeps the cubic's products small.
    if (largest > 1.0f)
        for (float& entry : m)
            entry /= largest;
    const float xx = m[0], xy = m[1], xz = m[2], yy = m[3], yz = m[4], zz = m[5];

    // lambda^3 - c2 lambda^2 + c1 lambda - c0, depressed by lambda = t + mean.
    const float c2 = xx + yy + zz;
    const float c1 = xx * yy + xx * zz + yy * zz - xy * xy - xz * xz - yz * yz;
    const float c0 = xx * yy * zz + 2.0f * xy * xz * yz - xx * yz * yz - yy * xz * xz - zz * xy * xy;
    const float mean = c2 * Third;
    const float pCoef = c1 - c2 * mean;
    const float q = c2 * (c1 * Third) + c2 * c2 * c2 * -0.074074075f - c0;
    const float h = q * q * 0.25f;
    const float d = pCoef * pCoef * pCoef * 0.037037037f + h;
    const float tolerance = q * q * Epsilon;

    // A symmetric matrix has real roots, so d is positive through rounding alone; the x axis and
    // its own moment stand in.
    if (d > tolerance) {
        axis.set(1.0f, 0.0f, 0.0f);
        return xx;
    }
    if (d < -tolerance) {
        // Three distinct roots.
        const float theta = std::atan2(std::sqrt(-d), -0.5f * q);
        const float rho = std::pow(std::sqrt(h - d), Third);
        const float phi = theta / 3.0f;
        const float c = std::cos(phi), s = std::sin(phi);
        const float roots[3] = {mean + 2.0f * rho * c, mean - rho * (c + 1.7320508f * s),
                                mean - rho * (c - 1.7320508f * s)};
        float lambda = roots[0];
        if (std::fabs(roots[1]) > std::fabs(lambda))
            lambda = roots[1];
        if (std::fabs(roots[2]) > std::fabs(lambda))
            lambda = roots[2];
        getSymmetricEigenvector(m, axis, lambda);
        return lambda;
    }

    // A double root rd beside a simple root rs.
    const float k = std::pow(std::fabs(q) * 0.5f, Third);
    const float simple = q < 0.0f ? mean + 2.0f * k : mean - 2.0f * k;
    const float twice = q < 0.0f ? mean - k : mean + k;
    // Equal roots land here too, as with no points: the adjugate is then zero and so is the axis.
    if (!(std::fabs(twice) > std::fabs(simple))) {
        getSymmetricEigenvector(m, axis, simple);
        return simple;
    }
    // Every vector perpendicular to the strongest row of M - rd I is an eigenvector.
    const float e[6] = {xx - twice, xy, xz, yy - twice, yz, zz - twice};
    int strongest = 0;
    for (int i = 1; i < 6; ++i)
        if (std::fabs(e[i]) > std::fabs(e[strongest]))
            strongest = i;
    // Swapping two entries of the row and negating one gives a zero dot product, and including the
    // strongest entry keeps the vector from vanishing. With M = diag(1, 1, 0) and rd = 1, e[5] =
    // -1 gives (0, 1, 0).
    Vector3 perpendicular;
    if (strongest <= 1)
        perpendicular.set(-e[1], e[0], 0.0f);
    else if (strongest == 2)
        perpendicular.set(e[2], 0.0f, -e[0]);
    else if (strongest <= 4)
        perpendicular.set(0.0f, -e[4], e[3]);
    else
        perpendicular.set(0.0f, -e[5], e[4]);
    axis = unitOrZero(perpendicular);
    return twice;
}
} // namespace GeometryUtil
