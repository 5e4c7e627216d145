/*
 * Evaluates a uniform cubic B-spline by arc length. update() fills the padding around the control
 * points, which occupy slots 1 to n of m_cvs, then measures every segment into m_lengths and
 * m_subLengths. getPosition reads those tables to turn t into a segment and local parameter for
 * getSegmentPosition, and both searches work through getPosition. The tables must therefore be
 * rebuilt by update() after the control points change.
 */
#include "base/math/CubicSpline.h"

#include <cmath>

namespace
{
constexpr float Sixth = 0.16666667f;
constexpr float TwoThirds = 0.6666667f;

// Keeps scripts that pass odd arguments from spinning: each search stops after this many steps.
constexpr int MaxDistanceSteps = 1000;
} // namespace

CubicSpline::CubicSpline(bool closed) : Spline(Cubic, closed, 1, 2) {}

// The four weights sum to 1; at u = 0 they are 1/6, 2/3, 1/6 and 0, so entries 0, 6, 12 give 0 + 4
// + 2 = 6. The tangent is the derivative by u and is not normalised.
void CubicSpline::getSegmentPosition(uint32_t segment, Vector3& position, Vector3& tangent, float u) const
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float v = 1.0f - u;
    const float b0 = v * v * v * Sixth;
    const float b1 = TwoThirds - u2 + u3 * 0.5f;
    const float b2 = Sixth + u * 0.5f + u2 * 0.5f - u3 * 0.5f;
    const float b3 = u3 * Sixth;
    const float d0 = -0.5f + u - u2 * 0.5f;
    const float d1 = -2.0f * u + 1.5f * u2;
    const float d2 = 0.5f + u - 1.5f * u2;
    const float d3 = 0.5f * u2;
    const Vector3& e0 = entry(segment);
    const Vector3& e1 = entry(segment + 1);
    const Vector3& e2 = entry(segment + 2);
    const Vector3& e3 = entry(segment + 3);
    position = e0 * b0 + e1 * b1 + e2 * b2 + e3 * b3;
    tangent = e0 * d0 + e1 * d1 + e2 * d2 + e3 * d3;
}

// Writes slots 0, n + 1 and n + 2, so m_cvs must already hold n + 3 entries.
void CubicSpline::update()
{
    const uint32_t n = m_numCVs;
    if (n == 0) {
        m_lengths.clear();
        m_subLengths.clear();
        m_length = 0.0f;
        return;
    }
    std::vector<Vector3>& e = m_cvs;
    if (n <= 1) {
        e[0] = e[n + 1] = e[n + 2] = Vector3();
    } else if (m_closed == 1) {
        e[0] = e[n];
        e[n + 1] = e[1];
        e[n + 2] = e[2];
    } else {
        // Mirroring the neighbour makes the curve pass through the end point: (2a - b) / 6 + 4a /
        // 6 + b / 6 = a.
        e[0] = e[1] * 2.0f - e[2];
        e[n + 1] = e[n] * 2.0f - e[n - 1];
        e[n + 2] = Vector3();
    }

    m_subLengths.assign(static_cast<size_t>(n) * (SubSteps + 1), 0.0f);
    std::vector<float> segmentLength(n);
    for (uint32_t i = 0; i < n; ++i) {
        float* sub = &m_subLengths[static_cast<size_t>(i) * (SubSteps + 1)];
        Vector3 previous, point, tangent;
        getSegmentPosition(i, previous, tangent, 0.0f);
        for (uint32_t k = 1; k <= SubSteps; ++k) {
            // 0.03125 is 1 / SubSteps; the two must change together.
            getSegmentPosition(i, point, tangent, static_cast<float>(k) * 0.03125f);
            sub[k] = sub[k - 1] + (point - previous).length();
            previous = point;
        }
        segmentLength[i] = sub[SubSteps];
    }

    m_lengths.assign(n, 0.0f);
    // Distance at which each segment starts: lengths 2, 3, 4 give 0, 2, 5.
    for (uint32_t i = 1; i < n; ++i)
        m_lengths[i] = m_lengths[i - 1] + segmentLength[i - 1];

    if (m_closed == 1) {
        m_length = m_lengths[n - 1] + segmentLength[n - 1];
    } else if (m_closed == 0) {
        // An open curve ends where its last segment starts, so that segment adds no length: 2, 3,
        // 4 make 5 here but 9 when closed. Its table is zeroed to match.
        m_length = m_lengths[n - 1];
        float* last = &m_subLengths[static_cast<size_t>(n - 1) * (SubSteps + 1)];
        for (uint32_t k = 0; k <= SubSteps; ++k)
            last[k] = 0.0f;
    }
}

void CubicSpline::getPosition(float t, Vector3& position, Vector3& tangent) const
{
    if (m_numCVs == 0) {
        position = tangent = Vector3();
        return;
    }
    float a = wrapOrClamp(t) * m_length;
    const int32_t segment = searchTable(m_lengths.data(), static_cast<int32_t>(m_numCVs), a);
    const uint32_t s = static_cast<uint32_t>(segment);
    a -= m_lengths[s];
    // Covers a segment's exact start, including the end of an open curve at t = 1.
    if (!(a > 0.0f)) {
        getSegmentPosition(s, position, tangent, 0.0f);
        return;
    }
    const float* sub = subTable(s);
    // Searching SubSteps entries instead of all SubSteps + 1 leaves room for reading sub[k + 1].
    const int32_t k = searchTable(sub, static_cast<int32_t>(SubSteps), a);
    const float step = sub[k + 1] - sub[k];
    // Interpolates between two table entries: halfway past entry 8 gives 8.5 / 32. Coinciding
    // samples have a step of 0, which must not divide.
    const float local = step > 0.0f ? (static_cast<float>(k) + (a - sub[k]) / step) / static_cast<float>(SubSteps)
                                    : static_cast<float>(k) / static_cast<float>(SubSteps);
    getSegmentPosition(s, position, tangent, local);
}

// Only the distances at the two ends steer the halving, so with several near approaches in the
// range it may settle on a lesser one.
float CubicSpline::findClosestParameter(const Vector3& point, Vector3& position, float t0, float range,
                                        float tolerance) const
{
    Vector3 pos, tangent;
    float lo = t0 - range * 0.5f;
    float hi = t0 + range * 0.5f;
    const float step = tolerance / m_length;
    getPosition(lo, pos, tangent);
    float dLo = (pos - point).lengthSquared();
    getPosition(hi, pos, tangent);
    float dHi = (pos - point).lengthSquared();

    float mid = t0;
    for (;;) {
        mid = (lo + hi) * 0.5f;
        getPosition(mid, pos, tangent);
        const float d = (pos - point).lengthSquared();
        if (d <= tolerance * tolerance)
            break;
        if (dLo > dHi) {
            lo = mid;
            dLo = d;
        } else {
            hi = mid;
            dHi = d;
        }
        // Written negated so that a NaN step, from zero tolerance on a zero-length curve, also
        // stops the loop.
        if (!(lo + step <= hi))
            break;
        // Once halving no longer moves (a tolerance of 0) there is nothing left to gain.
        const float next = (lo + hi) * 0.5f;
        if (next == lo || next == hi)
            break;
    }
    position = pos;
    return mid;
}

// The first guess treats the chord as arc length, then each step adds the shortfall. On a curve of
// length 10, distance 2 starts at f = 0.2; a chord of 1.8 moves it to 0.22. If f reaches 1 or the
// steps run out, the start point and t0 come back.
float CubicSpline::getParameterAtDistance(float t0, bool forward, Vector3& position, float distance,
                                          float tolerance) const
{
    Vector3 start, pos, tangent;
    getPosition(t0, start, tangent);
    const float k = 1.0f / m_length;
    float f = distance * k;
    for (int step = 0; f < 1.0f && step < MaxDistanceSteps; ++step) {
        const float t = forward ? t0 + f : t0 - f;
        getPosition(t, pos, tangent);
        const float diff = distance - (start - pos).length();
        if (diff <= tolerance) {
            position = pos;
            return t;
        }
        f += diff * k;
    }
    position = start;
    return t0;
}

// The caller owns the copy.
Spline* CubicSpline::clone() const
{
    auto* copy = new CubicSpline(m_closed == 1);
    std::vector<Vector3> cvs;
    copyUserCVs(cvs);
    copy->setCVs(static_cast<uint32_t>(cvs.size()), cvs.data());
    return copy;
}
