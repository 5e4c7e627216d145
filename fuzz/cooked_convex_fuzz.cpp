// Cooked convex data as the unit-scale convex attachment of a geometry: used when valid,
// else the hull is cooked at run time from the geometry's mesh.

#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "engine/physics/IPhysicsNode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
// Cooks a convex shape from a geometry whose attachment is the input, and traps unless a shape
// comes back and the context's cache is empty once it is released. Node is a lone node with no
// parent, children or geometry of its own; Geometry hands out the input bytes and the mesh to fall
// back on. Both are made anew for each input, while the physics context is shared by all of them.
class Node : public IPhysicsNode
{
public:
    IPhysicsNode* getParentNode() const override { return nullptr; }
    uint32_t getNumChildNodes() const override { return 0; }
    IPhysicsNode* getChildNode(uint32_t) const override { return nullptr; }
    uint64_t getNodeClassMask() const override { return 0; }
    const char* getNodeName() const override { return "node"; }
    uint32_t getNodeEntityId() const override { return 1; }
    PhysicsObject* getNodePhysicsObject() const override { return nullptr; }
    const Matrix44& getNodeLocalMatrix() const override { return m_matrix; }
    const Matrix44& getNodeWorldMatrix() const override { return m_matrix; }
    // Never dirty, so the empty update below has nothing to do.
    bool isNodeWorldMatrixDirty() const override { return false; }
    void updateNodeWorldMatrix() override {}
    void setLocalMatrixAndNotify(const Matrix44&, uint32_t) override {}
    void addNodeTransformListener(WorldTransformationDirtyListener*) override {}
    void removeNodeTransformListener(WorldTransformationDirtyListener*) override {}
    void setNodePhysicsObject(std::unique_ptr<PhysicsObject>) override {}
    IPhysicsGeometry* getNodeGeometry() const override { return nullptr; }

private:
    Matrix44 m_matrix;
};

class Geometry : public IPhysicsGeometry
{
public:
    // Keeps only a pointer to the input, which must outlive this object.
    Geometry(const uint8_t* data, size_t size) : m_data(data), m_size(size)
    {
        // Four corners that do not lie in one plane, so the fallback hull has volume.
        m_set.allocateVertices(4, 0);
        m_set.setPosition(Vector3(0, 0, 0), 0);
        m_set.setPosition(Vector3(1, 0, 0), 1);
        m_set.setPosition(Vector3(0, 1, 0), 2);
        m_set.setPosition(Vector3(0, 0, 1), 3);
    }
    uint32_t getCollisionId() const override { return 1; }
    const char* getCollisionName() const override { return "geometry"; }
    TriangleSet* getTriangleSet() const override { return const_cast<IndexedTriangleSet*>(&m_set); }
    bool hasCookedAttachments() const override { return true; }
    std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t, int32_t, int32_t, uint8_t kind, uint32_t& size) override
    {
        // Cleared first, so that a refusal gives null together with size 0.
        size = 0;
        // Only kind 1 is answered. The size must fit the 32-bit out parameter, or the cast below
        // would cut it.
        if (kind != 1 || m_size > UINT32_MAX)
            return nullptr;
        size = static_cast<uint32_t>(m_size);
        // The caller owns this copy. The spare byte is not counted in the reported size, so an
        // empty input gives a non-null block of size 0.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[m_size + 1]);
        std::memcpy(copy.get(), m_data, m_size);
        return copy;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    IndexedTriangleSet m_set;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made on the first input and kept until the process ends.
    static Bt2ScenegraphPhysicsContext* context = new Bt2ScenegraphPhysicsContext();
    Node node;
    Geometry geometry(data, size);
    btCollisionShape* shape = context->cookConvexMesh(&node, &geometry);
    // A refused block falls back to the run-time hull of the tetrahedron.
    if (shape == nullptr)
        __builtin_trap();
    context->releaseShape(shape);
    // A shape still cached here would carry over into the next input.
    if (context->getNumCachedShapes() != 0)
        __builtin_trap();
    return 0;
}
