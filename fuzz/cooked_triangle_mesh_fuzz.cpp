// Cooked triangle-mesh data as a geometry brings it: read, a shape over what was read, a ray
// cast and a box test through its tree.

#include "engine/physics/Bt2TriangleMeshCooking.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cstddef>
#include <cstdint>

namespace
{
struct CountHits : btTriangleRaycastCallback
{
    CountHits(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
    {
        ++hits;
        return fraction;
    }
    int hits = 0;
};

struct CountTriangles : btTriangleCallback
{
    void processTriangle(btVector3*, int, int) override { ++triangles; }
    int triangles = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bt2TriangleMeshCooking::Cooked cooked;
    if (!Bt2TriangleMeshCooking::read(data, size, cooked))
        return 0;
    btBvhTriangleMeshShape* shape =
        Bt2TriangleMeshCooking::createMeshShape(cooked.mesh.release(), cooked.tree.release(), cooked.map.release());
    const btVector3 from(-3, 5, -2);
    const btVector3 to(4, -5, 3);
    CountHits hits(from, to);
    shape->performRaycast(&hits, from, to);
    CountTriangles box;
    shape->processAllTriangles(&box, btVector3(-1, -1, -1), btVector3(2, 2, 2));
    Bt2TriangleMeshCooking::destroyMeshShape(shape);
    return 0;
}
