#pragma once

#include "base/math/Vector3.h"

#include <cstdint>

class BoundingSphere;
class CullingBody;
class Matrix44;

// The bounds that culling and gameplay queries test. Small heap objects owned by whoever
// made them and deleted through the virtual destructor. Ray directions are unit length.
class BoundingVolume
{
public:
    enum Type : uint32_t { SphereType = 0, BoxType = 1 };

    virtual ~BoundingVolume() = default;

    virtual void set(const BoundingVolume& other) = 0;
    virtual void reset() = 0;
    // Grows to enclose other, transformed by the matrix when one is given.
    virtual void merge(const BoundingVolume& other, const Matrix44* matrix = nullptr) = 0;
    virtual bool intersectsCullingBody(const CullingBody& body) const = 0;
    virtual bool intersects(const BoundingVolume& other) const = 0;
    virtual bool intersectsRay(const Vector3& origin, const Vector3& direction) const = 0;
    virtual bool intersectsRay(const Vector3& origin, const Vector3& direction, float& t) const = 0;
    virtual bool containsPoint(const Vector3& point) const = 0;
    virtual void transform(const Matrix44& matrix) = 0;
    virtual BoundingVolume* clone() const = 0;

    uint32_t getType() const { return m_type; }
    const Vector3& getCenter() const { return m_center; }
    float getRadius() const { return m_radius; }

    // The smallest sphere around float triples `stride` bytes apart (0 means 12). The
    // caller owns the result.
    static BoundingSphere* createMinimalSphere(const void* points, uint32_t count, uint32_t stride);

protected:
    explicit BoundingVolume(Type type) : m_type(type) {}
    BoundingVolume(const BoundingVolume&) = default;
    BoundingVolume& operator=(const BoundingVolume&) = default;

    // The center and radius of a sphere after the matrix: the center as a point, the
    // radius scaled by the longest row of the 3x3 part.
    static void transformSphere(const Matrix44& matrix, Vector3& center, float& radius);

    Type m_type;
    Vector3 m_center;
    float m_radius = 0.0f;
};
