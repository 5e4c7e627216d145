/*
 * Drives a physics context through frames and checks the outcome where a step's results are handed
 * over. update() collects the step started before it, works off queued commands and starts the
 * next step on the physics thread, so what a frame does to the bodies shows one call later. Tests
 * that look at results therefore follow a frame with update(0.0f), which collects and starts
 * nothing, or with fetchResults(). ContextBody puts bodies into the context's world and takes them
 * out again, while FakeNode records the poses written back.
 */
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IJointBreakReport.h"
#include "engine/physics/IWakeUpReport.h"

#include "PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using physicstest::FakeNode;
using Context = Bt2ScenegraphPhysicsContext;

namespace
{
// 0.004 ms longer than the fixed step of 16.666 ms, so a frame makes one sub-step due rather than
// none. The remainder adds up slowly: after 120 frames it is 0.48 ms, far from a second sub-step.
constexpr float FrameMs = 16.67f;

// A body of the context's world that writes its poses back into a node, as the adding of
// nodes builds them; taken out of the world again before the context goes.
struct ContextBody
{
    // The shape and the node are borrowed and must outlive the body, so tests declare them first.
    // A mass of 0 makes a static body, and node may be null.
    ContextBody(Context& owner, btCollisionShape* shape, btScalar mass, const btVector3& position, FakeNode* node)
        : context(owner)
    {
        const btTransform start(btQuaternion::getIdentity(), position);
        motionState = std::make_unique<Context::DynamicMotionState>(&context, start, btTransform::getIdentity());
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        body = std::make_unique<btRigidBody>(mass, motionState.get(), shape, inertia);
        // The body is built from the motion state and the motion state points back to the body, so
        // this half of the link has to wait until the body exists.
        motionState->body = body.get();
        userData.node = node;
        // Bullet keeps the bare address of userData, so a ContextBody has to stay where it was
        // built. Its unique_ptr members rule out copying, and a vector holds it through a pointer.
        body->setUserPointer(&userData);
        context.getWorld()->addRigidBody(body.get());
    }
    ~ContextBody()
    {
        // Collects a step that may still be running; otherwise the body would be taken out of the
        // world while the physics thread works on it.
        context.fetchResults();
        context.getWorld()->removeRigidBody(body.get());
    }
    Context& context;
    Context::TransformUserData userData;
    // Members are destroyed in reverse order, so the body goes before the motion state it points
    // to.
    std::unique_ptr<Context::DynamicMotionState> motionState;
    std::unique_ptr<btRigidBody> body;
};

struct WakeUps : IWakeUpReport
{
    void onWakeUp(IPhysicsNode* node) override { nodes.push_back(node); }
    std::vector<IPhysicsNode*> nodes;
};

Matrix44 translation(float x, float y, float z)
{
    Matrix44 m;
    m.setTranslation(Vector3(x, y, z));
    return m;
}
} // namespace

TEST(PhysicsStep, TimingValuesAndUpdateIndices)
{
    Context context;
    // Before any step.
    EXPECT_FLOAT_EQ(context.getLastSimulatedTime(), 16.666666f);
    EXPECT_FLOAT_EQ(context.getLastRequestedTime(), 16.666666f);
    EXPECT_EQ(context.getLastSubSteps(), 0u);
    EXPECT_EQ(context.getUpdateIndex(), 0);

    // A frame time of 0, a time scale of 0 or the simulation off start nothing.
    const struct
    {
        float frame, scale;
        bool enabled;
    } idle[] = {{0.0f, 1.0f, true}, {FrameMs, 0.0f, true}, {FrameMs, 1.0f, false}};
    for (const auto& c : idle) {
        context.setTimeScale(c.scale);
        context.setSimulationEnabled(c.enabled);
        context.update(c.frame);
        EXPECT_FALSE(context.isSimulating());
        context.update(c.frame);
        EXPECT_EQ(context.getUpdateIndex(), 0);
    }
    context.setTimeScale(1.0f);
    context.setSimulationEnabled(true);

    // 100 ms against 3 sub-steps: clamped, less simulated than asked for.
    context.update(100.0f);
    // Collects the 100 ms step and starts nothing. 100 ms would be 6 sub-steps of 16.666 ms, but 3
    // are allowed, so 49.998 ms are simulated while the requested time still reads 100.
    context.update(0.0f);
    EXPECT_EQ(context.getUpdateIndex(), 1);
    EXPECT_EQ(context.getLastSubSteps(), 3u);
    EXPECT_FLOAT_EQ(context.getLastRequestedTime(), 100.0f);
    EXPECT_LT(context.getLastSimulatedTime(), 100.0f);
    EXPECT_NEAR(context.getLastSimulatedTime(), 3 * 16.666f, 0.01f);
    EXPECT_NEAR(context.getLastNonInterpolatedTime(), 3 * 16.666f, 0.01f);

    // 50 ms of extra time: three more sub-steps allowed, 50 ms more asked for.
    context.addExtraUpdateTime(50.0f);
    // 150 ms would be 9 sub-steps; the usual 3 plus the 3 that the extra 50 ms bring make 6. This
    // frame uses the extra time up, as the ordinary one below shows.
    context.update(100.0f);
    context.update(0.0f);
    EXPECT_EQ(context.getLastSubSteps(), 6u);
    EXPECT_FLOAT_EQ(context.getLastRequestedTime(), 150.0f);

    // An ordinary frame: simulated time follows the requested one.
    context.update(FrameMs);
    context.update(0.0f);
    EXPECT_FLOAT_EQ(context.getLastRequestedTime(), FrameMs);
    EXPECT_EQ(context.getUpdateIndex(), 3);

    // Simulated once updateIndex is two past, also across the 16-bit wrap.
    for (int frame = 0; frame < 65536; ++frame) {
        // The subtractions below are done in int, so the casts bring them back to 16 bits: with
        // index 1, index - 2 is -1 and becomes 65535, which must count as simulated.
        const uint16_t index = context.getUpdateIndex();
        ASSERT_FALSE(context.isUpdateIndexSimulated(index));
        ASSERT_FALSE(context.isUpdateIndexSimulated(static_cast<uint16_t>(index - 1)));
        ASSERT_TRUE(context.isUpdateIndexSimulated(static_cast<uint16_t>(index - 2)));
        ASSERT_TRUE(context.isUpdateIndexSimulated(static_cast<uint16_t>(index - 100)));
        // A thousandth of a millisecond starts a step and moves the index but seldom makes a
        // sub-step due: the 65536 rounds together ask for about 65.5 ms. They also bring the index
        // full circle to the 3 it had before the loop.
        context.update(0.001f);
    }
    context.fetchResults();
    EXPECT_EQ(context.getUpdateIndex(), 3);
}

// Script values far beyond any frame: Bullet's int count of due sub-steps would overflow, and
// tens of millions of sub-steps would hang the frame.
TEST(PhysicsStep, HugeExtraTimeOrTimeScaleIsClampedAndLaterFramesStepNormally)
{
    // 1e12 ms would be about 6e10 sub-steps, beyond the range of int; 1e9 ms about 6e7, which fits
    // but takes far too long. In plain float arithmetic FLT_MAX becomes infinite when it is added
    // twice or multiplied by the frame time.
    const struct
    {
        float extraMs, scale;
    } cases[] = {{1e12f, 1.0f}, {1e9f, 1.0f}, {FLT_MAX, 1.0f}, {0.0f, 1e30f}, {0.0f, FLT_MAX}};
    const float maxStepMs = 16.666f * static_cast<float>(Context::MaxSubStepsPerUpdate);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "extra " << c.extraMs << ", scale " << c.scale);
        Context context;
        btSphereShape shape(0.5f);
        FakeNode node;
        ContextBody ball(context, &shape, 1.0f, btVector3(0, 10, 0), &node);
        test::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        context.addExtraUpdateTime(c.extraMs);
        context.addExtraUpdateTime(c.extraMs);
        context.setTimeScale(c.scale);
        context.update(FrameMs);
        context.fetchResults();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_LE(context.getLastSubSteps(), Context::MaxSubStepsPerUpdate);
        EXPECT_GE(context.getLastSubSteps(), 3u);
        EXPECT_LE(context.getLastRequestedTime(), maxStepMs * 1.001f);
        EXPECT_TRUE(std::isfinite(context.getLastSimulatedTime()));
        const btVector3 position = ball.body->getWorldTransform().getOrigin();
        EXPECT_TRUE(std::isfinite(position.x()) && std::isfinite(position.y()) && std::isfinite(position.z()));
        // One warning while the clamping lasts (the time scale stays).
        context.update(FrameMs);
        context.fetchResults();
        // The first update spent the extra time, so those cases are back to normal by the second;
        // a huge scale is clamped twice and still warns once. ASSERT, since the next line reads
        // element 0.
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_NE(log.warnings[0].find("clamped"), std::string::npos) << log.warnings[0];

        // Back to ordinary frames: one sub-step each, the time as asked.
        context.setTimeScale(1.0f);
        for (int frame = 0; frame < 3; ++frame)
            context.update(FrameMs);
        context.fetchResults();
        EXPECT_EQ(context.getLastSubSteps(), 1u);
        EXPECT_FLOAT_EQ(context.getLastRequestedTime(), FrameMs);
        EXPECT_EQ(log.warnings.size(), 1u);
    }

    // A huge debt of extra time does not swallow later requests for good.
    Context context;
    context.addExtraUpdateTime(-FLT_MAX);
    context.addExtraUpdateTime(-FLT_MAX);
    // If the debt were kept in full, adding maxStepMs would not move it. It is limited to about
    // -maxStepMs, so this call brings it to 0 and the next leaves 50 ms: 100 + 50 gives 150 ms and
    // 6 sub-steps.
    context.addExtraUpdateTime(maxStepMs);
    context.addExtraUpdateTime(50.0f);
    context.update(100.0f);
    context.update(0.0f);
    EXPECT_EQ(context.getLastSubSteps(), 6u);
    EXPECT_NEAR(context.getLastRequestedTime(), 150.0f, 0.1f);
}

TEST(PhysicsStep, CommandArraysKeep128RecordsAndFree129)
{
    Context context;
    for (uint32_t count : {128u, 129u}) {
        SCOPED_TRACE(count);
        for (uint32_t i = 0; i < count; ++i) {
            Context::PhysicsCommand command;
            command.type = i % (Context::NumCommandTypes + 2); // types past 18 are ignored
            if (command.type == Context::SetHeightfieldLayer) {
                // A remove frees its block, though no node carries a heightfield.
                command.payload.setHeightfieldLayer.data = new uint8_t[16];
                command.payload.setHeightfieldLayer.remove = true;
            }
            context.queueCommand(command);
            Context::JointCommand joint;
            joint.jointId = i;
            joint.type = i % (Context::NumJointCommandTypes + 1);
            context.queueJointCommand(joint);
        }
        // Room grows in blocks of 32: 128 records need (128 + 31) / 32 = 4 blocks, 129 need 160 /
        // 32 = 5, which makes 160.
        EXPECT_EQ(context.getCommandCapacity(), (count + 31) / 32 * 32);
        context.update(FrameMs);
        // Starting a step works off both arrays and then decides on their memory: with 128 records
        // it is kept for the next frame, with 129 it is given back.
        EXPECT_EQ(context.getCommandCapacity(), count > 128 ? 0u : 128u);
        EXPECT_EQ(context.getJointCommandCapacity(), count > 128 ? 0u : 128u);
        context.fetchResults();
    }
}

TEST(PhysicsStep, WakeUpReportsAtTheFirstWriteBackAndAfterARest)
{
    Context context;
    WakeUps reports;
    context.addWakeUpReport(&reports);
    btSphereShape sphere(0.5f);
    FakeNode node;
    node.object->setFlags(PhysicsObject::RIGID_BODY | PhysicsObject::WAKE_UP_REPORTS);
    ContextBody falling(context, &sphere, 1, btVector3(0, 100, 0), &node);
    const std::vector<IPhysicsNode*> once{&node};

    context.update(FrameMs); // starts the first step
    EXPECT_TRUE(reports.nodes.empty());
    context.update(FrameMs); // its first write-back
    EXPECT_EQ(reports.nodes, once);
    context.update(FrameMs); // moving on: no new report
    context.update(0.0f);
    EXPECT_EQ(reports.nodes, once);
    EXPECT_EQ(node.writes, 3u);

    // At rest for two hand-overs, then moving again.
    falling.body->forceActivationState(ISLAND_SLEEPING);
    context.update(FrameMs);
    context.update(0.0f);
    // Bullet leaves the motion state of a sleeping body alone, so no pose arrives, and this gap is
    // what makes the next write-back a first one again.
    EXPECT_EQ(node.writes, 3u);
    falling.body->activate(true);
    context.update(FrameMs);
    context.update(0.0f);
    EXPECT_EQ(reports.nodes, (std::vector<IPhysicsNode*>{&node, &node}));

    // A body without the flag is written back but not reported.
    node.object->setFlags(PhysicsObject::RIGID_BODY);
    falling.body->forceActivationState(ISLAND_SLEEPING);
    context.update(FrameMs);
    context.update(0.0f);
    falling.body->activate(true);
    context.update(FrameMs);
    context.update(0.0f);
    EXPECT_EQ(reports.nodes.size(), 2u);
}

TEST(PhysicsStep, WriteBackSetsTheLocalMatrixUnderTheParentOncePerStep)
{
    Context context;
    btSphereShape sphere(0.5f);
    FakeNode parent;
    // Turned a quarter about y, scaled by 2 and moved.
    parent.local = Matrix44(0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 10, 5, 0, 1);
    FakeNode child(&parent);
    child.local = translation(7, 7, 7);
    // World position (3, 50, 4) under this parent is local (-2, 22.5, -3.5): x is 2 * -3.5 + 10, y
    // is 2 * 22.5 + 5 and z is -2 * -2. The fall then lowers y a little.
    ContextBody body(context, &sphere, 1, btVector3(3, 50, 4), &child);

    context.update(50.0f); // three sub-steps
    context.update(0.0f);
    EXPECT_EQ(child.writes, 1u);
    EXPECT_EQ(child.lastSource, 1u);
    // The fake works out its world matrix from the parent's and the local one just written, so a
    // world pose equal to the motion state's shows that the parent's turn, scale and offset were
    // taken out.
    child.updateNodeWorldMatrix();
    const btVector3& origin = body.motionState->graphicsTransform.getOrigin();
    EXPECT_NEAR(child.world.m[12], origin.x(), 1e-4f);
    EXPECT_NEAR(child.world.m[13], origin.y(), 1e-4f);
    EXPECT_NEAR(child.world.m[14], origin.z(), 1e-4f);
    EXPECT_LT(origin.y(), 50.0f);
    for (int i : {0, 5, 10})
        EXPECT_NEAR(child.world.m[i], 1.0f, 1e-5f);
    EXPECT_NEAR(body.motionState->linearVelocity[1], body.body->getLinearVelocity().y(), 0.0f);
    EXPECT_LT(body.motionState->linearVelocity[1], 0.0f);

    // A parent that cannot be inverted leaves the local matrix as it was.
    parent.local = Matrix44(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1);
    parent.dirty = true;
    // The body goes on falling, so an unchanged matrix means that the write was left out, not that
    // the pose was the same.
    const Matrix44 before = child.local;
    context.update(FrameMs);
    context.update(0.0f);
    EXPECT_EQ(child.writes, 1u);
    EXPECT_TRUE(child.local == before);
    EXPECT_FALSE(parent.dirty); // brought up to date first

    // Without a parent the world pose is the local matrix.
    FakeNode root;
    ContextBody rootBody(context, &sphere, 1, btVector3(-3, 20, 0), &root);
    context.update(FrameMs);
    context.update(0.0f);
    EXPECT_EQ(root.writes, 1u);
    EXPECT_NEAR(root.local.m[12], -3.0f, 1e-5f);
    EXPECT_NEAR(root.local.m[13], rootBody.motionState->graphicsTransform.getOrigin().y(), 1e-6f);
}

TEST(PhysicsStep, PairTimingsAppearOnlyAfterTheStepIsFetched)
{
    // The manager is one for the process, so the timing switch outlives this context and has to be
    // turned off again before the test ends.
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    Context context;
    btBoxShape floorShape(btVector3(50, 1, 50));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    FakeNode node;
    ContextBody floor(context, &floorShape, 0, btVector3(0, -1, 0), nullptr);
    // Half height 0.5 at y 0.49 sinks the box 0.01 into the floor, whose top is at 0, so the pair
    // has contact in the first step.
    ContextBody box(context, &boxShape, 1, btVector3(0, 0.49f, 0), &node);
    manager.setPairTimingEnabled(true);
    context.update(FrameMs);
    // The thread may have finished the step, but nothing is published before the fetch.
    EXPECT_EQ(manager.getPairTimingCount(), 0u);
    context.fetchResults();
    ASSERT_EQ(manager.getPairTimingCount(), 1u);
    const void* a = nullptr;
    const void* b = nullptr;
    EXPECT_GE(manager.getPairTiming(0, a, b), 0.0f);
    // The lower address comes first in a pair, and where the two bodies were allocated decides
    // which that is, so either is accepted.
    EXPECT_TRUE((a == floor.body.get() && b == box.body.get()) || (a == box.body.get() && b == floor.body.get()));
    EXPECT_LT(a, b);
    manager.setPairTimingEnabled(false);
    EXPECT_EQ(manager.getPairTimingCount(), 0u);
    context.update(FrameMs);
    context.fetchResults();
    EXPECT_EQ(manager.getPairTimingCount(), 0u);
}

TEST(PhysicsStep, TheThreadIsNamedWithItsStackAndPriority)
{
    Context context;
    // The thread names itself before it takes its first step.
    context.update(FrameMs);
    // Once a step has been fetched the thread has named itself; asking for the name earlier would
    // race with its start.
    context.fetchResults();
    const Thread& thread = context.getThread();
    ASSERT_TRUE(thread.isRunning());
    const auto handle = static_cast<pthread_t>(thread.getId());
    char name[32] = {};
    ASSERT_EQ(pthread_getname_np(handle, name, sizeof(name)), 0);
    EXPECT_STREQ(name, "PhysicsThread");
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(handle, &attributes), 0);
    size_t stackSize = 0;
    pthread_attr_getstacksize(&attributes, &stackSize);
    pthread_attr_destroy(&attributes);
#if defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds give every thread four times the stack it asks for.
    EXPECT_EQ(stackSize, 4u * 0x80000u);
#else
    EXPECT_EQ(stackSize, 0x80000u);
#endif
    EXPECT_EQ(thread.getPriorityLevel(), 2);
}

// Bullet itself as the judge: the same box dropped on the same floor in a stock world,
// stepped raw with the same times, ends where the context's world puts it.
TEST(PhysicsStep, ABoxDroppedOnAFloorRestsWhereAStockWorldPutsIt)
{
    btBoxShape floorShape(btVector3(20, 0.5f, 20));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    const btTransform floorPose(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0));
    // The tilt of 0.3 radians makes the box tumble before it settles, so the end pose depends on
    // many contact solves and a difference in settings would show.
    const btTransform boxPose(btQuaternion(btVector3(1, 0, 1).normalized(), 0.3f), btVector3(0.2f, 3, -0.1f));
    const int frames = 120;

    btDefaultCollisionConfiguration configuration(
        Bt2PhysicsContextManager::CollisionConfiguration::makeConstructionInfo());
    btCollisionDispatcher dispatcher(&configuration);
    btHashedOverlappingPairCache pairCache;
    btDbvtBroadphase broadphase(&pairCache);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld stock(&dispatcher, &broadphase, &solver, &configuration);
    // These settings have to match those of the context's world, since the two results are
    // compared to within 1e-5.
    stock.setGravity(btVector3(0, -9.81f, 0));
    stock.setForceUpdateAllAabbs(false);
    btContactSolverInfo& info = stock.getSolverInfo();
    info.m_splitImpulsePenetrationThreshold = -0.04f;
    info.m_numIterations = 20;
    info.m_solverMode |= 0x70;
    btDefaultMotionState stockFloorState(floorPose), stockBoxState(boxPose);
    btVector3 inertia;
    boxShape.calculateLocalInertia(1, inertia);
    btRigidBody stockFloor(0, &stockFloorState, &floorShape);
    btRigidBody stockBox(1, &stockBoxState, &boxShape, inertia);
    stock.addRigidBody(&stockFloor);
    stock.addRigidBody(&stockBox);

    Context context; // sets the contact breaking threshold both worlds share
    FakeNode node;
    ContextBody floor(context, &floorShape, 0, floorPose.getOrigin(), nullptr);
    ContextBody box(context, &boxShape, 1, btVector3(0, 0, 0), &node);
    // ContextBody starts a body without rotation, so the tilted pose is set afterwards, and in
    // three places: the body, its motion state and its interpolation transform have to agree, as
    // they do in the stock world.
    box.body->setWorldTransform(boxPose);
    box.motionState->graphicsTransform = boxPose;
    box.body->setInterpolationWorldTransform(boxPose);

    for (int i = 0; i < frames; ++i)
        stock.stepSimulation(FrameMs * 0.001f, 3, 0.016666f);
    for (int i = 0; i < frames; ++i)
        context.update(FrameMs);
    context.fetchResults();
    EXPECT_EQ(context.getUpdateIndex(), frames);

    // 120 frames are about 2 s, while the drop of some 2.5 m takes about 0.7 s, which leaves the
    // box time to settle.
    const btTransform& expected = stockBox.getWorldTransform();
    const btTransform& actual = box.body->getWorldTransform();
    EXPECT_LT(expected.getOrigin().y(), 0.6f); // at rest on the floor
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual.getOrigin()[i], expected.getOrigin()[i], 1e-5f) << i;
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(actual.getBasis()[i][j], expected.getBasis()[i][j], 1e-5f) << i << j;
    }
    EXPECT_NEAR(node.local.m[13], box.motionState->graphicsTransform.getOrigin().y(), 1e-6f);
    // The stock bodies are declared after their world and so are destroyed before it, and its
    // destructor still walks the objects left in it.
    stock.removeRigidBody(&stockBox);
    stock.removeRigidBody(&stockFloor);
}

// Under ThreadSanitizer: the main thread queues commands and nodes while the thread steps.
TEST(PhysicsContextThreads, AThousandFramesWhileTheMainThreadQueues)
{
    Context context;
    btBoxShape floorShape(btVector3(50, 1, 50));
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    ContextBody floor(context, &floorShape, 0, btVector3(0, -1, 0), nullptr);
    std::vector<std::unique_ptr<FakeNode>> nodes;
    std::vector<std::unique_ptr<ContextBody>> boxes;
    for (int i = 0; i < 8; ++i) {
        nodes.push_back(std::make_unique<FakeNode>());
        boxes.push_back(std::make_unique<ContextBody>(context, &boxShape, 1, btVector3(i * 1.5f, 2.0f + i, 0),
                                                      nodes.back().get()));
    }
    std::vector<std::unique_ptr<FakeNode>> queued;
    for (int frame = 0; frame < 1000; ++frame) {
        context.update(FrameMs);
        // Stays true until the results are fetched, even if the thread is done already, so the
        // check does not depend on timing.
        ASSERT_TRUE(context.isSimulating());
        Context::PhysicsCommand command;
        command.type = Context::SetVelocity;
        command.node = nodes[frame % nodes.size()].get();
        context.queueCommand(command);
        Context::JointCommand joint;
        joint.type = Context::SetBreakForce;
        context.queueJointCommand(joint);
        queued.push_back(std::make_unique<FakeNode>());
        context.addToPhysics(queued.back().get());
        if (frame % 10 == 0) {
            // A node that dies before the hand-over leaves the queue.
            context.forgetNode(queued.back().get());
            // Destroys the node, so the context has to be told to forget its address first.
            queued.pop_back();
        }
    }
    context.fetchResults();
    // The last frame queued its records after its update, so they are still waiting and have to be
    // worked off here. Of 1000 nodes, 100 were forgotten, which leaves 900.
    context.processCommands();
    EXPECT_EQ(context.getNumAddedNodes(), queued.size());
    EXPECT_EQ(context.getUpdateIndex(), 1000);
    for (const auto& node : nodes)
        EXPECT_GT(node->writes, 0u);
}

// A joint made breakable by its command breaks once Bullet disables it; the listener
// decides whether it is removed, and it leaves the breakable list either way.
TEST(PhysicsStep, BrokenJointsAskTheirListenerAndLeaveTheBreakableList)
{
    struct Listener : IJointBreakReport
    {
        bool onJointBreak(uint32_t jointId, float breakingForce) override
        {
            calls.push_back(jointId);
            force = breakingForce;
            return remove;
        }
        bool remove = false;
        std::vector<uint32_t> calls;
        float force = 0.0f;
    };
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove);
        Context context;
        Listener listener;
        listener.remove = remove;
        btSphereShape sphere(0.5f);
        ContextBody fixed(context, &sphere, 0, btVector3(0, 10, 0), nullptr);
        ContextBody hanging(context, &sphere, 1, btVector3(0, 8, 0), nullptr);
        // The pivots meet at y 9: 10 - 1 from the fixed sphere and 8 + 1 from the hanging one. The
        // joint therefore starts unstrained and then has to carry the weight.
        auto* constraint = new btPoint2PointConstraint(*fixed.body, *hanging.body, btVector3(0, -1, 0),
                                                       btVector3(0, 1, 0));
        context.getWorld()->addConstraint(constraint);
        Context::Simulation& simulation = context.getSimulation();
        Context::JointRecord& record = simulation.jointsById[7];
        record.id = 7;
        record.constraint = constraint;
        record.listener = &listener;
        constraint->setUserConstraintPtr(&record);

        Context::JointCommand command;
        command.jointId = 7;
        command.type = Context::SetBreakForce;
        command.payload.setBreakForce.force = 0.001f; // far below the hanging weight
        context.queueJointCommand(command);
        command.jointId = 8; // no such joint: ignored
        context.queueJointCommand(command);
        context.update(FrameMs);
        EXPECT_EQ(simulation.breakableJoints, std::vector<btTypedConstraint*>{constraint});
        // The force times the solver's step, which is Bullet's 1/60 until the first sub-step.
        const float threshold = constraint->getBreakingImpulseThreshold();
        EXPECT_FLOAT_EQ(threshold, 0.001f * (1.0f / 60.0f));
        // Collects the first step, in which the joint broke, and asks the listener. The joint is
        // off the list from then on, so the listener hears of it once.
        context.update(FrameMs);
        context.fetchResults();
        EXPECT_EQ(listener.calls, std::vector<uint32_t>{7});
        // The listener is given the impulse threshold, about 1.67e-5, and not the force of 0.001
        // from the command.
        EXPECT_FLOAT_EQ(listener.force, threshold);
        EXPECT_TRUE(simulation.breakableJoints.empty());
        EXPECT_EQ(simulation.jointsById.count(7), remove ? 0u : 1u);
        // A joint the listener wants kept stays on record, disabled. It refers to both bodies, so
        // it has to be removed before they are destroyed at the end of the round.
        if (!remove) {
            EXPECT_FALSE(constraint->isEnabled());
            context.removeJointNow(7);
            EXPECT_EQ(simulation.jointsById.count(7), 0u);
        }
        context.removeJointNow(7); // gone: ignored
    }
}

TEST(PhysicsStep, AnUnbreakableForceTakesAJointOffTheBreakableList)
{
    Context context;
    btSphereShape sphere(0.5f);
    ContextBody a(context, &sphere, 0, btVector3(0, 10, 0), nullptr);
    ContextBody b(context, &sphere, 0, btVector3(0, 8, 0), nullptr);
    auto* constraint = new btPoint2PointConstraint(*a.body, *b.body, btVector3(0, -1, 0), btVector3(0, 1, 0));
    context.getWorld()->addConstraint(constraint);
    Context::Simulation& simulation = context.getSimulation();
    simulation.jointsById[1].constraint = constraint;
    Context::JointCommand command;
    command.jointId = 1;
    command.type = Context::SetBreakForce;
    // 5 puts the joint on the list, 6 finds it there already, and 10000000 counts as unbreakable
    // and takes it off. A second entry made by 6 could stay behind and would fail the check for an
    // empty list.
    for (float force : {5.0f, 6.0f, 10000000.0f}) {
        command.payload.setBreakForce.force = force;
        context.queueJointCommand(command);
    }
    // No step has been started, so the commands can be worked off directly, in the order they were
    // queued; the threshold shows that the last one won.
    context.processCommands();
    EXPECT_TRUE(simulation.breakableJoints.empty());
    EXPECT_EQ(constraint->getBreakingImpulseThreshold(), FLT_MAX);
    context.removeJointNow(1);
}
