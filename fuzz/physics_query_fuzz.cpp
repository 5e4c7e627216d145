// Ray casts and sphere and box overlaps of any origin, direction, length, angles and extents
// over a small heightfield with a layer, a mesh, hulls and a compound, between steps: every
// query ends, reports rays nearest first within their length, never reports one object twice
// in a row, and leaves the world as it was.
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/IPhysicsEntityReport.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/IRaycastReport.h"
#include "engine/physics/PhysicsObject.h"
#include "fuzz/FuzzValueReader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using UserData = Context::TransformUserData;

// A node without parent, children or geometry. Its setters do nothing, so the matrix keeps its
// first value whatever the simulation writes back; poses are read from the bodies instead.
class Node : public IPhysicsNode
{
public:
    IPhysicsNode* getParentNode() const override { return nullptr; }
    uint32_t getNumChildNodes() const override { return 0; }
    IPhysicsNode* getChildNode(uint32_t) const override { return nullptr; }
    uint64_t getNodeClassMask() const override { return 0; }
    const char* getNodeName() const override { return "fuzz"; }
    uint32_t getNodeEntityId() const override { return 0; }
    PhysicsObject* getNodePhysicsObject() const override { return object.get(); }
    const Matrix44& getNodeLocalMatrix() const override { return matrix; }
    const Matrix44& getNodeWorldMatrix() const override { return matrix; }
    bool isNodeWorldMatrixDirty() const override { return false; }
    void updateNodeWorldMatrix() override {}
    void setLocalMatrixAndNotify(const Matrix44&, uint32_t) override {}
    void addNodeTransformListener(WorldTransformationDirtyListener*) override {}
    void removeNodeTransformListener(WorldTransformationDirtyListener*) override {}
    IPhysicsGeometry* getNodeGeometry() const override { return nullptr; }
    void setNodePhysicsObject(std::unique_ptr<PhysicsObject>) override {}

    std::unique_ptr<PhysicsObject> object =
        std::make_unique<PhysicsObject>(PhysicsObject::RIGID_BODY | PhysicsObject::STATIC);
    Matrix44 matrix;
};

// The three parts point at each other: the rigid body's user pointer is userData, and
// userData.node is node. A Body must therefore stay at one address, which is why the scene keeps
// each in its own heap block.
struct Body
{
    Node node;
    UserData userData;
    std::unique_ptr<btRigidBody> body;
};

struct Scene
{
    Scene()
    {
        // The compound is the one body with mass. Without gravity it does not fall away from the
        // other shapes over many steps.
        context.getWorld()->setGravity(btVector3(0, 0, 0));
        // Heights run from 500 to 1082 in steps of 97: x = 1, z = 1 gives 8 % 7 = 1 and so 597.
        // Neighbours differ in both directions, so no cell is flat.
        for (int z = 0; z < Size; ++z)
            for (int x = 0; x < Size; ++x)
                samples[x + z * Size] = static_cast<uint16_t>(500 + 97 * ((x * 5 + z * 3) % 7));
        // Every fifth byte is a multiple of 40, at most 240, which fits a byte: i = 5 gives 200, i
        // = 10 gives 120 and i = 35 gives 0. The rest are 0.
        for (size_t i = 0; i < sizeof(layer); ++i)
            layer[i] = static_cast<uint8_t>(i % 5 == 0 ? 40 * (i % 7) : 0);
        heightfield = std::make_unique<Bt2HeightfieldTerrainShape>(Size, Size, samples, 0.01f, 0.0f, 20.0f);
        heightfield->setLocalScaling(btVector3(2, 1, 2));
        heightfield->setHeightLayer(layer, LayerSize, LayerSize, 0x2, &Context::CollisionHooks::filterHeightLayer,
                                    1.5f);
        add(heightfield.get(), btVector3(0, 0, 0), UserData::HasNode | UserData::Terrain);

        const btVector3 corners[] = {{-3, 0, -3}, {3, 0, -3}, {3, 1, 3}, {-3, 2, 3}};
        // The two triangles share the diagonal from corner 0 to corner 2. The fourth corner lies
        // off the plane of the first three, so the surface is folded there.
        mesh.addTriangle(corners[0], corners[1], corners[2]);
        mesh.addTriangle(corners[0], corners[2], corners[3]);
        // The shape builds its tree from the triangles here and keeps a pointer to the mesh, so
        // the triangles come first and the mesh has to outlive the shape.
        meshShape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
        add(meshShape.get(), btVector3(4, 8, 0), UserData::HasNode);

        const btVector3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        for (int i = 0; i < 2; ++i) {
            // The stride is needed because a btVector3 has four floats, not three. The hull copies
            // the points, so the local array may go.
            hulls[i] = std::make_unique<btConvexHullShape>(&points[0].x(), 5, sizeof(btVector3));
            add(hulls[i].get(), btVector3(-4.0f + 3.0f * i, 9, 2), UserData::HasNode);
        }
        compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, 0)), hulls[0].get());
        compound.addChildShape(btTransform(btQuaternion(0.3f, 0.1f, 0), btVector3(1, 0.5f, 0)), &box);
        Body& moving = add(&compound, btVector3(0, 10, -3), UserData::HasNode | UserData::EntryPerChild, 1.0f);
        // One entry per child, in the order the children were added: the hull, then the box. The
        // box's entry has no node, while the reports below abort on a null one.
        moving.userData.entries = {{&moving.node, 0xFF, 0.0f}, {nullptr, 0x2, 0.0f}};
    }
    ~Scene()
    {
        // The world holds plain pointers to the bodies, so they are taken out before the members
        // are destroyed.
        for (auto& b : bodies)
            context.getWorld()->removeRigidBody(b->body.get());
    }

    // A mass of 0 makes the body static and leaves its inertia at zero. Only the compound asks its
    // shape for one; a triangle mesh cannot compute it. The returned reference stays valid as the
    // list grows, since the vector moves only the pointers.
    Body& add(btCollisionShape* shape, const btVector3& position, uint32_t flags, float mass = 0.0f)
    {
        auto b = std::make_unique<Body>();
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        b->body = std::make_unique<btRigidBody>(mass, nullptr, shape, inertia);
        // The pose is set before the body joins the world, because joining computes the bounds for
        // the broadphase from it.
        b->body->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
        b->userData.flags = flags;
        b->userData.node = &b->node;
        b->body->setUserPointer(&b->userData);
        // With a collision mask of 0, Bullet's standard filter pairs no two bodies. The group 0xFF
        // is left for matching by query masks.
        context.getWorld()->addRigidBody(b->body.get(), 0xFF, 0);
        context.getSimulation().bodies[&b->node] = b->body.get();
        bodies.push_back(std::move(b));
        return *bodies.back();
    }

    // Poses and bounds of every body, to tell that a query changed nothing.
    std::vector<float> snapshot() const
    {
        // Twelve floats per body: for each axis the origin, one element of the rotation and both
        // bounds. Five bodies make 60.
        std::vector<float> values;
        for (const auto& b : bodies) {
            const btTransform& t = b->body->getWorldTransform();
            btVector3 low, high;
            b->body->getAabb(low, high);
            for (int i = 0; i < 3; ++i) {
                values.push_back(t.getOrigin()[i]);
                values.push_back(t.getBasis()[i].x());
                values.push_back(low[i]);
                values.push_back(high[i]);
            }
        }
        return values;
    }

    static constexpr int Size = 9;
    static constexpr int LayerSize = 17;
    // Members are destroyed from the last to the first: the bodies, then the shapes they use, then
    // the world.
    Context context;
    uint16_t samples[Size * Size];
    uint8_t layer[LayerSize * LayerSize];
    std::unique_ptr<Bt2HeightfieldTerrainShape> heightfield;
    btTriangleMesh mesh;
    std::unique_ptr<btBvhTriangleMeshShape> meshShape;
    std::unique_ptr<btConvexHullShape> hulls[2];
    btBoxShape box{btVector3(0.5f, 0.25f, 0.5f)};
    btCompoundShape compound;
    std::vector<std::unique_ptr<Body>> bodies;
};

// The caller sets length to the value it passes to the ray cast, before the call, since every hit
// is measured against it. Use a fresh object per query: last and count start at 0.
struct Rays : IRaycastReport
{
    bool onRaycastHit(IPhysicsNode* node, const Vector3&, const Vector3&, uint32_t, IPhysicsNode* shapeNode,
                      float distance) override
    {
        // Nearest first whatever the sign of the length.
        const float reach = std::fabs(distance);
        // The negated comparisons also catch NaN, which a plain "reach < last" would let through.
        // Equal distances are allowed. The factor leaves room for rounding: a length of 10 accepts
        // hits up to 10.001.
        if (node == nullptr || shapeNode == nullptr || !(reach >= last) || !(reach <= std::fabs(length) * 1.0001f))
            std::abort();
        last = reach;
        // False asks the query to end. With stopAt = 1 the first hit is counted and already
        // returns false; ~0u sets no practical limit.
        return ++count < stopAt;
    }
    float length = 0.0f;
    float last = 0.0f;
    uint32_t count = 0;
    uint32_t stopAt = ~0u;
};

// Only the previous node is remembered, so A, B, A passes and A, A aborts. The compound, whose two
// children may both overlap, must not come twice in succession.
struct Entities : IPhysicsEntityReport
{
    bool onPhysicsEntity(IPhysicsNode* node, uint32_t) override
    {
        if (node == nullptr || node == last)
            std::abort();
        last = node;
        return ++count < stopAt;
    }
    IPhysicsNode* last = nullptr;
    uint32_t count = 0;
    uint32_t stopAt = ~0u;
};

Vector3 vector(fuzz::Reader& in)
{
    float v[3];
    in.vector(v);
    return Vector3(v[0], v[1], v[2]);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The scene is built once and kept for all inputs. Steps of earlier inputs may have moved the
    // compound, so the first snapshot is taken anew each time.
    static Scene scene;
    fuzz::Reader in(data, size);
    std::vector<float> before = scene.snapshot();
    for (int operations = 0; operations < 32 && !in.empty(); ++operations) {
        const uint8_t op = in.byte();
        const uint32_t mask = in.word();
        // A quarter of the byte values limit the report to 1, 2 or 3 calls, to test queries that
        // are ended early.
        const uint32_t stopAt = in.byte() % 4 == 0 ? 1u + in.byte() % 3 : ~0u;
        uint32_t reported = 0;
        uint32_t expected = 0;
        switch (op % 5) {
        case 0:
        case 1: {
            Rays rays;
            rays.stopAt = stopAt;
            const Vector3 origin = vector(in);
            const Vector3 direction = vector(in);
            rays.length = in.number();
            reported = scene.context.raycast(origin, direction, &rays, op % 5 == 0, mask, false, rays.length);
            // This query has no report to count; it has to end and leave the world unchanged.
            scene.context.raycastClosestDistance(origin, direction, mask, rays.length);
            expected = rays.count;
            break;
        }
        case 2: {
            Entities entities;
            entities.stopAt = stopAt;
            const Vector3 center = vector(in);
            const float radius = in.number();
            // The low three bits are the three switches of the overlap: 5 turns on the first and
            // the third.
            const uint8_t modes = in.byte();
            reported = scene.context.overlapSphere(center, &entities, mask, modes & 1, modes & 2, modes & 4, radius);
            expected = entities.count;
            break;
        }
        case 3: {
            Entities entities;
            entities.stopAt = stopAt;
            // A rotation of any angles, a translation and extents of any floats.
            const Vector3 angles = vector(in);
            Matrix44 placement;
            btMatrix3x3 basis;
            basis.setEulerZYX(angles.x, angles.y, angles.z);
            // The indices are swapped on purpose: Bullet's matrix is indexed by row, while the
            // placement holds each axis in consecutive floats, with the translation from index 12.
            // So m[1] is basis[1][0].
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    placement.m[4 * row + column] = basis[column][row];
            const Vector3 translation = vector(in);
            placement.m[12] = translation.x;
            placement.m[13] = translation.y;
            placement.m[14] = translation.z;
            // One byte value in eight replaces the whole placement with a matrix from the input,
            // which need not be a rotation at all.
            if (in.byte() % 8 == 0)
                placement = in.matrix();
            const Vector3 extents = vector(in);
            const uint8_t modes = in.byte();
            reported = scene.context.overlapBox(placement, extents, &entities, mask, modes & 1, modes & 2, modes & 4);
            expected = entities.count;
            break;
        }
        default:
            // A step between the queries.
            scene.context.update(16.67f);
            // The results are fetched before the new snapshot, which becomes the baseline for
            // later queries. The continue skips the check below, as a step may move bodies.
            scene.context.fetchResults();
            before = scene.snapshot();
            continue;
        }
        // The returned count must equal the calls received, including the one that answered false:
        // with stopAt = 1 and a hit, both are 1. The floats are compared exactly, and a NaN in a
        // pose also aborts, as it never equals itself.
        if (reported != expected || scene.snapshot() != before)
            std::abort();
    }
    return 0;
}
