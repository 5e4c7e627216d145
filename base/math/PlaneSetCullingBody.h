#pragma once

#include "base/math/CullingBody.h"
#include "base/math/Plane.h"

#include <cmath>
#include <cstdint>

// A convex body bounded by up to MaxPlanes planes, normals pointing inside (a shadow
// caster volume, a portal). With no planes it accepts everything. Touching a plane from
// outside counts as outside, as for a Frustum.
class PlaneSetCullingBody final : public CullingBody
{
public:
    static constexpr uint32_t MaxPlanes = 32;

    PlaneSetCullingBody() = default;

    // Copies the planes. False, with a log line and the body unchanged, for more than
    // MaxPlanes planes or a null array.
    bool setPlanes(const Plane* planes, uint32_t count);
    // False, with a log line, when the body is full.
    bool addPlane(const Plane& plane);
    void clear() { m_numPlanes = 0; }

    const Plane* getPlanes() const { return m_planes; }
    uint32_t getNumPlanes() const { return m_numPlanes; }

    bool containsPoint(const Vector3& p) const override
    {
        for (uint32_t i = 0; i < m_numPlanes; ++i)
            if (m_planes[i].getDistance(p) <= 0.0f)
                return false;
        return true;
    }

    bool intersectsSphere(const Vector3& center, float radius) const override
    {
        for (uint32_t i = 0; i < m_numPlanes; ++i)
            if (m_planes[i].getDistance(center) <= -radius)
                return false;
        return true;
    }

    bool intersectsBox(const Vector3& center, const Vector3& halfExtents) const override
    {
        for (uint32_t i = 0; i < m_numPlanes; ++i) {
            const Plane& p = m_planes[i];
            const float reach =
                std::fabs(p.nx) * halfExtents.x + std::fabs(p.ny) * halfExtents.y + std::fabs(p.nz) * halfExtents.z;
            if (p.getDistance(center) + reach <= 0.0f)
                return false;
        }
        return true;
    }

    unsigned getType() const override { return PlaneSetType; }

private:
    Plane m_planes[MaxPlanes];
    uint32_t m_numPlanes = 0;
};
