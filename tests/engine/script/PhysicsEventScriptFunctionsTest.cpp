/*
 * Runs the script functions for physics events, joints and the low resolution collision handler
 * against a live simulation. Scripts register callbacks by entity or joint id, frame() steps the
 * scene, and the engine manager, attached to the physics context as its report object, calls the
 * named Lua functions. These append a line to a global table, which the tests read back as one
 * string. The manager has to be attached before a script registers anything and detached before it
 * is destroyed. Further checks count the Lua tables held in the registry, to show that callback
 * targets are released.
 */
#include "engine/app/EngineManager.h"
#include "engine/physics/Bt2D6Joint.h"
#include "engine/physics/LowResCollisionHandler.h"
#include "engine/script/WorldScriptContext.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/script/VehicleSceneSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using vehicletest::context;

// The vehicle scene with an engine manager holding the callbacks, as the engine runs it:
// it is the context's trigger and joint-break report and the world scripts' engine. Every
// callback appends "name:arg,arg,..." to the global calls.
class PhysicsEventScriptTest : public vehicletest::VehicleSceneTest
{
public:
    // The base scene provides the context and the Lua state. The manager is attached to both
    // before the script helpers are defined, and the fixture keeps ownership; the others hold raw
    // pointers.
    void SetUp() override
    {
        VehicleSceneTest::SetUp();
        m_engine = std::make_unique<EngineManager>();
        WorldScriptContext::get().engine = m_engine.get();
        context().addTriggerReport(m_engine.get());
        context().addWakeUpReport(m_engine.get());
        context().addContactReport(m_engine.get());
        context().setJointBreakReport(m_engine.get());
        // select('#') counts nil arguments too, which # on a table might not. The extra
        // parentheses around select cut its result to one value, and tostring is needed because
        // table.concat refuses booleans. onBreak returns the global answer, so a test chooses the
        // reply by setting it.
        ASSERT_TRUE(run("calls = {} answer = nil"
                        " function record(name, ...) local parts = {} for i = 1, select('#', ...) do"
                        " parts[#parts + 1] = tostring((select(i, ...))) end"
                        " calls[#calls + 1] = name .. ':' .. table.concat(parts, ',') end"
                        " function cb(...) record('cb', ...) end"
                        " function onBreak(id, force) record('break', id, force) return answer end"));
    }

    void TearDown() override
    {
        // A step may still be running and calling the reports, so it has to end before they are
        // detached and the manager is destroyed.
        PhysicsManager::getInstance().waitForSimulation();
        context().removeTriggerReport(m_engine.get());
        context().setJointBreakReport(nullptr);
        WorldScriptContext::get().engine = nullptr;
        m_engine.reset();
        // The handler belongs to the PhysicsManager singleton, which outlives the fixture, so one
        // left by a test would reach the next. The call is also made when there is none.
        PhysicsManager::getInstance().destroyLowResCollisionHandler();
        VehicleSceneTest::TearDown();
    }

    // Joins the recorded calls with '|' in the order they came; no calls give an empty string.
    std::string callText() { return text("table.concat(calls, '|')"); }

    // Tables the registry holds: released references leave numbers behind in their slots.
    int registryTables()
    {
        lua_gc(state(), LUA_GCCOLLECT, 0);
        int count = 0;
        lua_pushnil(state());
        // lua_next takes the key and pushes the next pair. Popping just the value leaves the key
        // for the next round, and the last call takes that key away, so the stack ends as it
        // began.
        while (lua_next(state(), LUA_REGISTRYINDEX) != 0) {
            count += lua_istable(state(), -1) ? 1 : 0;
            lua_pop(state(), 1);
        }
        return count;
    }

    std::unique_ptr<EngineManager> m_engine;
};

// Follows one trigger through a refused duplicate, the enter event, the stay option and a compound
// body, and then removes it.
TEST_F(PhysicsEventScriptTest, TriggersRegisterOnceAndReportWhatStaysAndEnters)
{
    test::LogCapture log;
    ASSERT_TRUE(run("addTrigger(gate, 'cb') addTrigger(gate, 'cb') n = getNumOfTriggers()"));
    EXPECT_TRUE(isTrue("n == 1"));
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Warning (physics): Adding duplicate trigger callback for gate. Second addition is ignored.\n");
    // The callback receives the trigger, the other object, three flags, the shape and a sub-shape
    // index. The first flag marks an enter and the third a stay.
    frame();
    // box3 sits inside the gate: one enter and no stay events without the flag.
    EXPECT_EQ(callText(), "cb:" + text("gate") + "," + text("box3") + ",true,false,false," + text("box3") + ",-1");
    frame();
    // The text is unchanged after a second step: the box is still inside, and an enter is reported
    // once.
    EXPECT_EQ(callText(), "cb:" + text("gate") + "," + text("box3") + ",true,false,false," + text("box3") + ",-1");

    // With reportStay true (a refused duplicate still sets the flag), every step reports the stay.
    log.clear();
    ASSERT_TRUE(run("calls = {} addTrigger(gate, 'cb', nil, true)"));
    // The registration itself is still refused with a warning, and only its option takes effect.
    EXPECT_EQ(log.warnings.size(), 1u);
    const std::string stay = "cb:" + text("gate") + "," + text("box3") + ",false,false,true," + text("box3") + ",-1";
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(callText(), stay + "|" + stay + "|" + stay);
    // The next refused registration without the option clears it again.
    ASSERT_TRUE(run("calls = {} addTrigger(gate, 'cb')"));
    frame();
    frame();
    EXPECT_EQ(callText(), "");

    // A compound entering: one call per child, the child as the shape, sub-shape -1.
    ASSERT_TRUE(run("setLinearVelocity(cart, 0, 0, 10)"));
    for (int i = 0; i < 50; ++i)
        frame();
    const std::string front = "cb:" + text("gate") + "," + text("cart") + ",true,false,false," + text("front") + ",-1";
    const std::string back = "cb:" + text("gate") + "," + text("cart") + ",true,false,false," + text("back") + ",-1";
    // The two children are reported in no fixed order, so either order is accepted, but nothing
    // missing or extra.
    const std::string calls = callText();
    EXPECT_TRUE(calls == front + "|" + back || calls == back + "|" + front) << calls;

    // Removing twice, removing from an object that is no trigger and removing an unknown id all
    // pass without a script error.
    ASSERT_TRUE(run("removeTrigger(gate) removeTrigger(gate) removeTrigger(shed) removeTrigger(99999)"));
    EXPECT_TRUE(isTrue("getNumOfTriggers() == 0"));
}

// Callback targets are Lua tables kept alive through the registry, so the table count shows
// whether a refused or removed registration let its table go.
TEST_F(PhysicsEventScriptTest, RefusedRegistrationsAndTheRegistry)
{
    // The registry holds tables of its own from the start, so later counts are compared with this
    // one.
    const int start = registryTables();
    test::LogCapture log;
    ASSERT_TRUE(run("addTrigger(shed, 'cb', {}) addWakeUpReport(sun, 'cb', {}) addContactReport(sun, 1, 'cb', {})"
                    " addTrigger(99999, 'cb', {}, {}) addWakeUpReport(99999, 'cb', {})"
                    " addContactReport(99999, 1, 'cb', {})"));
    // Six calls give three warnings. These come from the objects that exist but are of the wrong
    // kind; the unknown ids add none to this list.
    ASSERT_EQ(log.warnings.size(), 3u);
    EXPECT_EQ(log.warnings[0], "Warning (physics): Add trigger callback failed, object shed is not a physics trigger.\n");
    EXPECT_EQ(log.warnings[1], "Warning (physics): Add wake up callback failed, object sun is not a physics object.\n");
    EXPECT_EQ(log.warnings[2],
              "Warning (physics): Add contact report callback failed, object sun is not a physics object.\n");
    EXPECT_TRUE(isTrue("getNumOfTriggers() == 0 and getNumOfWakeUpReports() == 0 and getNumOfContactReports() == 0"));
    EXPECT_EQ(registryTables(), start);

    // Held targets stay registered until their records go.
    ASSERT_TRUE(run("addTrigger(gate, 'onEvent', {onEvent = function() end}) addTrigger(gate, 'cb', {})"
                    " addWakeUpReport(box1, 'cb', {}) addContactReport(tractor, 10, 'cb', {})"
                    " addJointBreakReport(7, 'cb', {}) addJointBreakReport(7, 'cb', {})"));
    EXPECT_TRUE(isTrue("getNumOfTriggers() == 1 and getNumOfWakeUpReports() == 1 and getNumOfContactReports() == 1"));
    // Joint break reports are keyed by the id alone: this test creates no joint, and the second
    // registration for 7 is refused.
    EXPECT_EQ(m_engine->getNumJointBreakCallbacks(), 1u);
    // Six tables were handed over and four are kept, one each for the trigger, wake-up, contact
    // and joint-break records. The two refused duplicates released theirs.
    EXPECT_EQ(registryTables(), start + 4);
    // Contacts are counted but never reported.
    ASSERT_TRUE(run("calls = {} setLinearVelocity(box1, 0, 0, 0)"));
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_TRUE(isTrue("#calls == 0"));
    ASSERT_TRUE(run("removeTrigger(gate) removeWakeUpReport(box1) removeContactReport(tractor) removeJointBreakReport(7)"));
    EXPECT_TRUE(isTrue("getNumOfTriggers() == 0 and getNumOfWakeUpReports() == 0 and getNumOfContactReports() == 0"));
    EXPECT_EQ(m_engine->getNumJointBreakCallbacks(), 0u);
    EXPECT_EQ(registryTables(), start);
}

// Breaks the same kind of joint twice, once with the callback answering true and once with nil,
// and compares what is left of the constraint.
TEST_F(PhysicsEventScriptTest, ABreakableJointReportsOnceAndTheAnswerDecides)
{
    for (const char* answer : {"true", "nil"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(run(std::string("answer = ") + answer + " calls = {}"
                        " c = JointConstructor.new() c:setActors(box1, box2) c:setBreakable(1000, 0)"));
        frame();
        // The bodies are thrown apart at 500 each way, far more than the joint can hold, so it
        // breaks within the five frames below.
        ASSERT_TRUE(run("j = c:finalize() addJointBreakReport(j, 'onBreak')"
                        " setLinearVelocity(box1, -500, 0, 0) setLinearVelocity(box2, 500, 0, 0)"));
        for (int i = 0; i < 5; ++i)
            frame();
        // Only the name and the joint id are compared, as the force that follows depends on the
        // solver. The length of 1 also shows that no later step reported the break again.
        EXPECT_TRUE(isTrue("#calls == 1 and calls[1]:sub(1, #('break:' .. j .. ',')) == 'break:' .. j .. ','"))
            << callText();
        auto& joints = context().getSimulation().jointsById;
        const auto found = joints.find(static_cast<uint32_t>(number("j")));
        // The answer true removes the constraint, whether or not its record remains. With nil the
        // constraint stays in its record but is disabled.
        if (std::string(answer) == "true") {
            EXPECT_TRUE(found == joints.end() || found->second.constraint == nullptr);
        } else {
            ASSERT_TRUE(found != joints.end() && found->second.constraint != nullptr);
            EXPECT_FALSE(found->second.constraint->isEnabled());
        }
        // Both rounds share one scene, so the bodies are stopped and put back to where the next
        // joint starts.
        ASSERT_TRUE(run("removeJoint(j) setLinearVelocity(box1, 0, 0, 0) setLinearVelocity(box2, 0, 0, 0)"
                        " setTranslation(box1, -0.25, 0, 0) setTranslation(box2, 0.25, 0, 0)"));
        // Removing the joint drops its callback as well, even when the constraint was already
        // gone.
        EXPECT_EQ(m_engine->getNumJointBreakCallbacks(), 0u);
    }
}

// Feeds the joint setters wrong actor indices, unknown ids and numbers that are not finite, then
// checks that the joint still simulates.
TEST_F(PhysicsEventScriptTest, JointChangesCheckTheirActorAndNumbers)
{
    ASSERT_TRUE(run("c = JointConstructor.new() c:setActors(box1, box2) j = c:finalize()"));
    test::LogCapture log;
    ASSERT_TRUE(run("setJointFrame(j, 2, box3) setJointFrame(j, -1, box3) setJointPosition(j, 5, 0, 0, 0)"
                    " setJointFrame(j, 0, 99999) setJointDrive(j, true, true, 1, 2, 3, 4)"
                    " setPairCollision(tractor, sun, false) setPairCollision(99999, tractor, true)"));
    // The position-drive form of setJointDrive left every velocity target alone.
    auto& record = context().getSimulation().jointsById.at(static_cast<uint32_t>(number("j")));
    ASSERT_NE(record.constraint, nullptr);
    // The cast is unchecked and relies on the joint constructor having built this kind of joint.
    const auto& built = static_cast<const Bt2D6Joint&>(*record.constraint);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(built.linear.targetVelocity[axis], 0.0f);
        EXPECT_EQ(built.angular[axis].targetVelocity, 0.0f);
    }
    // Neither setPairCollision call names two known physics objects; the tractor's collision with
    // another body is unaffected.
    EXPECT_TRUE(body("tractor")->checkCollideWith(body("box1")));
    // The actor indices 2, -1 and 5 give one error each. The valid index 0 with an unknown entity
    // adds none.
    ASSERT_EQ(log.errors.size(), 3u);
    EXPECT_EQ(log.errors[0], "Error: setJointFrame, actor must be 0 or 1.\n");
    EXPECT_EQ(log.errors[1], "Error: setJointFrame, actor must be 0 or 1.\n");
    EXPECT_EQ(log.errors[2], "Error: setJointPosition, actor must be 0 or 1.\n");
    log.clear();
    // In Lua 0/0 is NaN and 1/0 is infinity. Each line gives one setter a single bad number.
    const char* const refused[] = {
        "setJointRotationLimit(j, 0, true, 0/0, 1)",       "setJointRotationLimitSpring(j, 0, 1/0, 0)",
        "setJointRotationLimitForceLimit(j, 0, 0/0)",      "setJointTranslationLimit(j, 0, true, 0, 1/0)",
        "setJointTranslationLimitSpring(j, 0, 0, 0/0)",    "setJointTranslationLimitForceLimit(j, 0, -1/0)",
        "setJointPosition(j, 0, 0/0, 0, 0)",               "setJointDrive(j, true, false, 1/0, 0, 0, 0)",
    };
    for (const char* call : refused) {
        // Cleared before each call, so that the first info line read below belongs to this call
        // and not to the one before.
        log.clear();
        ASSERT_TRUE(run(call));
        ASSERT_GE(log.infos.size(), 3u) << call;
        EXPECT_TRUE(log.infos[0].starts_with("Validity check failed in setJoint")) << call;
    }
    ASSERT_TRUE(run("setJointRotationLimit(j, 0, true, -0.5, 0.5) setJointTranslationLimitForceLimit(j, 1, -1)"
                    " setJointFrame(j, 1, box2) setJointPosition(j, 0, 0, 0, 0)"));
    for (int i = 0; i < 10; ++i)
        frame();
    const btVector3 p = body("box1")->getCenterOfMassPosition();
    // NaN is the one value not equal to itself, so these comparisons fail if a bad number reached
    // the solver and spread to the body.
    EXPECT_TRUE(p.x() == p.x() && p.y() == p.y() && p.z() == p.z());
}

// Takes the handler through its whole life: terrain set without one, creation, terrain set,
// destruction, and creation with arguments that must be refused.
TEST_F(PhysicsEventScriptTest, TheLowResolutionHandlerAndItsTerrain)
{
    PhysicsManager& physics = PhysicsManager::getInstance();
    // The test owns the terrain and deletes it at the end, when no handler is left that could
    // refer to it.
    auto* terrain = new TerrainTransformGroup("terrain", TerrainDesc(), nullptr);
    const std::string terrainId = std::to_string(terrain->getId());
    test::LogCapture log;
    // Without a handler a terrain has nothing to go to; any other id is still an error.
    ASSERT_TRUE(run("setLowResCollisionHandlerTerrainRootNode(" + terrainId + ")"));
    EXPECT_TRUE(log.errors.empty()) << log.errors[0];
    ASSERT_TRUE(run("setLowResCollisionHandlerTerrainRootNode(shed) setLowResCollisionHandlerTerrainRootNode(99999)"));
    ASSERT_EQ(log.errors.size(), 2u);
    // The shed exists but is no terrain, so the id is checked for its class even while there is no
    // handler.
    EXPECT_EQ(log.errors[0], "Error: Invalid terrain with id " + text("shed") + ".\n");
    EXPECT_EQ(log.errors[1], "Error: Invalid terrain with id 99999.\n");

    log.clear();
    ASSERT_TRUE(run("createLowResCollisionHandler(32, 32, 4, 255, 64, 255, 9)"));
    ASSERT_NE(physics.getLowResCollisionHandler(), nullptr);
    // The reference is good only until destroyLowResCollisionHandler below; later checks ask the
    // manager again.
    const LowResCollisionHandler& handler = *physics.getLowResCollisionHandler();
    // A grid of 32 cells has 33 vertices along each side.
    EXPECT_EQ(handler.getWindow().getVerticesX(), 33u);
    EXPECT_EQ(handler.getWindow().getVerticesZ(), 33u);
    EXPECT_EQ(handler.getWindow().getCellSize(), 4.0f);
    EXPECT_EQ(handler.getSphereCount(), 5u);
    ASSERT_TRUE(run("setLowResCollisionHandlerTerrainRootNode(" + terrainId + ")"));
    EXPECT_EQ(handler.getTerrainRootNodeId(), terrain->getId());
    EXPECT_TRUE(log.errors.empty()) << log.errors[0];
    ASSERT_TRUE(run("destroyLowResCollisionHandler() setLowResCollisionHandlerTerrainRootNode(" + terrainId + ")"));
    EXPECT_EQ(physics.getLowResCollisionHandler(), nullptr);
    // The refused cases are a negative count, a cell size of zero, a NaN cell size, and a count
    // whose extra vertex, 2147483647 + 1, does not fit a signed 32-bit integer.
    for (const char* bad : {"createLowResCollisionHandler(-1, 32, 4, 255, 64, 255, 9)",
                            "createLowResCollisionHandler(32, 32, 0, 255, 64, 255, 9)",
                            "createLowResCollisionHandler(32, 32, 0/0, 255, 64, 255, 9)",
                            "createLowResCollisionHandler(2147483647, 2, 1, 255, 64, 255, 9)"}) {
        // The script itself must succeed: a refusal leaves no handler behind but raises no Lua
        // error.
        ASSERT_TRUE(run(bad));
        EXPECT_EQ(physics.getLowResCollisionHandler(), nullptr) << bad;
    }
    delete terrain;
}
} // namespace
