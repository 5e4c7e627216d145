// Drop rays of precipitation around a viewer standing among 1,000 boxes on a 1025 x 1025
// terrain: the low-resolution collision handler's raycast (a 64 x 64 window of cells of 1,
// fully refreshed, and 5 spheres) against raw btCollisionWorld::rayTest with Bullet's closest
// callback in a stock world of the same boxes over Bullet's own heightfield of the same
// samples. Every drop whose stock hit lies away from a box's outline must land within one
// cell of it, which is checked. The handler's per-frame update with 16 refreshes is measured
// on its own.
#include "engine/entity/Entity.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/LowResCollisionHandler.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/terrain/BaseTerrain.h"

#include "BenchCheck.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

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

constexpr int FieldSide = 1025;
constexpr int BoxCount = 1000;
constexpr int DropCount = 1024;
constexpr float HeightScale = 131.07f; // a sample unit of 0.002
constexpr float MaxDistance = 80.0f;
constexpr float BoxHalf = 0.4f;

float sampleHeight(int x, int z)
{
    // Below 32768: Bullet reads the samples as signed.
    return float(uint16_t(16000 + 9000 * std::sin(0.013f * x) * std::cos(0.011f * z) + 2000 * std::sin(0.07f * (x + z)))) *
           (HeightScale / 65535.0f);
}

// The engine's terrain over the samples.
struct FieldTerrain : BaseTerrain
{
    FieldTerrain()
    {
        m_heights = new uint16_t[size_t(FieldSide) * FieldSide];
        m_heightMapSize = FieldSide;
        m_halfHeightMapSize = float(FieldSide - 1) / 2.0f;
        setHeightScale(HeightScale);
        setUnitsPerPixel(1.0f);
        for (int z = 0; z < FieldSide; ++z)
            for (int x = 0; x < FieldSide; ++x)
                m_heights[size_t(x + z * FieldSide)] = uint16_t(std::lround(sampleHeight(x, z) / getHeightUnit()));
    }
};

// The terrain node, an entity the handler finds by its id.
class TerrainNode : public Entity, public IPhysicsNode
{
public:
    TerrainNode() : Entity("terrain", true)
    {
        m_object.setFlags(m_object.getFlags() | PhysicsObject::STATIC | PhysicsObject::COLLISION);
        m_object.setCollisionMask(0xFF);
    }
    IPhysicsNode* getParentNode() const override { return nullptr; }
    uint32_t getNumChildNodes() const override { return 0; }
    IPhysicsNode* getChildNode(uint32_t) const override { return nullptr; }
    uint64_t getNodeClassMask() const override { return 0; }
    const char* getNodeName() const override { return "terrain"; }
    uint32_t getNodeEntityId() const override { return getId(); }
    PhysicsObject* getNodePhysicsObject() const override { return const_cast<Bt2PhysicsRBObject*>(&m_object); }
    const Matrix44& getNodeLocalMatrix() const override { return m_matrix; }
    const Matrix44& getNodeWorldMatrix() const override { return m_matrix; }
    bool isNodeWorldMatrixDirty() const override { return false; }
    void updateNodeWorldMatrix() override {}
    void setLocalMatrixAndNotify(const Matrix44&, uint32_t) override {}
    void addNodeTransformListener(WorldTransformationDirtyListener*) override {}
    void removeNodeTransformListener(WorldTransformationDirtyListener*) override {}
    IPhysicsGeometry* getNodeGeometry() const override { return nullptr; }
    void setNodePhysicsObject(std::unique_ptr<PhysicsObject>) override {}
    IPhysicsTerrain* getNodeTerrain() override { return &terrain; }

    FieldTerrain terrain;

private:
    Bt2PhysicsRBObject m_object{nullptr};
    Matrix44 m_matrix;
};

struct Input
{
    Input()
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(-500.0f, 500.0f);
        // One box in twenty stands round the viewer, where the drops fall.
        std::uniform_real_distribution<float> near(-30.0f, 30.0f);
        for (int i = 0; i < BoxCount; ++i) {
            const float x = i % 20 == 0 ? near(random) : place(random);
            const float z = i % 20 == 0 ? near(random) : place(random);
            boxes.emplace_back(x, height(x, z) + BoxHalf, z);
        }
        viewer = Vector3(0.5f, height(0.5f, 0.5f) + 1.8f, 0.5f);
        std::uniform_real_distribution<float> spread(-24.0f, 24.0f);
        std::uniform_real_distribution<float> slant(-0.2f, 0.2f);
        for (int i = 0; i < DropCount; ++i) {
            origins.emplace_back(viewer.x + spread(random), viewer.y + 20.0f, viewer.z + spread(random));
            Vector3 d(slant(random), -1.0f, slant(random));
            directions.push_back(d * (1.0f / d.length()));
        }
    }
    // The highest sample around the point: the boxes stand clear of the slope.
    static float height(float x, float z)
    {
        const int sx = std::clamp(int(std::floor(x + 512.0f)), 0, FieldSide - 2);
        const int sz = std::clamp(int(std::floor(z + 512.0f)), 0, FieldSide - 2);
        return std::max({sampleHeight(sx, sz), sampleHeight(sx + 1, sz), sampleHeight(sx, sz + 1),
                         sampleHeight(sx + 1, sz + 1)});
    }
    std::vector<btVector3> boxes;
    Vector3 viewer;
    std::vector<Vector3> origins;
    std::vector<Vector3> directions;
};

const Input& input()
{
    static const Input instance;
    return instance;
}

btBoxShape& boxShape()
{
    static btBoxShape shape(btVector3(BoxHalf, BoxHalf, BoxHalf));
    return shape;
}

// The game's context with its terrain body and the boxes, and a handler around the viewer.
struct EngineScene
{
    explicit EngineScene(uint32_t refreshesPerUpdate) : handler(64, 64, 0xFF, refreshesPerUpdate, 0xFF, 5, 1.0f)
    {
        context.addTerrainBody(&terrainNode);
        for (const btVector3& position : input().boxes) {
            auto body = std::make_unique<btRigidBody>(0.0f, nullptr, &boxShape());
            body->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
            context.getWorld()->addRigidBody(body.get(), 0xFF, 0);
            bodies.push_back(std::move(body));
        }
        handler.setTerrainRootNode(&terrainNode);
    }
    ~EngineScene()
    {
        for (auto& body : bodies)
            context.getWorld()->removeRigidBody(body.get());
    }
    void update() { handler.update(context, input().viewer, Vector3(0.6f, -0.2f, -0.8f), 0.49999997f); }

    TerrainNode terrainNode;
    Context context;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    LowResCollisionHandler handler;
};

// A stock Bullet world of the same boxes over Bullet's heightfield (centred vertically).
struct StockScene
{
    StockScene()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration),
          terrainShape(FieldSide, FieldSide, field.getHeights(), HeightScale / 65535.0f, 0.0f, HeightScale, 1,
                       PHY_SHORT, false)
    {
        terrain.setCollisionShape(&terrainShape);
        terrain.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, HeightScale * 0.5f, 0)));
        world.addCollisionObject(&terrain);
        boxes.resize(BoxCount);
        for (int i = 0; i < BoxCount; ++i) {
            boxes[size_t(i)].setCollisionShape(&boxShape());
            boxes[size_t(i)].setWorldTransform(btTransform(btQuaternion::getIdentity(), input().boxes[size_t(i)]));
            world.addCollisionObject(&boxes[size_t(i)]);
        }
    }
    ~StockScene()
    {
        for (auto& box : boxes)
            world.removeCollisionObject(&box);
        world.removeCollisionObject(&terrain);
    }
    // The samples, apart from the engine scene's.
    FieldTerrain field;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld world;
    btHeightfieldTerrainShape terrainShape;
    btCollisionObject terrain;
    std::vector<btCollisionObject> boxes;
};

// One scene refreshed whole before any drop falls.
EngineScene& fullScene()
{
    static EngineScene* scene = [] {
        auto* made = new EngineScene(100000);
        made->update();
        return made;
    }();
    return *scene;
}

StockScene& stockScene()
{
    static StockScene scene;
    return scene;
}

void engineDrops(const EngineScene& scene, std::vector<float>& out)
{
    out.resize(DropCount);
    for (int i = 0; i < DropCount; ++i)
        out[size_t(i)] = scene.handler.raycast(input().origins[size_t(i)], input().directions[size_t(i)], MaxDistance);
}

void stockDrops(StockScene& scene, std::vector<float>& out)
{
    out.resize(DropCount);
    for (int i = 0; i < DropCount; ++i) {
        const Vector3& o = input().origins[size_t(i)];
        const Vector3& d = input().directions[size_t(i)];
        const btVector3 from(o.x, o.y, o.z);
        const btVector3 to = from + btVector3(d.x, d.y, d.z) * MaxDistance;
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        scene.world.rayTest(from, to, callback);
        out[size_t(i)] = callback.hasHit() ? callback.m_closestHitFraction * MaxDistance : MaxDistance;
    }
}

// Drops that land within a cell of Bullet's, counting only those whose path below the box
// tops stays clear of the box outlines (boxes are smaller than a cell).
std::string compare(const std::vector<float>& engine, const std::vector<float>& stock, bool& same)
{
    uint32_t checked = 0;
    uint32_t wrong = 0;
    for (int i = 0; i < DropCount; ++i) {
        const Vector3& o = input().origins[size_t(i)];
        const Vector3& d = input().directions[size_t(i)];
        const Vector3 hit = o + d * stock[size_t(i)];
        bool clear = true;
        for (const btVector3& box : input().boxes) {
            const float top = box.y() + BoxHalf;
            const Vector3 sink = o + d * ((o.y - top) / -d.y);
            const float reach = BoxHalf + 1.5f;
            const auto near = [&](const Vector3& p) {
                return std::fabs(p.x - box.x()) < reach && std::fabs(p.z - box.z()) < reach;
            };
            if (near(hit) || near(sink)) {
                clear = false;
                break;
            }
        }
        if (!clear)
            continue;
        ++checked;
        if (!(std::fabs(engine[size_t(i)] - stock[size_t(i)]) <= 1.0f))
            ++wrong;
    }
    same = wrong == 0 && checked > DropCount / 2;
    return std::to_string(wrong) + " of " + std::to_string(checked) + " clear drops off by more than a cell";
}

void BM_LowResRaycast(benchmark::State& state)
{
    const EngineScene& scene = fullScene();
    std::vector<float> engine;
    std::vector<float> stock;
    engineDrops(scene, engine);
    stockDrops(stockScene(), stock);
    bool same = false;
    const std::string message = compare(engine, stock, same);
    if (!benchCheck(state, same && scene.handler.getActiveSpheres() == 5, message))
        return;
    for (auto _ : state) {
        engineDrops(scene, engine);
        benchmark::DoNotOptimize(engine.data());
    }
    state.SetItemsProcessed(state.iterations() * DropCount);
}
BENCHMARK(BM_LowResRaycast);

void BM_BulletRayTestDrops(benchmark::State& state)
{
    std::vector<float> stock;
    for (auto _ : state) {
        stockDrops(stockScene(), stock);
        benchmark::DoNotOptimize(stock.data());
    }
    state.SetItemsProcessed(state.iterations() * DropCount);
}
BENCHMARK(BM_BulletRayTestDrops);

// A frame's update of a full window: 16 stale vertices and 5 spheres probed again.
void BM_LowResUpdate16(benchmark::State& state)
{
    static EngineScene* scene = [] {
        auto* made = new EngineScene(16);
        for (int i = 0; i < 400; ++i)
            made->update();
        return made;
    }();
    for (auto _ : state) {
        scene->update();
        benchmark::DoNotOptimize(scene->handler.getWindow().getLastRefreshCount());
    }
}
BENCHMARK(BM_LowResUpdate16);
} // namespace
