// Ray casts over 1,000 boxes standing on a 1025 x 1025 terrain: the context's raycast (closest
// hit, and all hits sorted and reported) against raw btCollisionWorld::rayTest with Bullet's
// closest and all-hits callbacks on a stock world of the same boxes over Bullet's own
// heightfield of the same samples. Both must find the same hits, which is checked.
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/IRaycastReport.h"
#include "engine/physics/PhysicsObject.h"

#include "BenchCheck.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;

// An odd side gives the field a middle sample, index 512, which lies at world 0. The + 512 in
// height() relies on this.
constexpr int FieldSide = 1025;
constexpr int BoxCount = 1000;
constexpr int RayCount = 256;
// A 16-bit sample times this unit is a height, so the largest sample, 65535, gives 131.07, which
// is MaxHeight. The samples made in Input lie between 5000 and 27000, that is heights from 10 to
// 54.
constexpr float HeightUnit = 0.002f;
constexpr float MaxHeight = 131.07f;
// Rays start 150 before their target, so at this length the target lies halfway along and the ray
// goes well past it.
constexpr float RayLength = 300.0f;

// A node without parent, children, geometry or physics object, there so that each body's user data
// has a node to point to. Its matrix stays as constructed: the bodies get their poses directly
// from EngineScene::add.
class Node : public IPhysicsNode
{
public:
    IPhysicsNode* getParentNode() const override { return nullptr; }
    uint32_t getNumChildNodes() const override { return 0; }
    IPhysicsNode* getChildNode(uint32_t) const override { return nullptr; }
    uint64_t getNodeClassMask() const override { return 0; }
    const char* getNodeName() const override { return "bench"; }
    uint32_t getNodeEntityId() const override { return 0; }
    PhysicsObject* getNodePhysicsObject() const override { return nullptr; }
    const Matrix44& getNodeLocalMatrix() const override { return matrix; }
    const Matrix44& getNodeWorldMatrix() const override { return matrix; }
    bool isNodeWorldMatrixDirty() const override { return false; }
    void updateNodeWorldMatrix() override {}
    void setLocalMatrixAndNotify(const Matrix44&, uint32_t) override {}
    void addNodeTransformListener(WorldTransformationDirtyListener*) override {}
    void removeNodeTransformListener(WorldTransformationDirtyListener*) override {}
    IPhysicsGeometry* getNodeGeometry() const override { return nullptr; }
    void setNodePhysicsObject(std::unique_ptr<PhysicsObject>) override {}
    Matrix44 matrix;
};

// Terrain samples, box centres and rays, computed once and read by both scenes, so that a
// difference in hits can't come from the input. The fixed seed repeats the same sequence on each
// run.
struct Input
{
    // Below 32768: Bullet reads the samples as signed.
    Input() : samples(static_cast<size_t>(FieldSide) * FieldSide)
    {
        // Stored row by row, x + z * FieldSide, the layout that both heightfield shapes and
        // height() read.
        for (int z = 0; z < FieldSide; ++z)
            for (int x = 0; x < FieldSide; ++x)
                samples[static_cast<size_t>(x + z * FieldSide)] = static_cast<uint16_t>(
                    16000 + 9000 * std::sin(0.013f * x) * std::cos(0.011f * z) + 2000 * std::sin(0.07f * (x + z)));
        std::mt19937 random(5);
        // Within ±500, boxes and ground targets stay inside the terrain, which ends at ±512.
        std::uniform_real_distribution<float> place(-500.0f, 500.0f);
        for (int i = 0; i < BoxCount; ++i) {
            const float x = place(random);
            const float z = place(random);
            // The centre is raised by the box's half extent of 0.4, so the bottom face sits at the
            // sampled height: ground at 30 gives a centre at 30.4.
            boxes.emplace_back(x, height(x, z) + 0.4f, z);
        }
        std::uniform_real_distribution<float> slant(-0.6f, 0.6f);
        // Even rays index the boxes directly, so RayCount must not grow past BoxCount.
        for (int i = 0; i < RayCount; ++i) {
            // Half the rays aimed at a box, the rest anywhere.
            const btVector3 target = i % 2 == 0 ? boxes[static_cast<size_t>(i)] : btVector3(place(random), 0, place(random));
            // Always downward, with a slant of at most 0.6 per unit of drop on each axis. Unit
            // length matters: the stock side turns a hit fraction into a distance by multiplying
            // with RayLength alone.
            const btVector3 direction = btVector3(slant(random), -1.0f, slant(random)).normalized();
            // A box target already has its height; a ground target was made with y = 0 and gets
            // the terrain height added here.
            origins.push_back(target - direction * 150.0f + btVector3(0, i % 2 == 0 ? 0.0f : height(target.x(), target.z()), 0));
            directions.push_back(direction);
        }
    }
    // Height of the sample at or just below x and z, without interpolation: x = -500 reads column
    // 12, x = 10.7 reads column 522. The clamp keeps positions outside the field on its edge
    // samples.
    float height(float x, float z) const
    {
        const int sx = std::clamp(static_cast<int>(x + 512.0f), 0, FieldSide - 1);
        const int sz = std::clamp(static_cast<int>(z + 512.0f), 0, FieldSide - 1);
        return samples[static_cast<size_t>(sx + sz * FieldSide)] * HeightUnit;
    }
    std::vector<uint16_t> samples;
    std::vector<btVector3> boxes;
    std::vector<btVector3> origins;
    std::vector<btVector3> directions;
};

// Built on first use. The scenes call this in their constructors, so the input is finished before
// them and destroyed after them, and the terrain shapes' pointers into samples stay valid.
const Input& input()
{
    static const Input instance;
    return instance;
}

// One shape shared by all boxes of both worlds; its half extent has to match the 0.4 added to the
// box centres in Input.
btBoxShape& boxShape()
{
    static btBoxShape shape(btVector3(0.4f, 0.4f, 0.4f));
    return shape;
}

// The context with a terrain body and the boxes, as the game has them.
struct EngineScene
{
    // The terrain shape takes a non-const pointer, but the samples are shared with the stock scene
    // and must not be written through it. nodes and userData get their full size here because
    // bodies keep addresses of their elements: growing either later would leave those dangling.
    EngineScene()
        : terrainShape(FieldSide, FieldSide, const_cast<uint16_t*>(input().samples.data()), HeightUnit, 0.0f, MaxHeight),
          nodes(BoxCount + 1), userData(BoxCount + 1)
    {
        add(&terrainShape, btVector3(0, 0, 0), 0);
        // Set after add(), which assigns the flags outright and would wipe it. Slot 0 is the
        // terrain's and box i takes slot i + 1, hence BoxCount + 1 slots.
        userData[0].flags |= Context::TransformUserData::Terrain;
        for (int i = 0; i < BoxCount; ++i)
            add(&boxShape(), input().boxes[static_cast<size_t>(i)], i + 1);
    }
    // The bodies are destroyed before the context, being declared after it, so they must leave its
    // world first or it would keep pointers to freed bodies.
    ~EngineScene()
    {
        for (auto& body : bodies)
            context.getWorld()->removeRigidBody(body.get());
    }
    void add(btCollisionShape* shape, const btVector3& position, int i)
    {
        // Mass 0 makes the body static. There is no motion state, so the pose is set on the body
        // itself, before it is added, for the broadphase to get the right bounds.
        auto body = std::make_unique<btRigidBody>(0.0f, nullptr, shape);
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
        userData[static_cast<size_t>(i)].flags = Context::TransformUserData::HasNode;
        userData[static_cast<size_t>(i)].node = &nodes[static_cast<size_t>(i)];
        body->setUserPointer(&userData[static_cast<size_t>(i)]);
        // With a mask of 0, Bullet's default filter, which needs both sides to agree, pairs these
        // bodies with nothing. The group 0xFF matches the value that engineRays passes.
        context.getWorld()->addRigidBody(body.get(), 0xFF, 0);
        bodies.push_back(std::move(body));
    }
    Context context;
    Bt2HeightfieldTerrainShape terrainShape;
    std::vector<Node> nodes;
    std::vector<Context::TransformUserData> userData;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// A stock Bullet world of the same boxes over Bullet's heightfield (centred vertically).
struct StockScene
{
    StockScene()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration),
          terrainShape(FieldSide, FieldSide, input().samples.data(), HeightUnit, 0.0f, MaxHeight, 1, PHY_SHORT, false)
    {
        terrain.setCollisionShape(&terrainShape);
        // Bullet puts the shape's origin midway between its minimum and maximum height, here
        // 65.535. Raising the object by that much brings a sample of 16000 back to height 32, as
        // in the engine's scene.
        terrain.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, MaxHeight * 0.5f, 0)));
        world.addCollisionObject(&terrain);
        // Sized once before the loop, since the world keeps the address of each element.
        boxes.resize(BoxCount);
        for (int i = 0; i < BoxCount; ++i) {
            boxes[static_cast<size_t>(i)].setCollisionShape(&boxShape());
            boxes[static_cast<size_t>(i)].setWorldTransform(
                btTransform(btQuaternion::getIdentity(), input().boxes[static_cast<size_t>(i)]));
            world.addCollisionObject(&boxes[static_cast<size_t>(i)]);
        }
    }
    // The objects are destroyed before the world, whose destructor still visits whatever is left
    // in it, so they are taken out first.
    ~StockScene()
    {
        for (auto& box : boxes)
            world.removeCollisionObject(&box);
        world.removeCollisionObject(&terrain);
    }
    // The order of declaration matters: the world is constructed from pointers to the three
    // members above it and must be destroyed before them.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld world;
    btHeightfieldTerrainShape terrainShape;
    btCollisionObject terrain;
    std::vector<btCollisionObject> boxes;
};

// Adds up distances and counts hits over many rays, as the report the context calls and as the
// plain result of the stock functions.
struct Sum : IRaycastReport
{
    bool onRaycastHit(IPhysicsNode*, const Vector3&, const Vector3&, uint32_t, IPhysicsNode*, float distance) override
    {
        total += distance;
        ++count;
        return true;
    }
    double total = 0.0;
    uint32_t count = 0;
};

Vector3 vec(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }

// One Sum collects all rays, so the two sides are compared by their totals over the whole batch.
Sum engineRays(EngineScene& scene, bool closest)
{
    Sum sum;
    for (int i = 0; i < RayCount; ++i)
        scene.context.raycast(vec(input().origins[static_cast<size_t>(i)]), vec(input().directions[static_cast<size_t>(i)]),
                              &sum, closest, 0xFF, false, RayLength);
    return sum;
}

Sum stockClosest(StockScene& scene)
{
    Sum sum;
    for (int i = 0; i < RayCount; ++i) {
        const btVector3& from = input().origins[static_cast<size_t>(i)];
        const btVector3 to = from + input().directions[static_cast<size_t>(i)] * RayLength;
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        scene.world.rayTest(from, to, callback);
        // Without a hit the fraction stays at 1 and would add a full 300 to the total. With one, a
        // fraction of 0.5 means a distance of 150.
        if (callback.hasHit()) {
            sum.total += callback.m_closestHitFraction * RayLength;
            ++sum.count;
        }
    }
    return sum;
}

Sum stockAllHits(StockScene& scene)
{
    Sum sum;
    // Kept outside the loop so that its memory is reused from ray to ray.
    std::vector<float> fractions;
    for (int i = 0; i < RayCount; ++i) {
        const btVector3& from = input().origins[static_cast<size_t>(i)];
        const btVector3 to = from + input().directions[static_cast<size_t>(i)] * RayLength;
        btCollisionWorld::AllHitsRayResultCallback callback(from, to);
        scene.world.rayTest(from, to, callback);
        // A ray without hits gives a null pair, an empty range, because element 0 of an empty
        // Bullet array must not be accessed.
        fractions.assign(callback.m_hitFractions.size() > 0 ? &callback.m_hitFractions[0] : nullptr,
                         callback.m_hitFractions.size() > 0 ? &callback.m_hitFractions[0] + callback.m_hitFractions.size()
                                                             : nullptr);
        // Bullet reports the hits in the order it finds them. Sorting is part of the measured
        // work, as the context sorts its hits too.
        std::sort(fractions.begin(), fractions.end());
        for (const float fraction : fractions) {
            sum.total += fraction * RayLength;
            ++sum.count;
        }
    }
    return sum;
}

// The counts must match exactly; the totals may differ by a thousandth of a unit per hit, so 256
// hits allow about 0.257. This leaves room for rounding between the two ways of computing a
// distance.
bool same(const Sum& a, const Sum& b) { return a.count == b.count && std::fabs(a.total - b.total) < 1e-3 * a.count + 1e-3; }

std::string describe(const char* what, const Sum& a, const Sum& b)
{
    return std::string(what) + ": " + std::to_string(a.count) + " hits, " + std::to_string(a.total) + " against " +
           std::to_string(b.count) + ", " + std::to_string(b.total);
}

// Static, because the library may call a benchmark function several times to settle its iteration
// count, and building 1,000 bodies again each time would be wasted.
EngineScene& engineScene()
{
    static EngineScene scene;
    return scene;
}

StockScene& stockScene()
{
    static StockScene scene;
    return scene;
}

void BM_ContextRaycastClosest(benchmark::State& state)
{
    // Runs on every call, ahead of the timed loop, and also builds both scenes outside the timing.
    const Sum engine = engineRays(engineScene(), true);
    const Sum stock = stockClosest(stockScene());
    if (!benchCheck(state, same(engine, stock), describe("closest hits", engine, stock)))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(engineRays(engineScene(), true).total);
    // Items are rays, not hits, so the rates of the two sides compare directly.
    state.SetItemsProcessed(state.iterations() * RayCount);
}
BENCHMARK(BM_ContextRaycastClosest);

void BM_BulletRayTestClosest(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(stockClosest(stockScene()).total);
    state.SetItemsProcessed(state.iterations() * RayCount);
}
BENCHMARK(BM_BulletRayTestClosest);

void BM_ContextRaycastAllHits(benchmark::State& state)
{
    // With closest false, one ray can report several hits, for example a box and the terrain under
    // it; stockAllHits counts them the same way.
    const Sum engine = engineRays(engineScene(), false);
    const Sum stock = stockAllHits(stockScene());
    if (!benchCheck(state, same(engine, stock), describe("all hits", engine, stock)))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(engineRays(engineScene(), false).total);
    state.SetItemsProcessed(state.iterations() * RayCount);
}
BENCHMARK(BM_ContextRaycastAllHits);

void BM_BulletRayTestAllHits(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(stockAllHits(stockScene()).total);
    state.SetItemsProcessed(state.iterations() * RayCount);
}
BENCHMARK(BM_BulletRayTestAllHits);
} // namespace
