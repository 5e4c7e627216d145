// The smallest enclosing sphere: Gaertner's move-to-front algorithm with pivoting, in
// 32-bit floats, scanning the caller's array directly for pivots.
#include "base/math/BoundingSphere.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <list>

namespace
{
// Holds the current ball in m_C and m_S (squared radius). m_list collects the pivots taken so far,
// and its front part up to m_supportEnd is the support that defines the ball; m_m counts the
// points currently forced onto the boundary.
class Miniball
{
public:
    Miniball(const uint8_t* points, uint32_t count, uint32_t stride) : m_points(points), m_count(count), m_stride(stride) {}

    void run()
    {
        // Each round strictly grows S, so a float sequence cannot go on forever; the cap only
        // guards against pathological rounding.
        for (int round = 0; round < 10000; ++round) {
            const float oldS = m_S;
            Vector3 pivot;
            if (!findPivot(pivot))
                return;
            // Rounding can leave a support point slightly outside. Pushing it again would add
            // nothing, so the round is skipped and the unchanged m_S ends the loop.
            if (!inSupport(pivot) && push(pivot)) {
                mtf(m_supportEnd);
                pop();
                m_list.push_front(pivot);
                // Four points at most define a sphere in space, so a fifth drops off the end of
                // the support.
                if (std::distance(m_list.begin(), m_supportEnd) == 5)
                    --m_supportEnd;
            }
            if (!(m_S > oldS))
                return;
        }
    }

    Vector3 center() const { return m_C; }
    float squaredRadius() const { return m_S; }

private:
    using Node = std::list<Vector3>::iterator;

    Vector3 point(uint32_t i) const
    {
        Vector3 p;
        memcpy(&p, m_points + static_cast<size_t>(i) * m_stride, sizeof(p));
        return p;
    }

    float excess(const Vector3& p) const { return (p - m_C).lengthSquared() - m_S; }

    bool findPivot(Vector3& pivot) const
    {
        float best = 0.0f;
        bool found = false;
        for (uint32_t i = 0; i < m_count; ++i) {
            const Vector3 p = point(i);
            const float e = excess(p);
            if (e > best) {
                best = e;
                pivot = p;
                found = true;
            }
        }
        return found;
    }

    bool inSupport(const Vector3& p)
    {
        for (Node j = m_list.begin(); j != m_supportEnd; ++j)
            if (*j == p)
                return true;
        return false;
    }

    // Extends the ball so that p also lies on its boundary. With (0,0,0) pushed, (2,0,0) gives z =
    // 8, e = 4 and f = 0.5: center (1,0,0), squared radius 1.
    bool push(const Vector3& p)
    {
        const int m = m_m;
        if (m == 0) {
            m_q0 = m_c[0] = p;
            m_s[0] = 0.0f;
        } else {
            m_v[m] = p - m_q0;
            for (int i = 1; i < m; ++i)
                m_a[m][i] = 2.0f * m_v[i].dot(m_v[m]) / m_z[i];
            for (int i = 1; i < m; ++i)
                m_v[m] -= m_v[i] * m_a[m][i];
            m_z[m] = 2.0f * m_v[m].lengthSquared();
            // p lies almost in the span of the points already pushed, and dividing by m_z would
            // blow up. Returning here leaves the ball and m_m untouched.
            if (m_z[m] < 1e-30f * m_S)
                return false;
            const float e = (p - m_c[m - 1]).lengthSquared() - m_s[m - 1];
            m_f[m] = e / m_z[m];
            m_c[m] = m_c[m - 1] + m_v[m] * m_f[m];
            m_s[m] = m_s[m - 1] + e * m_f[m] * 0.5f;
        }
        m_C = m_c[m];
        m_S = m_s[m];
        ++m_m;
        return true;
    }

    // Leaves m_C and m_S alone: the ball found at the deeper level remains the current one.
    void pop() { --m_m; }

    void mtf(Node end)
    {
        m_supportEnd = m_list.begin();
        // Four boundary points fix the sphere, and the per-level arrays have no fifth slot.
        if (m_m == 4 || m_list.begin() == end)
            return;
        for (Node j = m_list.begin(); j != end;) {
            const Node next = std::next(j);
            if (excess(*j) > 0.0f && push(*j)) {
                // Solves again for the points before j, now with j held on the boundary.
                mtf(j);
                pop();
                // The splice carries j to the front; an end marker still on j would go with it.
                if (m_supportEnd == j)
                    ++m_supportEnd;
                m_list.splice(m_list.begin(), m_list, j);
            }
            j = next;
        }
    }

    const uint8_t* m_points;
    uint32_t m_count;
    uint32_t m_stride;

    int m_m = 0;
    Vector3 m_C;
    // Negative, so that even a first point at the origin counts as outside.
    float m_S = -1.0f;
    Vector3 m_q0;
    Vector3 m_v[4];
    float m_a[4][4] = {};
    float m_z[4] = {};
    float m_f[4] = {};
    Vector3 m_c[4];
    float m_s[4] = {};
    std::list<Vector3> m_list;
    // Must be declared after m_list, whose begin() it reads.
    Node m_supportEnd = m_list.begin();
};
} // namespace

BoundingSphere* BoundingVolume::createMinimalSphere(const void* points, uint32_t count, uint32_t stride)
{
    if (count == 0 || points == nullptr)
        return new BoundingSphere();
    Miniball ball(static_cast<const uint8_t*>(points), count, stride == 0 ? 12 : stride);
    ball.run();
    const float s = ball.squaredRadius();
    return new BoundingSphere(ball.center(), s > 0.0f ? std::sqrt(s) : 0.0f);
}
