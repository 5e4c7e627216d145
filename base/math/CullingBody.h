#pragma once

#include "base/math/Vector3.h"

// A volume that the culling code tests points, spheres and boxes against. getType tells
// the culling grid which fast path it may take: FrustumType bodies are Frustums,
// PlaneSetType bodies are PlaneSetCullingBodys.
class CullingBody
{
public:
    enum : unsigned
    {
        FrustumType = 0,
        PlaneSetType = 1
    };

    virtual ~CullingBody() = default;

    virtual bool containsPoint(const Vector3& point) const = 0;
    virtual bool intersectsSphere(const Vector3& center, float radius) const = 0;
    // An axis-aligned box given by its center and half extents.
    virtual bool intersectsBox(const Vector3& center, const Vector3& halfExtents) const = 0;
    virtual unsigned getType() const = 0;
};
