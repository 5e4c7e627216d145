// One frame of physics for 1,000 box shape nodes built as dynamic rigid bodies by the engine
// (a hull compound per box, materials and mass from the node's object) that fell onto a
// static floor node and rest there, kept awake so that every frame moves and writes back
// all of them: the physics manager's update (fetch the step, hand over with the pose
// write-back into the nodes, start the next step on its thread; the next update's fetch comes
// at once here, so it mostly runs that step itself before the thread wakes) against a raw
// stepSimulation of a stock world holding the same shapes with the same materials and
// masses, stock bodies and stock motion states. Both worlds are checked to drop the boxes
// to the same places.
#include "base/math/BoundingSphere.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/TransformGroup.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int GridSide = 32;
constexpr int BoxCount = 1000;
constexpr float FrameMs = 16.67f;
constexpr float FixedStep = 0.016666f;
// Falling from 1 unit above the floor onto it takes about this many frames; a few boxes
// still rock on an edge then.
constexpr int SettleFrames = 60;

// A quad per face of a box of the given half sizes.
std::unique_ptr<IndexedTriangleSet> boxSet(float hx, float hy, float hz)
{
    const float h[3] = {hx, hy, hz};
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(24, 0);
    set->allocateIndices(36);
    uint32_t v = 0;
    uint32_t i = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            const uint32_t first = v;
            for (int corner = 0; corner < 4; ++corner) {
                float p[3];
                p[axis] = static_cast<float>(side) * h[axis];
                p[(axis + 1) % 3] = (corner & 1) != 0 ? h[(axis + 1) % 3] : -h[(axis + 1) % 3];
                p[(axis + 2) % 3] = (corner & 2) != 0 ? h[(axis + 2) % 3] : -h[(axis + 2) % 3];
                set->setPosition(Vector3(p[0], p[1], p[2]), v++);
            }
            for (uint32_t k : {0u, 1u, 3u, 0u, 3u, 2u})
                set->setIndex(first + k, i++);
        }
    return set;
}

// A mesh the shapes draw nothing of; the physics cooks its triangles.
class BoxGeometry : public Geometry
{
public:
    BoxGeometry(float hx, float hy, float hz) : Geometry("box", true)
    {
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), std::sqrt(hx * hx + hy * hy + hz * hz)));
        setTriangleSet(boxSet(hx, hy, hz));
    }
    void draw(const GeometryDrawArgs&) override {}
};

Vector3 boxPosition(int i)
{
    return Vector3(static_cast<float>(i % GridSide) * 2.0f - GridSide, 1.5f,
                   static_cast<float>(i / GridSide) * 2.0f - GridSide);
}

btRigidBody* bodyOf(BxShape* shape)
{
    auto* object = dynamic_cast<Bt2PhysicsRBObject*>(shape->getPhysicsObject());
    return object != nullptr ? object->getBody() : nullptr;
}

// The floor and the boxes as scene nodes under one root, bodies built by the engine.
struct EngineScene
{
    EngineScene() : root(new TransformGroup("root"))
    {
        floor = new BxShape("floor", new BoxGeometry(60.0f, 0.5f, 60.0f));
        floor->setTranslation(Vector3(0, -0.5f, 0));
        root->insertChild(floor, 0);
        floor->setRigidBodyType(RawTransformGroup::StaticBody, false);
        Geometry* box = new BoxGeometry(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < BoxCount; ++i) {
            auto* shape = new BxShape("box", box);
            shape->setTranslation(boxPosition(i));
            root->insertChild(shape, static_cast<uint32_t>(i + 1));
            shape->setRigidBodyType(RawTransformGroup::DynamicBody, false);
            btRigidBody* body = bodyOf(shape);
            if (body == nullptr)
                std::abort();
            body->setActivationState(DISABLE_DEACTIVATION);
            boxes.push_back(shape);
        }
        if (bodyOf(floor) == nullptr)
            std::abort();
    }
    ~EngineScene()
    {
        PhysicsManager::getInstance().waitForSimulation();
        delete root;
    }
    TransformGroup* root;
    BxShape* floor;
    std::vector<BxShape*> boxes;
};

// A stock world with the context's gravity and solver settings, holding the engine's shapes
// in stock bodies with the engine bodies' materials, masses and thresholds.
struct StockScene
{
    explicit StockScene(const EngineScene& engine)
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration)
    {
        Bt2World* ours = PhysicsManager::getInstance().getContext()->getWorld();
        world.setGravity(ours->getGravity());
        world.getSolverInfo() = ours->getSolverInfo();
        world.setForceUpdateAllAabbs(false);
        btRigidBody* floor = bodyOf(engine.floor);
        btRigidBody::btRigidBodyConstructionInfo floorInfo(0.0f, nullptr, floor->getCollisionShape());
        floorInfo.m_friction = floor->getFriction();
        floorInfo.m_restitution = floor->getRestitution();
        floorBody = std::make_unique<btRigidBody>(floorInfo);
        floorBody->setWorldTransform(floor->getWorldTransform());
        floorBody->setCollisionFlags(floor->getCollisionFlags());
        world.addRigidBody(floorBody.get());
        for (BxShape* shape : engine.boxes) {
            btRigidBody* ours = bodyOf(shape);
            states.push_back(std::make_unique<btDefaultMotionState>(ours->getWorldTransform()));
            const btVector3& inverse = ours->getInvInertiaDiagLocal();
            btRigidBody::btRigidBodyConstructionInfo info(
                1.0f / ours->getInvMass(), states.back().get(), ours->getCollisionShape(),
                btVector3(1.0f / inverse.x(), 1.0f / inverse.y(), 1.0f / inverse.z()));
            info.m_friction = ours->getFriction();
            info.m_restitution = ours->getRestitution();
            info.m_rollingFriction = ours->getRollingFriction();
            info.m_linearDamping = ours->getLinearDamping();
            info.m_angularDamping = ours->getAngularDamping();
            info.m_linearSleepingThreshold = ours->getLinearSleepingThreshold();
            info.m_angularSleepingThreshold = ours->getAngularSleepingThreshold();
            info.m_additionalDamping = false;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(bodies.back().get());
        }
    }
    ~StockScene()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
        world.removeRigidBody(floorBody.get());
    }
    void frame() { world.stepSimulation(FrameMs * 0.001f, 3, FixedStep); }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::unique_ptr<btRigidBody> floorBody;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

void engineFrame() { PhysicsManager::getInstance().update(FrameMs); }

// After the same frames both worlds hold every box at the same place on the floor, and the
// engine has written each pose back into its node.
void checkSameWork()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    EngineScene engine;
    StockScene stock(engine);
    for (int frame = 0; frame < SettleFrames; ++frame) {
        engineFrame();
        stock.frame();
    }
    PhysicsManager::getInstance().update(0.0f); // fetches the last step and writes it back
    PhysicsManager::getInstance().waitForSimulation();
    for (int i = 0; i < BoxCount; ++i) {
        const btVector3& a = bodyOf(engine.boxes[i])->getCenterOfMassPosition();
        const btVector3& b = stock.bodies[i]->getCenterOfMassPosition();
        BxShape* node = engine.boxes[i];
        node->updateWorldTransformation();
        const float* m = node->getWorldMatrix().m;
        // The node holds the pose interpolated into the frame, within a frame's motion of the
        // body's while the boxes still settle.
        if ((a - b).length() > 1e-4f || std::fabs(m[13] - a.y()) > 0.05f || std::fabs(m[12] - a.x()) > 0.05f ||
            a.y() > 0.75f || a.y() < 0.45f) {
            std::fprintf(stderr, "rigid_body_frame_bench: box %d differs between the worlds or is not on the floor\n", i);
            std::abort();
        }
    }
}

void BM_RigidBodyFrame(benchmark::State& state)
{
    checkSameWork();
    EngineScene scene;
    for (int frame = 0; frame < SettleFrames; ++frame)
        engineFrame();
    for (auto _ : state)
        engineFrame();
    state.SetItemsProcessed(state.iterations() * BoxCount);
}

void BM_StockRigidBodyStepSimulation(benchmark::State& state)
{
    checkSameWork();
    EngineScene engine;
    StockScene scene(engine);
    for (int frame = 0; frame < SettleFrames; ++frame)
        scene.frame();
    for (auto _ : state)
        scene.frame();
    state.SetItemsProcessed(state.iterations() * BoxCount);
}
} // namespace

BENCHMARK(BM_RigidBodyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StockRigidBodyStepSimulation)->Unit(benchmark::kMillisecond)->UseRealTime();
