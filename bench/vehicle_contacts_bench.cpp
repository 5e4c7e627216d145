// The contact update of a four-wheel vehicle (each wheel's start test and sweep, and its
// child shape moved) standing on a bumpy triangle mesh and on a heightfield, against four
// bare btCollisionWorld::convexSweepTest calls of the same cylinders on a stock world of the
// same ground (Bullet's own mesh and heightfield of the same triangles and samples). Both must
// find the same fractions, which is checked.
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/physics/Bt2HeightfieldTerrainShape.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2RaycastVehicle.h"
#include "engine/physics/IPhysicsGeometry.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/PhysicsObject.h"

#include "BenchCheck.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;

// Compares two ways of finding where a vehicle's wheels meet the ground, on worlds whose ground
// comes from the one groundHeight function. A Scene holds both worlds: its constructor fills the
// engine's context and the stock world, creates the vehicle, then reads the wheels back to place
// the stock casts on the same paths. The engine benchmarks first call agree, which runs one update
// and compares fractions, and they time nothing when it fails. No benchmark steps the simulation,
// so each pass repeats the same work.
constexpr uint64_t ShapeClass = uint64_t(1) << 11;
constexpr uint64_t TransformClass = uint64_t(1) << 5;
constexpr int GridSide = 65;
constexpr float CellSize = 0.5f;
constexpr float HeightUnit = 0.001f;
constexpr float FieldMaxHeight = 10.0f;
constexpr float WheelRadius = 0.45f;
constexpr float SuspensionLength = 0.35f;
// The chassis box, 0.25 in half height, spans 1.65 to 2.15 here, clear of ground that stays within
// 1.04. A wheel of radius 0.45 standing on ground at 1.0 has its centre at 1.45.
constexpr float ChassisHeight = 1.9f;

// Takes grid indices, not world positions, so the mesh vertices and the field samples get the same
// height at the same grid point. The result lies between 0.96 and 1.04.
float groundHeight(int x, int z)
{
    return 1.0f + 0.04f * std::sin(0.9f * static_cast<float>(x)) * std::cos(0.7f * static_cast<float>(z));
}

class Geometry : public IPhysicsGeometry
{
public:
    Geometry(uint32_t geometryId, std::vector<btVector3> triangles) : id(geometryId)
    {
        set.allocateVertices(static_cast<uint32_t>(triangles.size()), 0);
        set.allocateIndices(static_cast<uint32_t>(triangles.size()));
        for (uint32_t i = 0; i < triangles.size(); ++i) {
            set.setPosition(Vector3(triangles[i].x(), triangles[i].y(), triangles[i].z()), i);
            // Index i names vertex i: triangles share no vertices, and the order of the input
            // points is kept as the winding.
            set.setIndex(i, i);
        }
    }
    uint32_t getCollisionId() const override { return id; }
    const char* getCollisionName() const override { return "bench"; }
    TriangleSet* getTriangleSet() const override { return const_cast<IndexedTriangleSet*>(&set); }
    bool hasCookedAttachments() const override { return false; }
    std::unique_ptr<uint8_t[]> takeCookedAttachment(int32_t, int32_t, int32_t, uint8_t, uint32_t& size) override
    {
        size = 0;
        return nullptr;
    }
    uint32_t id;
    IndexedTriangleSet set;
};

// A single scene node without parent or children, so one matrix serves as both local and world
// matrix and is never dirty. The listener calls do nothing, so moving the node notifies nobody.
class Node : public IPhysicsNode
{
public:
    Node(uint32_t flags, IPhysicsGeometry* shape, float y) : geometry(shape)
    {
        // The object gets this node's address, so a Node must stay where it was built; Scene keeps
        // its nodes behind unique_ptr.
        auto rigid = std::make_unique<Bt2PhysicsRBObject>(this);
        rigid->setFlags(rigid->getFlags() | flags);
        object = std::move(rigid);
        matrix.m[13] = y;
    }
    IPhysicsNode* getParentNode() const override { return nullptr; }
    uint32_t getNumChildNodes() const override { return 0; }
    IPhysicsNode* getChildNode(uint32_t) const override { return nullptr; }
    uint64_t getNodeClassMask() const override { return TransformClass | ShapeClass; }
    const char* getNodeName() const override { return "bench"; }
    uint32_t getNodeEntityId() const override { return 0; }
    PhysicsObject* getNodePhysicsObject() const override { return object.get(); }
    const Matrix44& getNodeLocalMatrix() const override { return matrix; }
    const Matrix44& getNodeWorldMatrix() const override { return matrix; }
    bool isNodeWorldMatrixDirty() const override { return false; }
    void updateNodeWorldMatrix() override {}
    void setLocalMatrixAndNotify(const Matrix44& m, uint32_t) override { matrix = m; }
    void addNodeTransformListener(WorldTransformationDirtyListener*) override {}
    void removeNodeTransformListener(WorldTransformationDirtyListener*) override {}
    IPhysicsGeometry* getNodeGeometry() const override { return geometry; }
    void setNodePhysicsObject(std::unique_ptr<PhysicsObject> replacement) override { object = std::move(replacement); }
    IPhysicsGeometry* geometry;
    std::unique_ptr<PhysicsObject> object;
    Matrix44 matrix;
};

// Builds each of the six faces from four corners, where the two bits of k pick the signs on the
// other two axes, then splits it into two triangles, 36 points in all. For axis 0 and side 1, k =
// 1 gives (hx, hy, -hz).
std::vector<btVector3> boxTriangles(float hx, float hy, float hz)
{
    const float h[3] = {hx, hy, hz};
    std::vector<btVector3> out;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            btVector3 corner[4];
            for (int k = 0; k < 4; ++k) {
                float p[3];
                p[axis] = static_cast<float>(side) * h[axis];
                p[(axis + 1) % 3] = (k & 1) != 0 ? h[(axis + 1) % 3] : -h[(axis + 1) % 3];
                p[(axis + 2) % 3] = (k & 2) != 0 ? h[(axis + 2) % 3] : -h[(axis + 2) % 3];
                corner[k] = btVector3(p[0], p[1], p[2]);
            }
            for (int k : {0, 1, 3, 0, 3, 2})
                out.push_back(corner[k]);
        }
    return out;
}

// Grid vertices centred on the origin, two triangles per cell.
std::vector<btVector3> groundTriangles()
{
    // 64 cells of 0.5 are 32 wide, so half is 16 and the vertices run from -16 to 16.
    const float half = static_cast<float>(GridSide - 1) * CellSize * 0.5f;
    auto vertex = [half](int x, int z) {
        return btVector3(static_cast<float>(x) * CellSize - half, groundHeight(x, z),
                         static_cast<float>(z) * CellSize - half);
    };
    std::vector<btVector3> out;
    for (int z = 0; z + 1 < GridSide; ++z)
        for (int x = 0; x + 1 < GridSide; ++x) {
            for (const btVector3& v : {vertex(x, z), vertex(x + 1, z), vertex(x + 1, z + 1)})
                out.push_back(v);
            for (const btVector3& v : {vertex(x, z), vertex(x + 1, z + 1), vertex(x, z + 1)})
                out.push_back(v);
        }
    return out;
}

// One vehicle over one ground, in the engine's context and in a stock world.
struct Scene {
    explicit Scene(bool heightfield)
        : chassisGeometry(1, boxTriangles(1.0f, 0.25f, 2.0f)), groundGeometry(2, groundTriangles()),
          stockDispatcher(&stockConfiguration), stockWorld(&stockDispatcher, &stockBroadphase, &stockConfiguration)
    {
        if (heightfield) {
            samples.resize(static_cast<size_t>(GridSide) * GridSide);
            for (int z = 0; z < GridSide; ++z)
                for (int x = 0; x < GridSide; ++x)
                    samples[static_cast<size_t>(x + z * GridSide)] =
                        static_cast<uint16_t>(std::lround(groundHeight(x, z) / HeightUnit));
            field = std::make_unique<Bt2HeightfieldTerrainShape>(GridSide, GridSide, samples.data(), HeightUnit, 0.0f,
                                                                 FieldMaxHeight);
            // Only x and z are scaled to the cell size; heights already come out in world units
            // through HeightUnit.
            field->setLocalScaling(btVector3(CellSize, 1.0f, CellSize));
            btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, field.get());
            fieldBody = std::make_unique<btRigidBody>(info);
            context.getWorld()->addRigidBody(fieldBody.get(), 0xff, 0);
            // Bullet's field keeps the pointer to the samples without copying them, so the vector
            // must not be resized after this; it is declared before both fields and destroyed
            // after them. The samples, at most 1040, read the same as signed shorts.
            stockField = std::make_unique<btHeightfieldTerrainShape>(GridSide, GridSide, samples.data(), HeightUnit,
                                                                     0.0f, FieldMaxHeight, 1, PHY_SHORT, false);
            stockField->setLocalScaling(btVector3(CellSize, 1.0f, CellSize));
            // The field's local origin is midway between 0 and 10, so a height of 1 sits at -4 and
            // the shift by 5 below brings it back to 1.
            stockGround.setCollisionShape(stockField.get());
            // Bullet centres its field vertically.
            stockGround.setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(0, FieldMaxHeight * 0.5f, 0)));
        } else {
            ground = std::make_unique<Node>(PhysicsObject::STATIC, &groundGeometry, 0.0f);
            context.addToPhysics(ground.get());
            const std::vector<btVector3> triangles = groundTriangles();
            for (size_t i = 0; i < triangles.size(); i += 3)
                stockMesh.addTriangle(triangles[i], triangles[i + 1], triangles[i + 2]);
            // The shape refers to stockMesh rather than copying it, so the triangles must be in
            // before this and the mesh must outlive the shape.
            stockMeshShape = std::make_unique<btBvhTriangleMeshShape>(&stockMesh, true);
            stockGround.setCollisionShape(stockMeshShape.get());
        }
        // Added after shape and transform are set, because the broadphase box is computed from
        // them here.
        stockWorld.addCollisionObject(&stockGround);

        chassis = std::make_unique<Node>(PhysicsObject::DYNAMIC, &chassisGeometry, ChassisHeight);
        context.addToPhysics(chassis.get());
        Context::WheelShapeSettings settings;
        settings.radius = WheelRadius;
        settings.suspensionLength = SuspensionLength;
        settings.mass = 20.0f;
        for (int i = 0; i < 4; ++i) {
            const float x = (i & 1) != 0 ? 0.9f : -0.9f;
            const float z = (i & 2) != 0 ? 1.5f : -1.5f;
            // The offset of 0.13 per wheel gives four different z values, -1.5, -1.37, 1.76 and
            // 1.89, so the wheels stand on different parts of the bumps.
            context.enqueueCreateWheelShape(chassis.get(), Vector3(x, -0.25f, z + 0.13f * i), 0xff, 0, settings);
        }
        btRigidBody* body = static_cast<Bt2PhysicsRBObject*>(chassis->object.get())->getBody();
        vehicle = context.getVehicle(body);
        // The stock casts start and end where the wheels do.
        const btTransform& transform = body->getWorldTransform();
        for (int i = 0; i < 4; ++i) {
            const Bt2RaycastVehicle::WheelInfo& wheel = vehicle->getWheel(i);
            const btVector3 d = transform.getBasis() * wheel.suspensionDirection;
            const btVector3 a = transform.getBasis() * wheel.steeredAxle;
            const btVector3 c = transform * wheel.steeredConnectionPoint;
            const btVector3 side = d.cross(a);
            // The columns are suspension direction, axle and their cross product. Bullet's
            // cylinder stands along its local y, the second column, so its round side turns about
            // the axle.
            const btMatrix3x3 basis(d.x(), a.x(), side.x(), d.y(), a.y(), side.y(), d.z(), a.z(), side.z());
            // The sweep starts at full compression and ends at full extension. With rest length
            // 0.3 and travels of 0.1 and 0.25 it would run from 0.2 to 0.55 along the suspension,
            // a length of 0.35.
            const btVector3 p0 = c + d * (wheel.restLength - wheel.compressionTravel);
            // One field serves all four wheels, which works because they are created with the same
            // settings; wheels with different travel would need a length each.
            sweepLength = wheel.compressionTravel + wheel.extensionTravel;
            from[i] = btTransform(basis, p0);
            to[i] = btTransform(basis, p0 + d * sweepLength);
        }
        cast = std::make_unique<btCylinderShape>(btVector3(WheelRadius, 0.1f, WheelRadius));
        // Setting the margin shrinks the cylinder's core by the same amount, so the outer half
        // extents stay 0.45 and 0.1.
        cast->setMargin(0.1f);
    }

    // Takes the objects out of both worlds while they still exist. A scene has either a ground
    // node or a field body, so only one of the two checks succeeds; the field body was added to
    // the world directly and is removed the same way.
    ~Scene()
    {
        stockWorld.removeCollisionObject(&stockGround);
        context.fetchResults();
        context.removeFromPhysics(chassis.get(), false);
        if (ground)
            context.removeFromPhysics(ground.get(), false);
        if (fieldBody)
            context.getWorld()->removeRigidBody(fieldBody.get());
    }

    void engineUpdate() { vehicle->updateWheelContacts(context.getWorld()); }

    // Turns the suspension length left by the last engineUpdate back into a position on the sweep:
    // with rest length 0.3, compression travel 0.1 and a sweep of 0.35, a length of 0.375 gives
    // (0.375 - 0.2) / 0.35 = 0.5.
    float engineFraction(int i) const
    {
        const Bt2RaycastVehicle::WheelInfo& wheel = vehicle->getWheel(i);
        return (wheel.suspensionLength - (wheel.restLength - wheel.compressionTravel)) / sweepLength;
    }

    float stockSweep(int i)
    {
        btCollisionWorld::ClosestConvexResultCallback result(from[i].getOrigin(), to[i].getOrigin());
        stockWorld.convexSweepTest(cast.get(), from[i], to[i], result, 0.0f);
        return result.hasHit() ? result.m_closestHitFraction : 1.0f;
    }

    bool agree(std::string& what)
    {
        engineUpdate();
        for (int i = 0; i < 4; ++i) {
            const float ours = engineFraction(i);
            const float stock = stockSweep(i);
            // The fraction must lie strictly inside the sweep, so a wheel that starts in contact
            // or finds no ground fails even if both sides agree. Written as a negation, the test
            // also fails on NaN.
            if (!(ours > 0.0f && ours < 1.0f) || std::fabs(ours - stock) > 1e-4f) {
                what = "wheel " + std::to_string(i) + ": " + std::to_string(ours) + " against " + std::to_string(stock);
                return false;
            }
        }
        return true;
    }

    // Declared first and so destroyed last, after the nodes and bodies that were registered with
    // it.
    Context context;
    Geometry chassisGeometry;
    Geometry groundGeometry;
    std::unique_ptr<Node> chassis;
    std::unique_ptr<Node> ground;
    std::vector<uint16_t> samples;
    std::unique_ptr<Bt2HeightfieldTerrainShape> field;
    std::unique_ptr<btRigidBody> fieldBody;
    Bt2RaycastVehicle* vehicle = nullptr;

    btDefaultCollisionConfiguration stockConfiguration;
    btCollisionDispatcher stockDispatcher;
    btDbvtBroadphase stockBroadphase;
    btCollisionWorld stockWorld;
    btTriangleMesh stockMesh;
    std::unique_ptr<btBvhTriangleMeshShape> stockMeshShape;
    std::unique_ptr<btHeightfieldTerrainShape> stockField;
    btCollisionObject stockGround;
    std::unique_ptr<btCylinderShape> cast;
    btTransform from[4];
    btTransform to[4];
    float sweepLength = 0.0f;
};

// The first call builds both scenes, whichever is asked for; they live until the program ends.
Scene& scene(bool heightfield)
{
    static Scene mesh(false);
    static Scene field(true);
    return heightfield ? field : mesh;
}

void BM_VehicleContactsMesh(benchmark::State& state)
{
    Scene& s = scene(false);
    std::string what;
    if (!benchCheck(state, s.agree(what), what))
        return;
    for (auto _ : state) {
        s.engineUpdate();
        benchmark::DoNotOptimize(s.vehicle->getWheel(0).suspensionLength);
    }
}
BENCHMARK(BM_VehicleContactsMesh);

// Needs no engine update first, since the cast transforms were fixed when the scene was built.
void BM_StockConvexSweepsMesh(benchmark::State& state)
{
    Scene& s = scene(false);
    for (auto _ : state)
        for (int i = 0; i < 4; ++i)
            benchmark::DoNotOptimize(s.stockSweep(i));
}
BENCHMARK(BM_StockConvexSweepsMesh);

void BM_VehicleContactsHeightfield(benchmark::State& state)
{
    Scene& s = scene(true);
    std::string what;
    if (!benchCheck(state, s.agree(what), what))
        return;
    for (auto _ : state) {
        s.engineUpdate();
        benchmark::DoNotOptimize(s.vehicle->getWheel(0).suspensionLength);
    }
}
BENCHMARK(BM_VehicleContactsHeightfield);

void BM_StockConvexSweepsHeightfield(benchmark::State& state)
{
    Scene& s = scene(true);
    for (auto _ : state)
        for (int i = 0; i < 4; ++i)
            benchmark::DoNotOptimize(s.stockSweep(i));
}
BENCHMARK(BM_StockConvexSweepsHeightfield);
} // namespace
