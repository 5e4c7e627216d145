/*
 * Drives the character controllers of the physics context in a real Bullet world and checks where
 * the capsule, its scene node and the bodies it hits end up. Creations, moves and removals are
 * queued; update hands them over and starts a step, and fetchResults completes it. A controller
 * therefore exists only after a first frame, and the results of a move reach the node and the
 * collision flags one hand-over after the step that ran it. ControllerScene wraps this order, and
 * most tests create, run a frame, move and run another. The last test compares climbing with
 * Bullet's own kinematic controller.
 */
#include "engine/physics/Bt2PhysicsCharacterController.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/scene/TransformGroup.h"

#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Context = Bt2ScenegraphPhysicsContext;

namespace
{
// In milliseconds, about one sixtieth of a second; Bullet's own world in the last test takes
// seconds.
constexpr float FrameMs = 16.67f;
constexpr uint32_t All = ~0u;
constexpr float Radius = 0.3f;
// The straight part between the two cap centres, as in Bullet's capsules: the whole character is 1
// + 2 * 0.3 = 1.6 high and its centre stands at 0.8.
constexpr float Height = 1.0f;
constexpr float StepHeight = 0.3f;
// The capsule's centre above the ground it stands on.
constexpr float Stand = Radius + Height / 2;

// The body points at the shape without owning it. Members are destroyed in reverse order, so the
// shape has to stay declared first.
struct Box
{
    std::unique_ptr<btBoxShape> shape;
    std::unique_ptr<btRigidBody> body;
};

// A context with static boxes and one controller on a scene node.
struct ControllerScene
{
    ControllerScene() : node("character") {}
    ~ControllerScene()
    {
        // A step may still be outstanding, so it is fetched before the world is changed. The boxes
        // are declared after the context and die before it; left in the world, their bodies would
        // be dangling pointers when the context is destroyed.
        context.fetchResults();
        for (Box& box : boxes)
            context.getWorld()->removeRigidBody(box.body.get());
    }
    // A mass of 0 makes the body static. The returned reference stays valid when more boxes are
    // added, because the vector moves the owning pointers and not the bodies.
    btRigidBody& addBox(const btVector3& half, const btVector3& position, float mass = 0, int flags = 0)
    {
        Box box;
        box.shape = std::make_unique<btBoxShape>(half);
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            box.shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, box.shape.get(), inertia);
        info.m_startWorldTransform.setOrigin(position);
        box.body = std::make_unique<btRigidBody>(info);
        // Added to the present flags, so the static flag Bullet sets for a mass of 0 is kept.
        box.body->setCollisionFlags(box.body->getCollisionFlags() | flags);
        context.getWorld()->addRigidBody(box.body.get());
        // Has to follow addRigidBody, which gives a dynamic body the world's gravity. Without
        // gravity a box can hang in the air, and its velocity comes from the character alone.
        box.body->setGravity(btVector3(0, 0, 0));
        boxes.push_back(std::move(box));
        return *boxes.back().body;
    }
    // A floor whose top is at y = 0.
    void addFloor() { addBox(btVector3(20, 0.5f, 20), btVector3(0, -0.5f, 0)); }
    // Queues the creation and answers the id at once. Run a frame before using controller() or
    // ghost(), and before sending moves, which a pending controller drops.
    uint32_t create(const Vector3& position, float push = 0)
    {
        node.setTranslation(position);
        // Brings the node's world transformation up to date with the translation before the
        // controller is attached to it.
        node.updateWorldTransformation();
        id = context.createCharacterController(&node, All, Radius, Height, StepHeight, 45, 0, push);
        return id;
    }
    // One frame with its step fetched at once: the moves queued before it run in it.
    void frame()
    {
        context.update(FrameMs);
        context.fetchResults();
    }
    // The vector is a displacement for one move, not a velocity.
    void move(const Vector3& d) { context.moveCharacterController(id, d, All); }
    // at throws for an id that is not there, so a controller still pending or already deleted
    // fails the test instead of being made up.
    Bt2PhysicsCharacterController& controller() { return *context.getSimulation().characterControllers.at(id); }
    btVector3 ghost() { return controller().getGhost()->getWorldTransform().getOrigin(); }

    // Outlives the context, as scene nodes outlive their controllers.
    TransformGroup node;
    Context context;
    std::vector<Box> boxes;
    uint32_t id = ~0u;
};
} // namespace

TEST(CharacterController, CreationRemovalAndUnknownIds)
{
    ControllerScene scene;
    // Ids are handed out before the controllers exist, counting from 0.
    EXPECT_EQ(scene.create(Vector3(0, 2, 0)), 0u);
    const uint32_t second = scene.context.createCharacterController(&scene.node, All, 1, 1, 0.3f, 45, 0, 0);
    EXPECT_EQ(second, 1u);
    // Pending controllers take no moves and no removal beyond dropping the creation.
    scene.context.moveCharacterController(0, Vector3(1, 0, 0), All);
    scene.context.removeCharacterController(second);
    EXPECT_EQ(scene.context.getNumCharacterControllers(), 0u);
    scene.context.processCommands();
    // Of the two creations queued, the second was dropped while pending, so the hand-over makes
    // one controller.
    ASSERT_EQ(scene.context.getNumCharacterControllers(), 1u);
    EXPECT_NEAR(scene.ghost().y(), 2.0f, 1e-6f);
    // Compared as a whole: Bullet starts collision objects with the static flag set, and it must
    // be gone.
    EXPECT_EQ(scene.controller().getGhost()->getCollisionFlags(), btCollisionObject::CF_CHARACTER_OBJECT);

    // Id 1 was handed out but dropped before creation; the other two were never handed out. Each
    // call has to ignore them and leave controller 0 in place.
    for (uint32_t unknown : {1u, 7u, ~0u}) {
        EXPECT_EQ(scene.context.getCharacterControllerCollisionFlags(unknown), 0u);
        scene.context.moveCharacterController(unknown, Vector3(1, 0, 0), All);
        scene.context.setCharacterControllerPosition(unknown, Vector3(1, 0, 0));
        scene.context.removeCharacterController(unknown);
    }
    const int objects = scene.context.getWorld()->getNumCollisionObjects();
    scene.context.removeCharacterController(0);
    // Detached now, deleted at the next hand-over.
    EXPECT_EQ(scene.context.getNumCharacterControllers(), 1u);
    scene.frame();
    EXPECT_EQ(scene.context.getNumCharacterControllers(), 0u);
    EXPECT_EQ(scene.context.getWorld()->getNumCollisionObjects(), objects - 1);
    // The node outlives the controller, so a listener left behind would be called after its
    // deletion.
    EXPECT_EQ(scene.node.getNumWorldTransformationDirtyListeners(), 0u);
}

TEST(CharacterController, AZeroMoveDoesNothingNotEvenRecovery)
{
    // The capsule starts sunk into the floor; only a real move pushes it out.
    for (const float dy : {0.0f, -0.001f}) {
        // The second move is just 1 mm down, so a rise of more than 0.05 can come only from being
        // pushed out of the floor.
        SCOPED_TRACE(dy);
        ControllerScene scene;
        scene.addFloor();
        scene.create(Vector3(0, Stand - 0.1f, 0));
        // Runs the creation; the move has to come after it.
        scene.frame();
        scene.move(Vector3(0, dy, 0));
        scene.frame();
        if (dy == 0.0f)
            EXPECT_EQ(scene.ghost().y(), Stand - 0.1f);
        else
            EXPECT_GT(scene.ghost().y(), Stand - 0.1f + 0.05f);
    }
}

TEST(CharacterController, ADownwardMoveAfterAGroundedOneSnapsByUpToTheStepHeight)
{
    // The same 0.1 move is made in each case. After a grounded move it reaches down as far as 0.3:
    // ground at 0.25 is met, and ground at 0.5 is not, which leaves the capsule 0.2 above it.
    // Without a grounded move before, the capsule drops by the 0.1 asked for.
    const struct
    {
        const char* name;
        float above;
        bool groundedBefore;
        float drop;
    } cases[] = {
        {"grounded, ground within the step height", 0.25f, true, 0.25f},
        {"grounded, ground further down", 0.5f, true, 0.3f},
        {"not grounded before", 0.25f, false, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerScene scene;
        scene.addFloor();
        scene.create(Vector3(0, Stand + 0.05f, 0));
        scene.frame();
        float rest = Stand;
        if (c.groundedBefore) {
            // From 0.05 above the floor, 0.1 down is enough to touch it and leave the controller
            // grounded.
            scene.move(Vector3(0, -0.1f, 0));
            scene.frame();
            ASSERT_TRUE(scene.controller().getMover().onGround);
            // Measured, because the capsule may rest up to 0.01 off the ideal height while the
            // final check allows 1e-4.
            rest = scene.ghost().y();
            EXPECT_NEAR(rest, Stand, 0.01f);
        }
        // The teleport does not clear the grounded state, which the first two cases count on.
        scene.context.setCharacterControllerPosition(scene.id, Vector3(0, rest + c.above, 0));
        scene.move(Vector3(0, -0.1f, 0));
        scene.frame();
        EXPECT_NEAR(scene.ghost().y(), rest + c.above - c.drop, 1e-4f);
    }
}

TEST(CharacterController, WallsStopOrSlideTheMove)
{
    const struct
    {
        const char* name;
        Vector3 move;
        bool slides;
    } cases[] = {
        {"slanted", Vector3(0.5f, 0, 0.5f), true},
        {"head-on", Vector3(0.5f, 0, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerScene scene;
        // The wall's face is at x = 0.5.
        scene.addBox(btVector3(0.5f, 5, 20), btVector3(1, 0, 0));
        // 0.05 from the wall.
        constexpr float Start = 0.5f - Radius - 0.05f;
        // There is no floor: the check that y stays at 1 also shows that a controller falls only
        // by the moves it is given.
        scene.create(Vector3(Start, 1, 0));
        scene.frame();
        scene.move(c.move);
        scene.frame();
        // The slide starts where the move was, not at the wall.
        const btVector3 at = scene.ghost();
        // The x part of the move is lost entirely, even the 0.05 that was free. The slanted move
        // keeps its full 0.5 along z, and the head-on one has nothing left to slide with.
        EXPECT_NEAR(at.x(), Start, 1e-5f);
        EXPECT_NEAR(at.y(), 1.0f, 1e-4f);
        if (c.slides)
            EXPECT_NEAR(at.z(), 0.5f, 1e-4f);
        else
            EXPECT_EQ(at.z(), 0.0f);
    }
}

TEST(CharacterController, OnlyDynamicBodiesArePushedAndOnlyAtASlant)
{
    const struct
    {
        const char* name;
        float mass;
        int flags;
        Vector3 move;
        bool pushed;
    } cases[] = {
        {"dynamic, slanted", 1, 0, Vector3(0.4f, 0, 0.3f), true},
        {"dynamic, head-on", 1, 0, Vector3(0.5f, 0, 0), false},
        {"kinematic", 0, btCollisionObject::CF_KINEMATIC_OBJECT, Vector3(0.4f, 0, 0.3f), false},
        {"static", 0, 0, Vector3(0.4f, 0, 0.3f), false},
    };
    constexpr float Push = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerScene scene;
        // The box's near face is at x = 0.5, and the capsule's side starts at 0.3.
        btRigidBody& box = scene.addBox(btVector3(0.5f, 0.5f, 0.5f), btVector3(1, 1, 0), c.mass, c.flags);
        scene.create(Vector3(0, 1, 0), Push);
        scene.frame();
        // Clears whatever the first frame left, so the velocity read below comes from the move.
        box.setLinearVelocity(btVector3(0, 0, 0));
        box.setAngularVelocity(btVector3(0, 0, 0));
        scene.move(c.move);
        scene.context.update(FrameMs);
        scene.context.fetchResults();
        const btVector3 velocity = box.getLinearVelocity();
        if (!c.pushed) {
            EXPECT_EQ(velocity.length(), 0.0f);
            continue;
        }
        // Each sliding hit pushes once, along the face's normal and away from the character.
        const float walk = std::sqrt(c.move.x * c.move.x + c.move.z * c.move.z);
        // The speed one hit gives a mass of 1: a walk of sqrt(0.16 + 0.09) = 0.5 with a push of
        // 500 gives 0.25.
        const float once = walk * Push / 1000;
        EXPECT_GT(velocity.x(), 0.0f);
        EXPECT_NEAR(velocity.y(), 0.0f, 1e-5f);
        EXPECT_NEAR(velocity.z(), 0.0f, 1e-5f);
        // One move may hit the box several times while it slides, so the count is left open: the
        // speed must be a whole multiple of one push, and at least one.
        const float times = velocity.x() / once;
        EXPECT_NEAR(times, std::round(times), 1e-3f);
        EXPECT_GE(std::round(times), 1.0f);
    }
}

TEST(CharacterController, MovingTheNodeByHandCancelsTheQueuedMovesAndTeleports)
{
    ControllerScene scene;
    scene.create(Vector3(0, 1, 0));
    scene.frame();
    scene.move(Vector3(1, 0, 0));
    // Comes after the move was queued and before it ran. If the move survived, the capsule would
    // end away from x = 5.
    scene.node.setTranslation(Vector3(5, 2, 0));
    scene.frame();
    scene.frame();
    EXPECT_NEAR(scene.ghost().x(), 5.0f, 1e-6f);
    EXPECT_NEAR(scene.ghost().y(), 2.0f, 1e-6f);
    EXPECT_NEAR(scene.node.getTranslation().x, 5.0f, 1e-6f);
    // The controller's own writes to the node are no moves by hand: its moves go on.
    scene.move(Vector3(1, 0, 0));
    // The first frame runs the move, and the second hands its result to the node.
    scene.frame();
    scene.frame();
    EXPECT_NEAR(scene.ghost().x(), 6.0f, 1e-5f);
    EXPECT_NEAR(scene.node.getTranslation().x, 6.0f, 1e-5f);
}

TEST(CharacterController, SetPositionDropsTheMovesQueuedBeforeIt)
{
    ControllerScene scene;
    scene.create(Vector3(0, 1, 0));
    scene.frame();
    scene.move(Vector3(3, 0, 0));
    // Splits the queue: the 3 along x before it is dropped, or x would end at 13, and the 1 along
    // z after it still runs from the new position.
    scene.context.setCharacterControllerPosition(scene.id, Vector3(10, 1, 0));
    scene.move(Vector3(0, 0, 1));
    scene.frame();
    EXPECT_NEAR(scene.ghost().x(), 10.0f, 1e-5f);
    EXPECT_NEAR(scene.ghost().z(), 1.0f, 1e-5f);
}

TEST(CharacterController, TheFlagsTellAMoveThatEndedOnTheGround)
{
    ControllerScene scene;
    scene.addFloor();
    scene.create(Vector3(0, Stand + 0.05f, 0));
    scene.frame();
    // No move has ended yet, so no flag is set, although the floor is close below.
    EXPECT_EQ(scene.context.getCharacterControllerCollisionFlags(scene.id), 0u);
    scene.move(Vector3(0.1f, -0.1f, 0));
    scene.frame();
    // The flags are published like the node's position, at the hand-over after the step.
    scene.frame();
    // The value 4 is the bit for ground contact, and the comparison requires that no other bit is
    // set.
    EXPECT_EQ(scene.context.getCharacterControllerCollisionFlags(scene.id), 4u);
    // Up and away from the floor: the move ends in the air.
    scene.context.setCharacterControllerPosition(scene.id, Vector3(0, 5, 0));
    scene.move(Vector3(0.1f, 0, 0));
    scene.frame();
    scene.frame();
    EXPECT_EQ(scene.context.getCharacterControllerCollisionFlags(scene.id), 0u);
}

TEST(CharacterController, AMoveReachesTheNodeTwoHandOversLater)
{
    ControllerScene scene;
    scene.create(Vector3(0, 1, 0));
    // Creates the controller and leaves the step unfetched, as in a running game loop, so the move
    // below is queued while that step is outstanding.
    scene.context.update(FrameMs);
    // Requested in frame n, after its physics update.
    scene.move(Vector3(1, 0, 0));
    std::vector<float> seen;
    for (int frame = 1; frame <= 3; ++frame) {
        scene.context.update(FrameMs);
        seen.push_back(scene.node.getTranslation().x);
    }
    scene.context.fetchResults();
    // The first update starts the step that runs the move, so the node has not changed yet. The
    // second brings the result, and the third shows that the move is not applied again.
    EXPECT_FLOAT_EQ(seen[0], 0.0f);
    EXPECT_NEAR(seen[1], 1.0f, 1e-5f);
    EXPECT_NEAR(seen[2], 1.0f, 1e-5f);
}

TEST(CharacterController, AStepIsClimbedAsBulletsOwnControllerClimbsIt)
{
    // Floor at y = 0, and from x = 1 on a step 0.25 high.
    const btVector3 floorHalf(1, 0.5f, 5), floorAt(0, -0.5f, 0);
    // The floor ends at x = 1 with its top at -0.5 + 0.5 = 0. The step spans x = 1 to 5 with its
    // top at -0.25 + 0.5 = 0.25, below the step height of 0.3.
    const btVector3 stepHalf(2, 0.5f, 5), stepAt(3, -0.25f, 0);
    const btVector3 walk(0.05f, 0, 0);
    // 40 moves of 0.05 walk 2 units, well past the edge at x = 1.
    constexpr int Moves = 40;

    ControllerScene scene;
    scene.addBox(floorHalf, floorAt);
    scene.addBox(stepHalf, stepAt);
    scene.create(Vector3(0, Stand + 0.01f, 0));
    scene.frame();
    for (int i = 0; i < Moves; ++i) {
        // The downward part takes the place of gravity and keeps the character on the ground
        // between steps.
        scene.move(Vector3(walk.x(), -0.1f, 0));
        scene.frame();
    }
    const btVector3 engine = scene.ghost();
    EXPECT_GT(engine.x(), 1.5f);
    EXPECT_NEAR(engine.y(), 0.25f + Stand, 0.01f);

    // The library's controller in a plain world of the same boxes.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostPairs;
    // Without this callback the ghost's pair cache stays empty, and the library's controller would
    // find no contacts to recover from.
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    btBoxShape floorShape(floorHalf), stepShape(stepHalf);
    btRigidBody floor(0, nullptr, &floorShape), step(0, nullptr, &stepShape);
    floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), floorAt));
    step.setWorldTransform(btTransform(btQuaternion::getIdentity(), stepAt));
    world.addRigidBody(&floor);
    world.addRigidBody(&step);
    // The library's controller turns its ghost from z up to the up axis: the same capsule
    // along z stands upright.
    btCapsuleShapeZ capsule(Radius, Height);
    btPairCachingGhostObject ghost;
    ghost.setCollisionShape(&capsule);
    ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    ghost.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, Stand + 0.01f, 0)));
    world.addCollisionObject(&ghost, btBroadphaseProxy::CharacterFilter,
                             btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
    btKinematicCharacterController character(&ghost, &capsule, StepHeight, btVector3(0, 1, 0));
    // The engine's sweeps allow no penetration.
    world.getDispatchInfo().m_allowedCcdPenetration = 0;
    world.addAction(&character);
    // Bullet takes this as the displacement for each simulation step, so it matches the engine's
    // walk per move.
    character.setWalkDirection(walk);
    // The 60 steps after the walk let the character settle on the step before the heights are
    // compared.
    for (int i = 0; i < Moves + 60; ++i) {
        if (i == Moves)
            character.setWalkDirection(btVector3(0, 0, 0));
        // At most one substep of the same length as the time passed, so each call advances exactly
        // one step.
        world.stepSimulation(1.0f / 60, 1, 1.0f / 60);
    }
    const btVector3 library = ghost.getWorldTransform().getOrigin();
    // The character, the ghost and the bodies are declared after the world and die before it, so
    // they are taken out first.
    world.removeAction(&character);
    world.removeCollisionObject(&ghost);
    world.removeRigidBody(&step);
    world.removeRigidBody(&floor);
    EXPECT_GT(library.x(), 1.5f);
    // Only the heights have to agree closely; along x both need just to have passed 1.5, well onto
    // the step.
    EXPECT_NEAR(engine.y(), library.y(), 1e-3f);
}
