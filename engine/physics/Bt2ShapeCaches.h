#pragma once

// The context's four shape caches. Bullet is included here, so only the physics folder's
// sources (and tests) include this.
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/Bt2ShapeRecords.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <cstdint>
#include <map>
#include <utility>

struct Bt2ScenegraphPhysicsContext::ShapeCaches
{
    // Bullet's shape types that the references know, beyond Bullet's own names.
    static constexpr int WheelShapeType = 19;
    static constexpr int HeightfieldShapeType = 29;

    std::map<uint32_t, btBvhTriangleMeshShape*> meshes;
    std::map<std::pair<uint32_t, Bt2QuantizedScale>, btScaledBvhTriangleMeshShape*> scaledMeshes;
    std::map<uint64_t, btConvexPointCloudShape*> convexes;
    std::map<std::pair<uint64_t, Bt2QuantizedScale>, btConvexPointCloudShape*> scaledConvexes;

    ~ShapeCaches() { clear(); }
    // Frees every cached shape with its record, whatever its count.
    void clear();
    size_t size() const { return meshes.size() + scaledMeshes.size() + convexes.size() + scaledConvexes.size(); }
};

// Whether a convex shape is a scaled instance: its scaling is not exactly (1, 1, 1).
inline bool isScaledConvex(const btCollisionShape* shape)
{
    const btVector3& s = shape->getLocalScaling();
    return s.x() != 1 || s.y() != 1 || s.z() != 1;
}
