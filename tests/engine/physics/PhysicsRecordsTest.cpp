/*
 * Checks the state that physics objects, their context and the process-wide managers keep between
 * calls, with fake nodes in place of a scene. Setters raise change bits on an object, while flags
 * such as QUEUED and ADDED tell where it stands with its context. An update() starts a step that
 * stays open until the next update() or a fetch; nodes handed in meanwhile wait on a list and are
 * added at the next hand-over.
 */
#include "engine/physics/Bt2PhysicsContextManager.h"
#include "engine/physics/Bt2PhysicsRBObject.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/IContactReport.h"
#include "engine/physics/IJointBreakReport.h"
#include "engine/physics/ITriggerReport.h"
#include "engine/physics/IWakeUpReport.h"
#include "engine/physics/PhysicsManager.h"

#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PhysicsRecords, RigidBodiesStartWithTheirDefaults)
{
    Bt2PhysicsRBObject body(nullptr);
    EXPECT_EQ(body.getFlags(), 0x80cu);
    EXPECT_EQ(body.getCollisionMask(), 255u);
    EXPECT_EQ(body.getRestitution(), 0.0f);
    EXPECT_EQ(body.getStaticFriction(), 0.5f);
    EXPECT_EQ(body.getDynamicFriction(), 0.5f);
    EXPECT_EQ(body.getRollingFriction(), -1.0f);
    EXPECT_EQ(body.getLinearDamping(), 0.0f);
    EXPECT_EQ(body.getMass(), 1.0f);
    EXPECT_EQ(body.getPendingChanges(), 0u);
}

// Each case starts from a new body, so bits raised by one setter can't hide in the result of the
// next. The comparison is exact, so a setter that raises a bit too many fails as well.
TEST(PhysicsRecords, SettersReportTheirBitsAndEqualValuesNothing)
{
    using B = Bt2PhysicsRBObject;
    const struct
    {
        void (*set)(B&);
        uint32_t bit;
    } cases[] = {
        {[](B& b) { b.setCollisionMask(3); }, B::CHANGED_COLLISION_MASK},
        {[](B& b) { b.setRestitution(0.5f); }, B::CHANGED_RESTITUTION},
        {[](B& b) { b.setStaticFriction(0.9f); }, B::CHANGED_FRICTION},
        {[](B& b) { b.setDynamicFriction(0.1f); }, B::CHANGED_FRICTION},
        {[](B& b) { b.setRollingFriction(0.2f); }, B::CHANGED_FRICTION},
        {[](B& b) { b.setLinearDamping(0.3f); }, B::CHANGED_DAMPING},
        {[](B& b) { b.setAngularDamping(0.4f); }, B::CHANGED_DAMPING},
        {[](B& b) { b.setMass(5); }, B::CHANGED_MASS},
        {[](B& b) { b.setSolverIterationCount(8); }, B::CHANGED_SOLVER_ITERATIONS},
        {[](B& b) { b.setCollisionMask(255); }, 0},
        {[](B& b) { b.setStaticFriction(0.5f); }, 0},
        {[](B& b) { b.setDensity(2); }, 0}, // no body yet: the density is only stored
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        B body(nullptr);
        cases[i].set(body);
        EXPECT_EQ(body.getPendingChanges(), cases[i].bit) << i;
    }
    // Zero is lifted to a small positive minimum, 0.00001 for mass and 0.0001 for density. The two
    // setters share the MASS flag: setMass() raises it and setDensity() lowers it, so the later
    // call decides.
    B body(nullptr);
    body.setMass(0);
    EXPECT_EQ(body.getMass(), 0.00001f);
    EXPECT_TRUE(body.hasFlags(PhysicsObject::MASS));
    body.setDensity(0);
    EXPECT_EQ(body.getDensity(), 0.0001f);
    EXPECT_FALSE(body.hasFlags(PhysicsObject::MASS));
}

TEST(PhysicsRecords, ABodyEntersItsContextsQueueOncePerBatch)
{
    Bt2ScenegraphPhysicsContext context;
    {
        Bt2PhysicsRBObject body(nullptr);
        body.setContext(&context);
        // QUEUED comes from setContext() alone, before a setter has run; it is separate from the
        // list of pending body updates, which stays empty below.
        EXPECT_TRUE(body.hasFlags(PhysicsObject::QUEUED));
        body.setRestitution(0.1f);
        body.setMass(2);
        // Without a body the changes wait in the object; the body is built from its fields.
        EXPECT_TRUE(context.getPendingBodyUpdates().empty());
        EXPECT_EQ(body.getPendingChanges(), Bt2PhysicsRBObject::CHANGED_RESTITUTION | Bt2PhysicsRBObject::CHANGED_MASS);
    }
    // A deleted body leaves the queue.
    EXPECT_TRUE(context.getPendingBodyUpdates().empty());
}

// What clone() carries over depends on the class. The plain object copies its flags whole, ADDED
// included; the context object's copy starts with no flags; the rigid body's copy drops ADDED and
// MASS but keeps DYNAMIC.
TEST(PhysicsRecords, ClonesKeepKindAndOptionsButNotState)
{
    PhysicsObject plain(PhysicsObject::ADDED | PhysicsObject::RIGID_BODY);
    EXPECT_EQ(plain.clone(nullptr)->getFlags(), plain.getFlags());

    Bt2ContextPhysicsObject queued;
    queued.setContext(nullptr);
    EXPECT_EQ(queued.clone(nullptr)->getFlags(), 0u);

    Bt2PhysicsRBObject body(nullptr);
    body.setFlags(body.getFlags() | PhysicsObject::ADDED | PhysicsObject::DYNAMIC | PhysicsObject::MASS);
    body.setMass(7);
    body.setLinearDamping(0.5f);
    std::unique_ptr<PhysicsObject> copy = body.clone(nullptr);
    auto* copiedBody = dynamic_cast<Bt2PhysicsRBObject*>(copy.get());
    ASSERT_NE(copiedBody, nullptr);
    // The source had mass 7, yet the copy is back at 1, as the mass goes with the MASS flag.
    // Damping 0.5 survives without raising a change bit.
    EXPECT_EQ(copiedBody->getFlags(), 0x80cu | PhysicsObject::DYNAMIC);
    EXPECT_EQ(copiedBody->getMass(), 1.0f);
    EXPECT_EQ(copiedBody->getLinearDamping(), 0.5f);
    EXPECT_EQ(copiedBody->getPendingChanges(), 0u);
    copiedBody->markAdded(nullptr);
    EXPECT_EQ(copiedBody->getFlags() & PhysicsObject::StateMask, PhysicsObject::ADDED);
}

TEST(PhysicsRecords, TheContextQueuesAddsWhileAStepRunsAndAddsThemAtTheHandOver)
{
    Bt2ScenegraphPhysicsContext context;
    physicstest::FakeNode a, b;
    context.addToPhysics(&a);
    EXPECT_TRUE(context.isAdded(&a));
    EXPECT_EQ(a.object->getFlags(), static_cast<uint32_t>(PhysicsObject::ADDED));
    context.update(16.67f); // the step runs until the next frame
    ASSERT_TRUE(context.isSimulating());
    // During the step b joins the waiting list once despite the two calls, and a, which is already
    // in, doesn't join it. The second update() takes b over, so four calls make two added nodes.
    context.addToPhysics(&b);
    context.addToPhysics(&b);
    context.addToPhysics(&a);
    EXPECT_TRUE(context.isQueued(&b));
    EXPECT_FALSE(context.isQueued(&a));
    EXPECT_FALSE(context.isAdded(&b));
    EXPECT_EQ(b.object->getFlags(), static_cast<uint32_t>(PhysicsObject::QUEUED));
    context.update(16.67f);
    EXPECT_TRUE(context.isAdded(&b));
    EXPECT_FALSE(context.isQueued(&b));
    EXPECT_EQ(b.object->getFlags(), static_cast<uint32_t>(PhysicsObject::ADDED));
    EXPECT_EQ(context.getNumAddedNodes(), 2u);
    context.forgetNode(&a);
    EXPECT_FALSE(context.isAdded(&a));
    // Closes the step before the fake nodes, which were declared after the context, are destroyed.
    context.fetchResults();
    EXPECT_EQ(PhysicsManager::getInstance().getContext(), PhysicsManager::getInstance().getContext());
}

// The report lists neither sort nor drop duplicates: registering first, second, first gives three
// entries in that order. The joint break listener is a single slot, and the last call replaces the
// one before.
TEST(PhysicsRecords, ReportListenersKeepTheirOrderAndTheJointBreakListenerIsOne)
{
    struct Listener : ITriggerReport, IWakeUpReport, IContactReport, IJointBreakReport
    {
        bool onTrigger(IPhysicsNode*, IPhysicsNode*, IPhysicsNode*, uint32_t, int32_t) override { return false; }
        void onWakeUp(IPhysicsNode*) override {}
        void onContact(IPhysicsNode*, IPhysicsNode*, uint32_t, const Vector3&, const Vector3&,
                       const Vector3&) override
        {
        }
        bool onJointBreak(uint32_t, float) override { return false; }
    } first, second;
    Bt2ScenegraphPhysicsContext context;
    EXPECT_EQ(context.getJointBreakReport(), nullptr);
    for (Listener* listener : {&first, &second, &first}) {
        context.addTriggerReport(listener);
        context.addWakeUpReport(listener);
        context.addContactReport(listener);
        context.setJointBreakReport(listener);
    }
    EXPECT_EQ(context.getTriggerReports(), (std::vector<ITriggerReport*>{&first, &second, &first}));
    EXPECT_EQ(context.getWakeUpReports(), (std::vector<IWakeUpReport*>{&first, &second, &first}));
    EXPECT_EQ(context.getContactReports(), (std::vector<IContactReport*>{&first, &second, &first}));
    EXPECT_EQ(context.getJointBreakReport(), &first);
}

// Waiting and handing over are separate: the wait ends the simulation but leaves b queued, and it
// takes another update() to add b. That update() opens a new step, which the next wait closes
// before the context is destroyed.
TEST(PhysicsRecords, TheManagersContextCanBeDestroyedAndComesBackEmpty)
{
    PhysicsManager& manager = PhysicsManager::getInstance();
    physicstest::FakeNode a, b;
    manager.getContext()->addToPhysics(&a);
    manager.update(16.67f);
    manager.getContext()->addToPhysics(&b);
    // Waiting for the step fetches it; the queued node waits for the next hand-over.
    manager.waitForSimulation();
    EXPECT_FALSE(manager.getContext()->isSimulating());
    EXPECT_TRUE(manager.getContext()->isQueued(&b));
    manager.update(16.67f);
    EXPECT_TRUE(manager.getContext()->isAdded(&b));
    manager.waitForSimulation();
    manager.waitForSimulation(); // no step: nothing
    // The second call meets a manager without a context and must do nothing. getContext() then
    // builds a new one that knows neither a nor b.
    manager.destroyContext();
    manager.destroyContext();
    EXPECT_FALSE(manager.getContext()->isAdded(&a));
    EXPECT_EQ(manager.getContext()->getNumAddedNodes(), 0u);
    manager.getContext()->forgetNode(&a); // a node removed afterwards finds the new one
}

// The manager is one instance for the process, so the shutdown at the end outlasts this test.
TEST(PhysicsRecords, ThePhysicsLibraryIsSetUpUntilShutdown)
{
    Bt2PhysicsContextManager& manager = Bt2PhysicsContextManager::getInstance();
    EXPECT_TRUE(manager.init());
    EXPECT_TRUE(manager.isInitialized());
    manager.shutdown();
    EXPECT_FALSE(manager.isInitialized());
}

// A queued object can leave in two ways, by being destroyed or by removeFromContext(). Both must
// take the node off the waiting list; otherwise the next hand-over would add a node that had been
// withdrawn.
TEST(PhysicsRecords, AQueuedContextObjectTakesItsNodeOffTheWaitingList)
{
    Bt2ScenegraphPhysicsContext context;
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy);
        physicstest::FakeNode node;
        node.object = std::make_unique<Bt2ContextPhysicsObject>();
        // Opens a step first, because addToPhysics() queues a node only while one is running.
        context.update(16.67f);
        context.addToPhysics(&node);
        auto* object = static_cast<Bt2ContextPhysicsObject*>(node.object.get());
        EXPECT_EQ(object->getContext(), &context);
        EXPECT_EQ(object->getFlags(), static_cast<uint32_t>(PhysicsObject::CONTEXT_OBJECT | PhysicsObject::QUEUED));
        ASSERT_TRUE(context.isQueued(&node));
        // After reset() the object pointer dangles, so the object's own state is checked just in
        // the other branch.
        if (destroy) {
            node.object.reset();
        } else {
            object->removeFromContext();
            EXPECT_EQ(object->getContext(), nullptr);
            EXPECT_EQ(object->getFlags(), static_cast<uint32_t>(PhysicsObject::CONTEXT_OBJECT));
        }
        EXPECT_FALSE(context.isQueued(&node));
        // The next hand-over adds nothing.
        context.update(16.67f);
        EXPECT_FALSE(context.isAdded(&node));
        context.fetchResults();
    }
}

// Switched off, update() opens no step and leaves the update index at 0, so addToPhysics() has
// nothing to wait for and skips the queue.
TEST(PhysicsRecords, WithTheSimulationOffNodesAreAddedAtOnce)
{
    Bt2ScenegraphPhysicsContext context;
    context.setSimulationEnabled(false);
    context.update(16.67f);
    EXPECT_FALSE(context.isSimulating());
    physicstest::FakeNode node;
    context.addToPhysics(&node);
    EXPECT_TRUE(context.isAdded(&node));
    EXPECT_EQ(context.getUpdateIndex(), 0);
}
