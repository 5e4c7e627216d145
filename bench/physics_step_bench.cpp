// One frame of physics for 1,000 boxes resting in a grid on a floor, kept awake so that
// every frame moves and writes back all of them: the context's update (fetch the step,
// hand over with the pose write-back into the scene nodes, start the next step on its
// thread) against a raw stepSimulation of a stock Bullet world with the same settings and
// the same bodies. Both worlds are checked to hold the boxes at the same places.
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/scene/TransformGroup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;

constexpr int GridSide = 32;
constexpr int BoxCount = 1000;
constexpr float FrameMs = 16.67f;
constexpr float FixedStep = 0.016666f;

btTransform boxPose(int i)
{
    const float x = static_cast<float>(i % GridSide) * 2.0f - GridSide;
    const float z = static_cast<float>(i / GridSide) * 2.0f - GridSide;
    return btTransform(btQuaternion::getIdentity(), btVector3(x, 0.6f, z));
}

struct Shapes
{
    btBoxShape floor{btVector3(100, 0.5f, 100)};
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    btVector3 inertia{0, 0, 0};
    Shapes() { box.calculateLocalInertia(1, inertia); }
};

void keepAwake(btRigidBody& body) { body.setActivationState(DISABLE_DEACTIVATION); }

// The context's world with a scene node per box under one root.
struct EngineScene
{
    explicit EngineScene(Shapes& shapes) : root("root")
    {
        Bt2World* world = context.getWorld();
        floorBody = std::make_unique<btRigidBody>(0, nullptr, &shapes.floor);
        floorBody->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
        world->addRigidBody(floorBody.get());
        for (int i = 0; i < BoxCount; ++i) {
            auto* node = new TransformGroup("box");
            root.insertChild(node, static_cast<uint32_t>(i));
            nodes.push_back(node);
            auto state = std::make_unique<Context::DynamicMotionState>(&context, boxPose(i), btTransform::getIdentity());
            auto body = std::make_unique<btRigidBody>(1, state.get(), &shapes.box, shapes.inertia);
            state->body = body.get();
            auto userData = std::make_unique<Context::TransformUserData>();
            userData->node = node;
            body->setUserPointer(userData.get());
            keepAwake(*body);
            world->addRigidBody(body.get());
            states.push_back(std::move(state));
            bodies.push_back(std::move(body));
            userDatas.push_back(std::move(userData));
        }
    }
    ~EngineScene()
    {
        context.fetchResults();
        for (auto& body : bodies)
            context.getWorld()->removeRigidBody(body.get());
        context.getWorld()->removeRigidBody(floorBody.get());
    }
    Context context;
    TransformGroup root;
    std::vector<TransformGroup*> nodes;
    std::unique_ptr<btRigidBody> floorBody;
    std::vector<std::unique_ptr<Context::DynamicMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<Context::TransformUserData>> userDatas;
};

// A stock world built with the context's construction info and solver settings.
struct StockScene
{
    explicit StockScene(Shapes& shapes)
        : configuration(Bt2PhysicsContextManager::CollisionConfiguration::makeConstructionInfo()),
          dispatcher(&configuration), broadphase(&pairCache), world(&dispatcher, &broadphase, &solver, &configuration)
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.setForceUpdateAllAabbs(false);
        btContactSolverInfo& info = world.getSolverInfo();
        info.m_splitImpulsePenetrationThreshold = -0.04f;
        info.m_numIterations = 20;
        info.m_solverMode |= 0x70;
        floorBody = std::make_unique<btRigidBody>(0, nullptr, &shapes.floor);
        floorBody->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
        world.addRigidBody(floorBody.get());
        for (int i = 0; i < BoxCount; ++i) {
            states.push_back(std::make_unique<btDefaultMotionState>(boxPose(i)));
            bodies.push_back(std::make_unique<btRigidBody>(1, states.back().get(), &shapes.box, shapes.inertia));
            keepAwake(*bodies.back());
            world.addRigidBody(bodies.back().get());
        }
    }
    ~StockScene()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        world.removeRigidBody(floorBody.get());
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btHashedOverlappingPairCache pairCache;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::unique_ptr<btRigidBody> floorBody;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// After the same frames both worlds hold every box at the same place, and the context has
// written each pose back into its node.
void checkSameWork()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    Shapes shapes;
    EngineScene engine(shapes);
    StockScene stock(shapes);
    for (int frame = 0; frame < 30; ++frame) {
        engine.context.update(FrameMs);
        stock.world.stepSimulation(FrameMs * 0.001f, 3, FixedStep);
    }
    engine.context.update(0.0f); // fetches the last step and writes it back
    for (int i = 0; i < BoxCount; ++i) {
        const btVector3& a = engine.bodies[i]->getWorldTransform().getOrigin();
        const btVector3& b = stock.bodies[i]->getWorldTransform().getOrigin();
        TransformGroup* node = engine.nodes[i];
        node->updateWorldTransformation();
        const float* m = node->getWorldMatrix().m;
        if ((a - b).length() > 1e-4f || std::fabs(m[12] - a.x()) > 1e-4f || std::fabs(m[13] - a.y()) > 1e-4f) {
            std::fprintf(stderr, "physics_step_bench: box %d differs between the worlds\n", i);
            std::abort();
        }
    }
}

void BM_PhysicsContextUpdate(benchmark::State& state)
{
    checkSameWork();
    Shapes shapes;
    EngineScene scene(shapes);
    for (auto _ : state)
        scene.context.update(FrameMs);
    scene.context.fetchResults();
    state.SetItemsProcessed(state.iterations() * BoxCount);
}

void BM_BulletStepSimulation(benchmark::State& state)
{
    checkSameWork();
    Shapes shapes;
    StockScene scene(shapes);
    for (auto _ : state)
        scene.world.stepSimulation(1.0f / 60.0f, 3, FixedStep);
    state.SetItemsProcessed(state.iterations() * BoxCount);
}
} // namespace

BENCHMARK(BM_PhysicsContextUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulletStepSimulation)->Unit(benchmark::kMillisecond)->UseRealTime();
