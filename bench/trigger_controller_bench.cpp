// The trigger pass and the character controller's move. The pass over 1,000 trigger pairs
// (each a box resting inside its own trigger) is timed against one raw contactPairTest per
// pair on the same world; both must find every pair touching. One controller move over a
// floor is timed against btKinematicCharacterController::playerStep of the same capsule in
// the same world (with its preStep, the library's penetration recovery); both must stand at
// the same height.
#include "engine/physics/Bt2PhysicsCharacterController.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/IPhysicsNode.h"
#include "engine/physics/ITriggerReport.h"

#include "BenchCheck.h"

#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Context = Bt2ScenegraphPhysicsContext;
using UserData = Context::TransformUserData;

// Both touching checks expect exactly this count. At 40 pairs a row the grid has 25 rows.
constexpr int PairCount = 1000;
constexpr float FrameMs = 16.67f;

// The smallest node a body's user data can point to: no parent, no children, one matrix. One
// instance serves all flagged bodies of a scene.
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
    // Without a parent, local and world matrix are the same, so one field serves both and it is
    // never dirty.
    const Matrix44& getNodeWorldMatrix() const override { return matrix; }
    bool isNodeWorldMatrixDirty() const override { return false; }
    void updateNodeWorldMatrix() override {}
    void setLocalMatrixAndNotify(const Matrix44& m, uint32_t) override { matrix = m; }
    void addNodeTransformListener(WorldTransformationDirtyListener*) override {}
    void removeNodeTransformListener(WorldTransformationDirtyListener*) override {}
    IPhysicsGeometry* getNodeGeometry() const override { return nullptr; }
    void setNodePhysicsObject(std::unique_ptr<PhysicsObject>) override {}
    Matrix44 matrix;
};

// Counts reports without looking at which nodes they name, so it gives a number of calls, not of
// distinct pairs.
struct Counter : ITriggerReport
{
    bool onTrigger(IPhysicsNode*, IPhysicsNode*, IPhysicsNode*, uint32_t, int32_t) override
    {
        ++count;
        return false;
    }
    uint32_t count = 0;
};

// Keeps a body together with the user data its raw user pointer refers to. Moving the struct moves
// only the two pointers, so the addresses known to the world stay valid. Despite the name, it also
// holds the boxes of mass 1.
struct StaticBody
{
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<UserData> userData;
};

// Bodies of the context's world, out of it again before the context goes.
struct Scene
{
    ~Scene()
    {
        // Any running step is finished before the world is changed. The bodies must then be
        // removed by hand: the vector is destroyed before the context, which would be left with
        // dangling pointers.
        context.fetchResults();
        for (StaticBody& b : bodies)
            context.getWorld()->removeRigidBody(b.body.get());
    }
    // Creates a body, adds it to the world and keeps ownership in bodies. The shape is only
    // borrowed and must outlive the scene. The returned reference survives growth of the vector,
    // since the body itself is on the heap.
    btRigidBody& add(btCollisionShape* shape, float mass, const btVector3& at, uint32_t flags, int collisionFlags)
    {
        StaticBody b;
        btVector3 inertia(0, 0, 0);
        // Bullet treats mass 0 as static, and such a body keeps zero inertia.
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        b.body = std::make_unique<btRigidBody>(info);
        // Or-ed in, because the constructor has already set the static flag for a body of mass 0.
        b.body->setCollisionFlags(b.body->getCollisionFlags() | collisionFlags);
        // Floor and crates pass 0 and get no user data, so their user pointer stays null.
        if (flags != 0) {
            b.userData = std::make_unique<UserData>();
            b.userData->flags = flags;
            b.userData->node = &node;
            b.body->setUserPointer(b.userData.get());
        }
        context.getWorld()->addRigidBody(b.body.get());
        // Has to follow addRigidBody, which gives a dynamic body the world's gravity. Set earlier,
        // it would be overwritten and the boxes could fall out of their triggers.
        b.body->setGravity(btVector3(0, 0, 0));
        bodies.push_back(std::move(b));
        return *bodies.back().body;
    }

    Context context;
    Node node;
    std::vector<StaticBody> bodies;
};

struct TriggerInput
{
    TriggerInput()
    {
        for (int i = 0; i < PairCount; ++i) {
            // Pair 47 stands at x = 7 * 4 = 28, z = 1 * 4 = 4. Triggers are 2 wide and 4 apart, so
            // neighbours never touch and each box meets one trigger.
            const btVector3 at(static_cast<float>(i % 40) * 4.0f, 0, static_cast<float>(i / 40) * 4.0f);
            triggers.push_back(&scene.add(&triggerShape, 0, at, UserData::HasNode | UserData::Trigger | UserData::TriggerOption,
                                          btCollisionObject::CF_NO_CONTACT_RESPONSE));
            // The box reaches 0.3 + 0.25 = 0.55 in x and 0.2 + 0.25 = 0.45 in y, well within the
            // trigger's half size of 1.
            boxes.push_back(&scene.add(&boxShape, 1, at + btVector3(0.3f, 0.2f, 0), UserData::HasNode, 0));
        }
        // pass() reads the world's pair cache without stepping the world, so one step is completed
        // first.
        scene.context.startSimulation(1, FrameMs);
        scene.context.fetchResults();
    }
    // Tests each trigger directly against the box of the same index, so the two vectors must stay
    // in step.
    uint32_t rawTouching()
    {
        struct Result : btCollisionWorld::ContactResultCallback
        {
            btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                     const btCollisionObjectWrapper*, int, int) override
            {
                // A pair can deliver several contact points; a flag instead of a counter makes it
                // count once.
                touching = true;
                return 0;
            }
            bool touching = false;
        };
        uint32_t count = 0;
        for (size_t i = 0; i < triggers.size(); ++i) {
            Result result;
            scene.context.getWorld()->contactPairTest(triggers[i], boxes[i], result);
            count += result.touching ? 1u : 0u;
        }
        return count;
    }
    // Runs the collecting and reporting on the current pairs. The count is reset first, so the
    // result covers this pass alone.
    uint32_t pass()
    {
        Bt2PhysicsOverlapCallback& callback = scene.context.getSimulation().overlapCallback;
        counter.count = 0;
        callback.collectTriggerContacts(scene.context.getWorld()->getBroadphase()->getOverlappingPairCache());
        callback.reportTriggers(listeners);
        return counter.count;
    }

    // The shapes are declared before the scene so that they outlive the bodies using them.
    btBoxShape triggerShape{btVector3(1, 1, 1)};
    btBoxShape boxShape{btVector3(0.25f, 0.25f, 0.25f)};
    Scene scene;
    std::vector<btRigidBody*> triggers;
    std::vector<btRigidBody*> boxes;
    Counter counter;
    // Points at this object's own counter, so a copied input would still report to the original.
    std::vector<ITriggerReport*> listeners{&counter};
};

void BM_TriggerPass(benchmark::State& state)
{
    TriggerInput input;
    // The first pass's count is dropped; the check takes a repeated pass, which is what the loop
    // times.
    input.pass();
    if (!benchCheck(state, input.pass() == PairCount && input.rawTouching() == PairCount, "touching trigger pairs"))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(input.pass());
}
BENCHMARK(BM_TriggerPass);

void BM_RawContactPairTestPerTrigger(benchmark::State& state)
{
    TriggerInput input;
    if (!benchCheck(state, input.rawTouching() == PairCount, "touching trigger pairs"))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(input.rawTouching());
}
BENCHMARK(BM_RawContactPairTestPerTrigger);

// A floor with a few crates on it, one engine controller and one of the library's, far apart.
struct ControllerInput
{
    static constexpr float Radius = 0.3f;
    // For Bullet's capsule this is the distance between the cap centres: the whole is 1 + 2 * 0.3
    // = 1.6 tall and its centre rests about 0.8 above the floor.
    static constexpr float Height = 1.0f;
    static constexpr float Step = 0.3f;

    ControllerInput()
    {
        scene.add(&floorShape, 0, btVector3(0, -0.5f, 0), 0, 0);
        // Crate 7 stands at x = 2 * 3 - 6 = 0, z = 1 * 3 + 2 = 5. The nearest row starts at z =
        // 1.5, clear of both capsules, which move along z = 0.
        for (int i = 0; i < 20; ++i)
            scene.add(&crateShape, 0, btVector3(static_cast<float>(i % 5) * 3 - 6, 0.5f, static_cast<float>(i / 5) * 3 + 2), 0, 0);
        engine = std::make_unique<Bt2PhysicsCharacterController>(&scene.context, &scene.node, ~0u, Radius, Height, Step,
                                                                 45.0f, 0.0f, 0.0f);
        engine->getGhost()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.85f, 0)));
        ghost.setCollisionShape(&capsule);
        ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        // Starts 0.05 above the resting height, like the engine's, and 40 away in x so that the
        // two never meet.
        ghost.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(40, 0.85f, 0)));
        scene.context.getWorld()->addCollisionObject(&ghost, 0xFFFF, 0xFFFF);
        // The engine's sweeps allow no penetration; the library's read it here.
        scene.context.getWorld()->getDispatchInfo().m_allowedCcdPenetration = 0;
        library = std::make_unique<btKinematicCharacterController>(&ghost, &capsule, Step, btVector3(0, 1, 0));
        scene.context.startSimulation(1, FrameMs);
        scene.context.fetchResults();
        // Lets both settle on the floor before heights are compared. An even number of moves also
        // returns both side signs to 1.
        for (int i = 0; i < 30; ++i) {
            engineMove();
            libraryMove();
        }
    }
    ~ControllerInput()
    {
        // The ghost is declared after the scene and so dies before the world; it must leave the
        // world here.
        scene.context.getWorld()->removeCollisionObject(&ghost);
        engine.reset();
    }
    // Back and forth along x, pressed to the floor.
    void engineMove()
    {
        // Flipped before use: the first move goes to -0.05, the next back by 0.05, so timing any
        // number of moves causes no drift towards the crates.
        engineSide = -engineSide;
        engine->getMover().move(scene.context.getWorld(), btVector3(0.05f * engineSide, -0.1f, 0), ~0u);
    }
    void libraryMove()
    {
        librarySide = -librarySide;
        // Bullet takes this as the displacement of one step, not a speed, so it matches the
        // engine's 0.05. No downward part is needed, as playerStep applies its own gravity.
        library->setWalkDirection(btVector3(0.05f * librarySide, 0, 0));
        // preStep is the library's penetration recovery, which the engine's move runs too.
        library->preStep(scene.context.getWorld());
        library->playerStep(scene.context.getWorld(), 1.0f / 60);
    }
    float engineHeight() const { return engine->getGhost()->getWorldTransform().getOrigin().y(); }
    float libraryHeight() const { return ghost.getWorldTransform().getOrigin().y(); }
    // Compares capsule centres with a tolerance, since two different algorithms settle them:
    // 0.8004 and 0.8010 would pass.
    bool sameHeight() const { return std::fabs(engineHeight() - libraryHeight()) < 1e-3f; }

    // Half sizes: 0.5 in y with the centre at -0.5 puts the floor's top at 0, and 60 in x leaves
    // room for the capsule at 40.
    btBoxShape floorShape{btVector3(60, 0.5f, 60)};
    btBoxShape crateShape{btVector3(0.5f, 0.5f, 0.5f)};
    Scene scene;
    std::unique_ptr<Bt2PhysicsCharacterController> engine;
    // The library's controller turns its ghost from z up to the up axis.
    btCapsuleShapeZ capsule{Radius, Height};
    btPairCachingGhostObject ghost;
    std::unique_ptr<btKinematicCharacterController> library;
    float engineSide = 1;
    float librarySide = 1;
};

void BM_CharacterControllerMove(benchmark::State& state)
{
    // Building the input includes the settling moves, so the loop times moves of a capsule already
    // standing.
    ControllerInput input;
    if (!benchCheck(state, input.sameHeight(),
                    "standing heights " + std::to_string(input.engineHeight()) + " and " +
                        std::to_string(input.libraryHeight())))
        return;
    for (auto _ : state)
        input.engineMove();
}
BENCHMARK(BM_CharacterControllerMove);

void BM_BulletKinematicPlayerStep(benchmark::State& state)
{
    ControllerInput input;
    if (!benchCheck(state, input.sameHeight(),
                    "standing heights " + std::to_string(input.engineHeight()) + " and " +
                        std::to_string(input.libraryHeight())))
        return;
    // Times preStep together with playerStep, since libraryMove runs both.
    for (auto _ : state)
        input.libraryMove();
}
BENCHMARK(BM_BulletKinematicPlayerStep);
} // namespace
