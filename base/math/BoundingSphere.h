#pragma once

#include "base/math/BoundingVolume.h"

// A sphere; radius 0 counts as empty whatever its center, so the default sphere merges
// into anything without adding a point.
class BoundingSphere : public BoundingVolume
{
public:
    BoundingSphere() : BoundingVolume(SphereType) {}
    BoundingSphere(const Vector3& center, float radius) : BoundingVolume(SphereType) { setCenterAndRadius(center, radius); }

    void set(const BoundingVolume& other) override;
    void reset() override { setCenterAndRadius(Vector3(), 0.0f); }
    void merge(const BoundingVolume& other, const Matrix44* matrix = nullptr) override;
    bool intersectsCullingBody(const CullingBody& body) const override;
    bool intersects(const BoundingVolume& other) const override;
    bool intersectsRay(const Vector3& origin, const Vector3& direction) const override;
    // t is the first crossing of the infinite line (negative behind the origin); +inf on a miss.
    bool intersectsRay(const Vector3& origin, const Vector3& direction, float& t) const override;
    bool containsPoint(const Vector3& point) const override;
    void transform(const Matrix44& matrix) override;
    BoundingVolume* clone() const override { return new BoundingSphere(m_center, m_radius); }

    void setCenterAndRadius(const Vector3& center, float radius)
    {
        m_center = center;
        m_radius = radius;
    }
    void addSphere(const Vector3& center, float radius);
    // The sphere's square footprint against [x, x + width] x [z, z + depth]; touching counts.
    bool intersectsRectXZ(float x, float z, float width, float depth) const;
};
