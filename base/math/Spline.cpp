/*
 * Stores control points between padding entries and offers the parameter and table lookups for
 * evaluating the curve. Both setters end in update(), so data derived from the points follows each
 * change.
 */
#include "base/math/Spline.h"

#include "base/math/Matrix44.h"

#include <cmath>

Spline::Spline(Type type, bool closed, uint32_t padBefore, uint32_t padAfter)
    : m_closed(closed ? 1 : 0), m_padBefore(padBefore), m_padAfter(padAfter), m_type(type)
{
}

void Spline::setCVs(uint32_t count, const Vector3* cvs)
{
    // With an unchanged count the array is reused and the padding entries keep their values until
    // update() runs.
    if (count != m_numCVs || m_cvs.empty()) {
        m_cvs.assign(static_cast<size_t>(count) + m_padBefore + m_padAfter, Vector3());
        m_numCVs = count;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_cvs[m_padBefore + i] = cvs[i];
    update();
}

void Spline::setCVsTransformed(uint32_t count, const Vector3* cvs, const Matrix44& matrix)
{
    std::vector<Vector3> transformed(count);
    for (uint32_t i = 0; i < count; ++i)
        transformed[i] = matrix.transformPoint(cvs[i]);
    setCVs(count, transformed.data());
}

void Spline::copyUserCVs(std::vector<Vector3>& out) const
{
    out.assign(m_cvs.begin() + m_padBefore, m_cvs.begin() + m_padBefore + m_numCVs);
}

float Spline::wrapOrClamp(float t) const
{
    // Closed curves wrap: 1.25 becomes 0.25, -0.25 becomes 0.75, and 1 becomes 0.
    if (m_closed == 1)
        return t - std::floor(t);
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Binary search in an ascending table for the last entry not above a, or 0 if a precedes them all.
// In {0, 0.5, 1}, 0.7 gives 1.
int32_t Spline::searchTable(const float* table, int32_t count, float a)
{
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        if (a < table[mid]) {
            hi = mid - 1;
        } else if (a > table[mid]) {
            lo = mid + 1;
        } else {
            return mid;
        }
    }
    return lo - 1 > 0 ? lo - 1 : 0;
}
