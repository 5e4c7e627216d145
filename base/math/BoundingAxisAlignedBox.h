#pragma once

#include "base/math/BoundingVolume.h"

// An axis-aligned box; its center is kept at the middle of min and max and its radius at 0.
// The empty box has min = +1e33 and max = -1e33 on every axis.
class BoundingAxisAlignedBox : public BoundingVolume
{
public:
    static constexpr float EmptyExtent = 1e33f;

    BoundingAxisAlignedBox() : BoundingVolume(BoxType) { reset(); }
    BoundingAxisAlignedBox(const Vector3& min, const Vector3& max) : BoundingVolume(BoxType) { setMinMax(min, max); }

    void set(const BoundingVolume& other) override;
    void reset() override;
    void merge(const BoundingVolume& other, const Matrix44* matrix = nullptr) override;
    bool intersectsCullingBody(const CullingBody& body) const override;
    bool intersects(const BoundingVolume& other) const override;
    bool intersectsRay(const Vector3& origin, const Vector3& direction) const override;
    // The nearest t >= 0 at which the ray meets the box, 0 when the origin is inside.
    bool intersectsRay(const Vector3& origin, const Vector3& direction, float& t) const override;
    bool containsPoint(const Vector3& point) const override;
    void transform(const Matrix44& matrix) override;
    BoundingVolume* clone() const override { return new BoundingAxisAlignedBox(m_min, m_max); }

    const Vector3& getMin() const { return m_min; }
    const Vector3& getMax() const { return m_max; }
    void setMinMax(const Vector3& min, const Vector3& max);
    bool isEmpty() const { return m_min.x > m_max.x || m_min.y > m_max.y || m_min.z > m_max.z; }

private:
    void addPoint(const Vector3& p);
    void refreshCenter();

    Vector3 m_min;
    Vector3 m_max;
};
