/*
 * Checks that a Bullet physics context reports Enter, Stay and Leave when bodies meet triggers,
 * and that the table of trigger pairs behind those reports stays consistent. A Scene owns the
 * context, a frame counter and the bodies; its step raises the counter, runs one simulation and
 * fetches the results, while the Recorder notes what the context sends together with that counter.
 * The scene table runs small scenes along this path and compares the notes with the expected
 * frames and nodes. Two further tests hand broadphase proxies straight to the pair callback, with
 * no world and no step involved.
 */
#include "engine/physics/Bt2PhysicsContextSimulation.h"
#include "engine/physics/Bt2PhysicsTriggers.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/ITriggerReport.h"

#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using physicstest::FakeNode;
using Context = Bt2ScenegraphPhysicsContext;
using UserData = Context::TransformUserData;

namespace
{
// Just above a sixtieth of a second (16.667 ms), so one frame's time is enough for one 60 Hz
// sub-step.
constexpr float FrameMs = 16.67f;
// Bullet still finds contacts for an object with this flag but gives no response to them, so
// bodies pass through it.
constexpr int Trigger = btCollisionObject::CF_NO_CONTACT_RESPONSE;

// One onTrigger call, kept with the scene frame in which it came, so that a test can check when an
// event was sent as well as what it said.
struct Event
{
    uint32_t frame;
    IPhysicsNode* trigger;
    IPhysicsNode* other;
    IPhysicsNode* shape;
    uint32_t event;
    int32_t value;
};

// The frame pointer must be set before the first event, because onTrigger reads through it; Scene
// does so in its constructor.
struct Recorder : ITriggerReport
{
    bool onTrigger(IPhysicsNode* trigger, IPhysicsNode* other, IPhysicsNode* shape, uint32_t event,
                   int32_t value) override
    {
        events.push_back({*frame, trigger, other, shape, event, value});
        // True keeps this event from listeners added later, as the scene with two listeners shows.
        // With stopOn at 0 the answer is false for every event.
        return stopOn != 0 && (event & stopOn) != 0;
    }
    const uint32_t* frame = nullptr;
    uint32_t stopOn = 0;
    std::vector<Event> events;
};

// A body of the context's world with its own node and user data, built as the adding of
// nodes builds them; out of the world again before the context goes.
struct Body
{
    Body(Context& owner, btCollisionShape* bodyShape, btScalar mass, const btVector3& position, uint32_t userFlags,
         int collisionFlags)
        : context(owner), shape(bodyShape)
    {
        // Stays zero for mass 0, which is how Bullet marks a static body.
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape.get(), inertia);
        // There is no motion state, so Bullet takes the starting transform from here.
        info.m_startWorldTransform.setOrigin(position);
        body = std::make_unique<btRigidBody>(info);
        // The flags are added to the existing ones because the constructor has already marked a
        // body of mass 0 as static, and that mark must survive.
        body->setCollisionFlags(body->getCollisionFlags() | collisionFlags);
        userData.node = &node;
        userData.flags = UserData::HasNode | userFlags;
        body->setUserPointer(&userData);
        // Node, flags and user pointer have to be in place before this call, since the flags
        // decide whether a new pair is recorded. The gravity has to be set after it, because
        // adding a non-static body gives it the world's gravity.
        context.getWorld()->addRigidBody(body.get());
        // Zero gravity unless a scene asks for it: bodies stay where they are put.
        body->setGravity(btVector3(0, 0, 0));
    }
    ~Body() { remove(); }
    // As the context removes a body: marked first, then out of the world.
    void remove()
    {
        // The destructor calls this again after an explicit remove, and the second call must do
        // nothing.
        if (!inWorld)
            return;
        context.fetchResults();
        userData.flags |= UserData::Removed;
        context.getWorld()->removeRigidBody(body.get());
        inWorld = false;
    }
    void moveTo(const btVector3& position)
    {
        // The body jumps without a change of velocity. The forced activation also wakes a body
        // that was put to sleep, as the scene with both asleep needs.
        body->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
        body->activate(true);
    }

    Context& context;
    // Members are destroyed from the last to the first, so the rigid body goes before the user
    // data it points to and the shape it uses.
    std::unique_ptr<btCollisionShape> shape;
    FakeNode node;
    UserData userData;
    std::unique_ptr<btRigidBody> body;
    bool inWorld = true;
};

struct Scene
{
    Scene()
    {
        recorder.frame = &frame;
        context.addTriggerReport(&recorder);
    }
    Body& add(btCollisionShape* shape, btScalar mass, const btVector3& position, uint32_t userFlags = 0,
              int collisionFlags = 0)
    {
        // The body takes ownership of the shape. Bodies are held by pointer, so references handed
        // out earlier stay valid when the vector grows.
        bodies.push_back(std::make_unique<Body>(context, shape, mass, position, userFlags, collisionFlags));
        return *bodies.back();
    }
    // A static trigger box.
    Body& addTrigger(const btVector3& halfExtents, const btVector3& position, uint32_t userFlags = 0)
    {
        return add(new btBoxShape(halfExtents), 0, position, UserData::Trigger | userFlags, Trigger);
    }
    Body& addBox(float half, const btVector3& position, uint32_t userFlags = 0)
    {
        return add(new btBoxShape(btVector3(half, half, half)), 1, position, userFlags);
    }
    // One frame's step, fetched at once; a time below the fixed step runs no sub-step.
    void step(float timeMs = FrameMs)
    {
        // Raised before the simulation runs, so the events of the first step carry frame 1.
        ++frame;
        context.startSimulation(3, timeMs);
        context.fetchResults();
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }
    std::vector<Event> eventsOf(uint32_t event) const
    {
        std::vector<Event> found;
        for (const Event& e : recorder.events)
            if (e.event == event)
                found.push_back(e);
        return found;
    }
    Bt2PhysicsOverlapCallback& callback() { return context.getSimulation().overlapCallback; }

    Context context;
    uint32_t frame = 0;
    Recorder recorder;
    // Declared last and so destroyed first: the bodies leave the world while the context, the
    // recorder and the frame counter still exist.
    std::vector<std::unique_ptr<Body>> bodies;
};

// Whether Bullet's own pair test finds the two objects touching where they are now.
bool bulletTouching(Context& context, btCollisionObject& a, btCollisionObject& b)
{
    // Bullet calls addSingleResult for each contact point it finds, so the flag stays false when
    // there is none.
    struct Result : btCollisionWorld::ContactResultCallback
    {
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override
        {
            touching = true;
            return 0;
        }
        bool touching = false;
    } result;
    context.getWorld()->contactPairTest(&a, &b, result);
    return result.touching;
}

// Drops a ball of radius 0.25 through a trigger ball of radius 1 and checks the events against
// Bullet's own pair test. The centres are 0.2 apart in x, so the balls touch while the height lies
// between about -1.234 and 1.234 (the root of 1.25² - 0.2²). With stays set, the trigger carries
// TriggerOption and must report Stay as well.
void fallingBox(bool stays)
{
    Scene scene;
    // Balls: the pair test and the step then run the same algorithm, which keeps no old points.
    Body& trigger = scene.add(new btSphereShape(1), 0, btVector3(0, 0, 0),
                              UserData::Trigger | (stays ? UserData::TriggerOption : 0u), Trigger);
    Body& box = scene.add(new btSphereShape(0.25f), 1, btVector3(0.2f, 2.0f, 0));
    box.body->setGravity(btVector3(0, -9.81f, 0));
    // The frames in which Bullet's pair test finds them touching at the start of the step:
    // the step's single sub-step collides them there.
    std::vector<uint32_t> touchingFrames;
    // The pair test runs before the step, and step raises the counter first, so a touch seen here
    // belongs to frame + 1. Ninety frames are enough for the ball to leave on the far side.
    for (int i = 0; i < 90; ++i) {
        if (bulletTouching(scene.context, *trigger.body, *box.body))
            touchingFrames.push_back(scene.frame + 1);
        scene.step();
    }
    // Guards the checks below: with too short a touch, Enter, Stay and Leave could not be told
    // apart.
    ASSERT_GE(touchingFrames.size(), 5u);
    ASSERT_LT(box.body->getWorldTransform().getOrigin().y(), -1.5f) << "the ball fell through";

    const std::vector<Event> enters = scene.eventsOf(ITriggerReport::Enter);
    const std::vector<Event> leaves = scene.eventsOf(ITriggerReport::Leave);
    ASSERT_EQ(enters.size(), 1u);
    ASSERT_EQ(leaves.size(), 1u);
    // If the balls touch in frames 25 to 49, Enter comes in 25, Stay in 26 to 49 (24 events, one
    // fewer than the touching frames) and Leave in 50, the first frame without a touch.
    EXPECT_EQ(enters[0].frame, touchingFrames.front());
    EXPECT_EQ(leaves[0].frame, touchingFrames.back() + 1);
    EXPECT_EQ(enters[0].trigger, &trigger.node);
    EXPECT_EQ(enters[0].other, &box.node);
    EXPECT_EQ(enters[0].shape, &box.node);
    // The value is -1 for a body without HasSubIndex; a later scene sets the flag and gets its
    // index back.
    EXPECT_EQ(enters[0].value, -1);
    const std::vector<Event> stays4 = scene.eventsOf(ITriggerReport::Stay);
    if (stays) {
        ASSERT_EQ(stays4.size(), touchingFrames.size() - 1);
        for (size_t i = 0; i < stays4.size(); ++i)
            EXPECT_EQ(stays4[i].frame, touchingFrames.front() + 1 + i);
    } else {
        EXPECT_TRUE(stays4.empty());
    }
}

// A failed ASSERT in run returns from that function alone, so the scenes after it in the table are
// still run.
struct SceneCase
{
    const char* name;
    std::function<void()> run;
};

const SceneCase Scenes[] = {
    {"a ball falling through a trigger", [] { fallingBox(false); }},
    {"a ball falling through a trigger that reports stay", [] { fallingBox(true); }},
    {"a step with no sub-step",
     [] {
         // Stay follows simulated steps and not calls: the 1 ms step runs no sub-step and adds no
         // event, and the next full step reports Stay again without a second Enter.
         Scene scene;
         scene.addTrigger(btVector3(1, 1, 1), btVector3(0, 0, 0), UserData::TriggerOption);
         scene.addBox(0.25f, btVector3(0, 0, 0));
         scene.step();
         ASSERT_EQ(scene.recorder.events.size(), 1u);
         EXPECT_EQ(scene.recorder.events[0].event, ITriggerReport::Enter);
         scene.step(1.0f);
         EXPECT_EQ(scene.context.getLastSubSteps(), 0u);
         EXPECT_EQ(scene.recorder.events.size(), 1u);
         scene.step();
         ASSERT_EQ(scene.recorder.events.size(), 2u);
         EXPECT_EQ(scene.recorder.events[1].event, ITriggerReport::Stay);
     }},
    {"two vehicle children touching in different steps",
     [] {
         // The trigger covers x from 3.5 to 6.5 and the vehicle moves at 3 units a second. The
         // front child's leading edge starts at 2.25 and arrives after about 0.42 s, the rear's
         // starts at 0.25 and arrives after about 1.08 s. The front's trailing edge leaves after
         // about 1.58 s, some 95 frames, while the rear is still inside.
         Scene scene;
         Body& trigger = scene.addTrigger(btVector3(1.5f, 1, 1), btVector3(5, 0, 0), UserData::TriggerOption);
         auto* compound = new btCompoundShape();
         FakeNode rear, front;
         // Child 1 has no node, as a wheel added to a vehicle.
         btBoxShape child(btVector3(0.25f, 0.25f, 0.25f));
         for (float x : {-1.0f, 0.0f, 1.0f})
             compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(x, 0, 0)), &child);
         // Entry i belongs to child i, so the entries are pushed in the order in which the
         // children were added.
         Body& vehicle = scene.add(compound, 1, btVector3(1, 0, 0), UserData::EntryPerChild | UserData::HasEntries);
         for (IPhysicsNode* node : {static_cast<IPhysicsNode*>(&rear), static_cast<IPhysicsNode*>(nullptr),
                                    static_cast<IPhysicsNode*>(&front)})
             vehicle.userData.entries.push_back({node, ~0u, 0.0f});
         vehicle.body->setLinearVelocity(btVector3(3, 0, 0));
         vehicle.body->setActivationState(DISABLE_DEACTIVATION);
         // The bound ends the loop if no Leave ever comes; the checks below then fail instead of
         // the test hanging.
         while (scene.frame < 120 && scene.eventsOf(ITriggerReport::Leave).empty())
             scene.step();
         const std::vector<Event> enters = scene.eventsOf(ITriggerReport::Enter);
         ASSERT_EQ(enters.size(), 2u);
         EXPECT_EQ(enters[0].shape, &front);
         EXPECT_EQ(enters[1].shape, &rear);
         EXPECT_LT(enters[0].frame, enters[1].frame);
         for (const Event& e : enters) {
             EXPECT_EQ(e.trigger, &trigger.node);
             EXPECT_EQ(e.other, &vehicle.node);
             EXPECT_EQ(e.value, -1);
         }
         const std::vector<Event> leaves = scene.eventsOf(ITriggerReport::Leave);
         ASSERT_EQ(leaves.size(), 1u);
         EXPECT_EQ(leaves[0].shape, &front);
         // In the frame the front leaves, the rear stays, and only the rear.
         std::vector<IPhysicsNode*> stayedThen;
         for (const Event& e : scene.eventsOf(ITriggerReport::Stay))
             if (e.frame == leaves[0].frame)
                 stayedThen.push_back(e.shape);
         EXPECT_EQ(stayedThen, std::vector<IPhysicsNode*>{&rear});
         for (const Event& e : scene.recorder.events)
             EXPECT_NE(e.shape, nullptr);
         // The compound does not own its child shape, and both child and the two nodes are
         // declared after scene and so destroyed before it. The vehicle, added last, has to leave
         // the world while they still exist.
         scene.bodies.pop_back();
     }},
    {"a box inside the trigger's bounds but not touching its shape",
     [] {
         // The box's nearest corner is at 0.75 on each axis. That is inside the ball's bounds of
         // 1, so a pair is recorded, but 1.30 from the centre and so outside the ball itself: no
         // event may follow from the bounds alone.
         Scene scene;
         scene.add(new btSphereShape(1), 0, btVector3(0, 0, 0), UserData::Trigger, Trigger);
         scene.addBox(0.1f, btVector3(0.85f, 0.85f, 0.85f));
         scene.steps(5);
         EXPECT_EQ(scene.callback().getNumTriggerPairs(), 1u);
         EXPECT_TRUE(scene.recorder.events.empty());
     }},
    {"a body removed while inside",
     [] {
         Scene scene;
         scene.addTrigger(btVector3(1, 1, 1), btVector3(0, 0, 0));
         Body& box = scene.addBox(0.25f, btVector3(0, 0, 0));
         scene.step();
         ASSERT_EQ(scene.eventsOf(ITriggerReport::Enter).size(), 1u);
         // Removal is silent. Both the pair and its reported state are dropped at once, and no
         // Leave is sent, neither here nor in the steps that follow.
         box.remove();
         EXPECT_EQ(scene.callback().getNumTriggerPairs(), 0u);
         EXPECT_EQ(scene.callback().getNumReportedPairs(), 0u);
         scene.steps(3);
         EXPECT_EQ(scene.recorder.events.size(), 1u);
     }},
    {"the same body moved away",
     [] {
         Scene scene;
         scene.addTrigger(btVector3(1, 1, 1), btVector3(0, 0, 0));
         Body& box = scene.addBox(0.25f, btVector3(0, 0, 0), UserData::HasSubIndex);
         box.userData.subIndex = 7;
         scene.step();
         // Moved between frames 1 and 2, so Leave comes in frame 2; the further step checks that
         // it is sent once. Here the body still exists, which is why it gets a Leave while a
         // removed one does not.
         box.moveTo(btVector3(10, 0, 0));
         scene.steps(2);
         ASSERT_EQ(scene.recorder.events.size(), 2u);
         EXPECT_EQ(scene.recorder.events[0].event, ITriggerReport::Enter);
         EXPECT_EQ(scene.recorder.events[1].event, ITriggerReport::Leave);
         EXPECT_EQ(scene.recorder.events[1].frame, 2u);
         for (const Event& e : scene.recorder.events)
             EXPECT_EQ(e.value, 7);
         EXPECT_EQ(scene.callback().getNumTriggerPairs(), 0u);
     }},
    {"two triggers touching",
     [] {
         // Both have mass 1 because Bullet by default makes no pair of two static bodies. Each is
         // a trigger to the other, so one contact gives two Enter events with the roles swapped.
         Scene scene;
         Body& a = scene.add(new btBoxShape(btVector3(1, 1, 1)), 1, btVector3(0, 0, 0), UserData::Trigger, Trigger);
         Body& b = scene.add(new btBoxShape(btVector3(1, 1, 1)), 1, btVector3(1.5f, 0, 0), UserData::Trigger, Trigger);
         scene.step();
         ASSERT_EQ(scene.recorder.events.size(), 2u);
         std::vector<std::pair<IPhysicsNode*, IPhysicsNode*>> seen;
         for (const Event& e : scene.recorder.events) {
             EXPECT_EQ(e.event, ITriggerReport::Enter);
             seen.emplace_back(e.trigger, e.other);
         }
         // Sorted because the order of the two events is not part of what is checked.
         std::sort(seen.begin(), seen.end());
         std::vector<std::pair<IPhysicsNode*, IPhysicsNode*>> expected{{&a.node, &b.node}, {&b.node, &a.node}};
         std::sort(expected.begin(), expected.end());
         EXPECT_EQ(seen, expected);
     }},
    {"a listener returning true",
     [] {
         Scene scene;
         Recorder second;
         second.frame = &scene.frame;
         // The recorder was added first and answers true to Enter, so the second listener misses
         // that event. Leave gets false and reaches both.
         scene.recorder.stopOn = ITriggerReport::Enter;
         scene.context.addTriggerReport(&second);
         scene.addTrigger(btVector3(1, 1, 1), btVector3(0, 0, 0));
         Body& box = scene.addBox(0.25f, btVector3(0, 0, 0));
         scene.step();
         box.moveTo(btVector3(10, 0, 0));
         scene.step();
         ASSERT_EQ(scene.recorder.events.size(), 2u);
         ASSERT_EQ(second.events.size(), 1u);
         EXPECT_EQ(second.events[0].event, ITriggerReport::Leave);
         // This listener is destroyed before the scene, so it has to be taken off the context
         // first.
         scene.context.removeTriggerReport(&second);
     }},
    {"trigger and body both asleep",
     [] {
         Scene scene;
         Body& trigger = scene.add(new btBoxShape(btVector3(1, 1, 1)), 1, btVector3(0, 0, 0),
                                   UserData::Trigger | UserData::TriggerOption, Trigger);
         Body& box = scene.addBox(0.25f, btVector3(0, 0, 0));
         scene.step();
         ASSERT_EQ(scene.eventsOf(ITriggerReport::Enter).size(), 1u);
         // Bullet does not collide a pair in which neither object is active, yet Stay must still
         // come in each of the four frames and no Leave may be sent. Waking and moving the box
         // then ends the contact.
         trigger.body->forceActivationState(ISLAND_SLEEPING);
         box.body->forceActivationState(ISLAND_SLEEPING);
         scene.steps(4);
         EXPECT_EQ(scene.callback().getNumTriggerPairs(), 1u);
         EXPECT_EQ(scene.eventsOf(ITriggerReport::Stay).size(), 4u);
         EXPECT_TRUE(scene.eventsOf(ITriggerReport::Leave).empty());
         box.moveTo(btVector3(10, 0, 0));
         scene.step();
         EXPECT_EQ(scene.eventsOf(ITriggerReport::Leave).size(), 1u);
     }},
};
} // namespace

TEST(TriggerReports, TheSceneTable)
{
    for (const SceneCase& scene : Scenes) {
        SCOPED_TRACE(scene.name);
        scene.run();
    }
}

// Proxies of trigger and plain objects, for the record table alone.
struct ProxyObjects
{
    // Object 0 is the one trigger. Ids are the index plus one, so the trigger has id 1 and object
    // i has id i + 1. The vectors get their full size here and must not be resized, since the
    // proxies and objects hold pointers into them.
    explicit ProxyObjects(size_t count) : objects(count), proxies(count), data(count)
    {
        for (size_t i = 0; i < count; ++i) {
            data[i].flags = UserData::HasNode | (i == 0 ? UserData::Trigger : 0u);
            objects[i].setUserPointer(&data[i]);
            proxies[i].m_clientObject = &objects[i];
            proxies[i].m_uniqueId = static_cast<int>(i + 1);
        }
    }
    std::vector<btCollisionObject> objects;
    std::vector<btBroadphaseProxy> proxies;
    std::vector<UserData> data;
};

TEST(TriggerReports, TheRecordTableGrowsAndFindsEveryPair)
{
    ProxyObjects scene(1026);
    Bt2PhysicsOverlapCallback callback;
    EXPECT_EQ(callback.getTriggerPairCapacity(), 1024u);
    // Checks each pair twice: through the lookup, and by walking the slot's chain from its head
    // along next until a negative link. The mask in the slot calculation needs a capacity that is
    // a power of two.
    const auto checkAll = [&](size_t first, size_t last) {
        for (size_t i = first; i <= last; ++i) {
            const int32_t index = callback.findTriggerPair(1, static_cast<uint32_t>(i + 1));
            ASSERT_GE(index, 0) << i;
            // The record sits in the chain of its slot.
            const uint32_t slot = Bt2PhysicsOverlapCallback::pairHash(1, static_cast<uint32_t>(i + 1)) &
                                  (callback.getTriggerPairCapacity() - 1);
            int32_t link = callback.getSlotHead(slot);
            while (link >= 0 && link != index)
                link = callback.getTriggerPair(static_cast<uint32_t>(link)).next;
            ASSERT_EQ(link, index) << i;
        }
    };
    // Either order of the two proxies makes the same record, once.
    for (size_t i = 1; i <= 1024; ++i)
        callback.addOverlappingPair(i % 2 != 0 ? &scene.proxies[0] : &scene.proxies[i],
                                    i % 2 != 0 ? &scene.proxies[i] : &scene.proxies[0]);
    // A pair that is already there adds no record and must not make the full table grow.
    callback.addOverlappingPair(&scene.proxies[0], &scene.proxies[5]);
    EXPECT_EQ(callback.getNumTriggerPairs(), 1024u);
    EXPECT_EQ(callback.getTriggerPairCapacity(), 1024u);
    // The 1025th record no longer fits, so the capacity doubles. The slots then depend on the new
    // mask, which is why every pair is looked up again.
    callback.addOverlappingPair(&scene.proxies[1025], &scene.proxies[0]);
    EXPECT_EQ(callback.getNumTriggerPairs(), 1025u);
    EXPECT_EQ(callback.getTriggerPairCapacity(), 2048u);
    checkAll(1, 1025);
    EXPECT_LT(callback.findTriggerPair(2, 1), 0) << "the plain object is no trigger";

    // Removing moves the last record into the gap; the rest stays findable.
    for (size_t i = 1; i <= 1025; i += 3)
        callback.removeOverlappingPair(&scene.proxies[i], &scene.proxies[0], nullptr);
    // The indices 1, 4, 7 up to 1024 were removed, those with (i - 1) % 3 equal to 0. That makes
    // 342, and 683 records remain.
    for (size_t i = 1; i <= 1025; ++i)
        EXPECT_EQ(callback.findTriggerPair(1, static_cast<uint32_t>(i + 1)) >= 0, (i - 1) % 3 != 0) << i;
    EXPECT_EQ(callback.getNumTriggerPairs(), 1025u - 342u);
}

TEST(TriggerReports, PairsWithoutNodesOrTriggersMakeNoRecords)
{
    ProxyObjects scene(3);
    Bt2PhysicsOverlapCallback callback;
    // Object 2 is a trigger without a node, so it makes no record, neither with the trigger that
    // has one nor with the plain object.
    scene.data[2].flags = UserData::Trigger;
    callback.addOverlappingPair(&scene.proxies[0], &scene.proxies[2]);
    callback.addOverlappingPair(&scene.proxies[1], &scene.proxies[2]);
    EXPECT_EQ(callback.getNumTriggerPairs(), 0u);
    // The pair now joins two triggers with nodes and makes one record for each direction.
    scene.data[1].flags = UserData::HasNode | UserData::Trigger;
    callback.addOverlappingPair(&scene.proxies[0], &scene.proxies[1]);
    EXPECT_EQ(callback.getNumTriggerPairs(), 2u);
}
