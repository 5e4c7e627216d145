#pragma once

// Triangle-mesh shapes from cooked data or built at run time. Bullet is included here, so
// only the physics folder's sources (and tests) include this.
#include "engine/physics/Bt2PhysicsMeshInterface.h"
#include "engine/physics/BtTriangleInfoMap.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>

#include <cstdint>
#include <memory>

namespace Bt2TriangleMeshCooking
{
struct Cooked
{
    std::unique_ptr<Bt2PhysicsMeshInterface> mesh;
    std::unique_ptr<btOptimizedBvh> tree;
    std::unique_ptr<BtTriangleInfoMap> map;
};

// Reads cooked triangle-mesh data; false (outputs untouched) for data that is short, of
// another magic or version, or whose counts, indices or tree do not fit what it holds.
bool read(const uint8_t* data, uint64_t size, Cooked& out);

// A shape over the mesh with quantised bounds. A given tree is installed as it is, else one
// is built; a given map is attached as it is, else one is computed. The shape's record takes
// the map; the tree (when given) and the mesh stay with the shape until destroyMeshShape.
btBvhTriangleMeshShape* createMeshShape(Bt2PhysicsMeshInterface* mesh, btOptimizedBvh* tree, BtTriangleInfoMap* map);
// Deletes the record with its map, the shape, a given tree and the mesh interface.
void destroyMeshShape(btBvhTriangleMeshShape* shape);
} // namespace Bt2TriangleMeshCooking
