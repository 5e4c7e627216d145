/*
 * Evaluates a polyline by arc length. update() builds a table of cumulative chord lengths and
 * fills the pad CV, so it has to run after the CVs change and before the queries. getPosition()
 * turns t into a distance, finds its segment in the table and blends along it with interpolate();
 * getClosestParameter() goes the other way, from a point to a fraction of the total length.
 */
#include "base/math/LinearSpline.h"

LinearSpline::LinearSpline(bool closed) : Spline(Linear, closed, 0, 1) {}

void LinearSpline::update()
{
    const uint32_t n = m_numCVs;
    // Open CVs (0,0,0), (3,0,0), (3,4,0) give 0, 3, 7 and a last entry of 7; closed, the return
    // chord of 5 makes that entry 12.
    m_lengths.assign(static_cast<size_t>(n) + 1, 0.0f);
    if (n == 0) {
        m_length = 0.0f;
        return;
    }
    for (uint32_t i = 1; i < n; ++i)
        m_lengths[i] = m_lengths[i - 1] + (m_cvs[i - 1] - m_cvs[i]).length();
    m_cvs[n] = m_cvs[0];
    m_length = m_lengths[n - 1];
    if (m_closed == 1)
        m_length += (m_cvs[0] - m_cvs[n - 1]).length();
    m_lengths[n] = m_length;
}

// end must be at least 1. The tangent is the whole chord, not a unit vector.
void LinearSpline::interpolate(uint32_t end, float f, Vector3& position, Vector3& tangent) const
{
    const Vector3& from = m_cvs[end - 1];
    tangent = m_cvs[end] - from;
    position = from + tangent * f;
}

void LinearSpline::getPosition(float t, Vector3& position, Vector3& tangent) const
{
    if (m_numCVs == 0) {
        position = tangent = Vector3();
        return;
    }
    const float a = wrapOrClamp(t) * m_length;
    const int32_t found = searchTable(m_lengths.data(), static_cast<int32_t>(m_numCVs), a);
    const uint32_t end = static_cast<uint32_t>(found) + 1;
    // Coincident CVs give a span of zero; f = 0 then avoids the division.
    const float span = m_lengths[end] - m_lengths[end - 1];
    interpolate(end, span > 0.0f ? (a - m_lengths[end - 1]) / span : 0.0f, position, tangent);
}

void LinearSpline::getSegmentPosition(uint32_t segment, Vector3& position, Vector3& tangent, float localT) const
{
    interpolate(segment + 1, localT, position, tangent);
}

float LinearSpline::getClosestParameter(const Vector3& point) const
{
    if (m_numCVs < 2 || !(m_length > 0.0f))
        return 0.0f;
    float best = 3.4028235e38f;
    float bestParameter = 0.0f;
    const auto consider = [&](float distanceSquared, float parameter) {
        if (distanceSquared < best) {
            best = distanceSquared;
            bestParameter = parameter;
        }
    };
    for (uint32_t i = 0; i + 1 < m_numCVs; ++i) {
        const Vector3& a = m_cvs[i];
        const Vector3& b = m_cvs[i + 1];
        // Equal entries mean a chord of no length, or one too short to change the running sum. The
        // projection below would risk dividing by zero, so the start CV stands for the segment.
        if (m_lengths[i] == m_lengths[i + 1]) {
            consider((a - point).lengthSquared(), m_lengths[i + 1]);
            continue;
        }
        const Vector3 ab = b - a;
        const float r = ab.dot(point - a) / ab.lengthSquared();
        if (r < 0.0f)
            consider((point - a).lengthSquared(), m_lengths[i]);
        else if (r > 1.0f)
            consider((point - b).lengthSquared(), m_lengths[i + 1]);
        else
            consider((a + ab * r - point).lengthSquared(), m_lengths[i] + r * (m_lengths[i + 1] - m_lengths[i]));
    }
    return bestParameter / m_length;
}

Spline* LinearSpline::clone() const
{
    // The caller owns the returned object.
    auto* copy = new LinearSpline(m_closed == 1);
    std::vector<Vector3> cvs;
    copyUserCVs(cvs);
    copy->setCVs(static_cast<uint32_t>(cvs.size()), cvs.data());
    return copy;
}
