/*
 * Checks how engine events reach Lua: a script function is added for a node or joint, an event is
 * raised directly on EngineManager, and the resulting call is read back as text from a log kept in
 * Lua. Trigger, contact, wake-up and joint-break entries come with an optional target reference
 * that the engine takes over, and a weak table shows when it lets go. Focus and run-state changes
 * go to fixed global functions instead. Reading the log empties it, so a comparison covers the
 * events since the last reading.
 */
#include "engine/app/EngineManager.h"

#include "base/audio/NullAudioDevice.h"
#include "base/math/Vector3.h"
#include "engine/physics/Bt2ScenegraphPhysicsContext.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsObject.h"
#include "engine/scene/TransformGroup.h"
#include "platform/ios/IosInputDevice.h"
#include "platform/ios/SysUtil.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Every callback appends "self-name,arg,arg,..." to the global log; targets are weakly held
// as well, so a released reference shows as a collected target.
const char* const Recorder = R"(
log = {}
function record(name, ...)
    local parts = {name}
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    log[#log + 1] = table.concat(parts, ',')
end
function logText() return table.concat(log, '|') end
weak = setmetatable({}, {__mode = 'v'})
function makeTarget(name)
    local t = {name = name}
    function t:onEvent(...) record(self.name, ...) end
    function t:answer(id, force) record(self.name, id, force) return self.reply end
    weak[name] = t
    return t
end
function onGlobal(...) record('global', ...) end
function failing() error('script fails') end
function notifyWindowGainedFocus() record('gained') end
function notifyWindowLostFocus() record('lost') end
function notifyAppSuspended() record('suspended') end
function notifyAppResumed() record('resumed') end
)";

class ScriptEventCallbacksTest : public test::LuaSystemTest
{
public:
    void SetUp() override
    {
        LuaSystemTest::SetUp();
        ASSERT_TRUE(run(Recorder));
    }

    void TearDown() override
    {
        // The engine goes first: its entries belong to nodes and hold references into the Lua
        // registry, so it has to give them up before the nodes and the base fixture's part are
        // gone.
        m_engine.reset();
        m_nodes.clear();
        LuaSystemTest::TearDown();
    }

    // A reference to a new target table, as the binding hands one over.
    ScriptObjectReference* target(const std::string& name, const std::string& reply = "nil")
    {
        // reply is pasted in as Lua source, so "'yes'" becomes a string, "true" a boolean and the
        // default "nil" leaves the field unset.
        EXPECT_TRUE(run("__t = makeTarget('" + name + "') __t.reply = " + reply));
        lua_getfield(state(), LUA_GLOBALSINDEX, "__t");
        // luaL_ref pops the table and returns its registry key. The caller passes the new object
        // on to an add function and never deletes it, not even when the addition is refused.
        auto* reference = new ScriptObjectReference(luaL_ref(state(), LUA_REGISTRYINDEX));
        // The global would otherwise keep the target reachable, and alive() could not tell whether
        // the engine still holds it.
        EXPECT_TRUE(run("__t = nil"));
        return reference;
    }

    // Whether the target is still held by anything but the weak table.
    bool alive(const std::string& name)
    {
        // An entry of a weak table stays until a collection has run, so the collector is run in
        // full before the look.
        EXPECT_TRUE(run("collectgarbage() collectgarbage()"));
        return isTrue("weak['" + name + "'] ~= nil");
    }

    std::string logText()
    {
        MethodInvocation invocation;
        invocation.clearTypes();
        if (!system->callFunction("logText", invocation, 0, 1, nullptr) || invocation.ret[0].m_type != Value::StringType)
            return "<none>";
        std::string text = invocation.ret[0].s;
        // The text has been copied into a std::string above, so the result can be given back here.
        LuaScriptSystem::releaseResults(invocation, 1);
        EXPECT_TRUE(run("log = {}"));
        return text;
    }

    // A node with the physics flags given: 0, a rigid body, or a rigid-body trigger.
    TransformGroup* node(const char* name, uint32_t flags)
    {
        auto group = std::make_unique<TransformGroup>(name);
        // Made a rigid body before the trigger flag is added below, so that a trigger starts out
        // as a body.
        if ((flags & PhysicsObject::RIGID_BODY) != 0)
            group->setRigidBodyType(RawTransformGroup::StaticBody, false);
        PhysicsObject* body = group->getPhysicsObject();
        // Adds to the flags already there: Trigger contributes the TRIGGER bit, Body contributes
        // nothing.
        body->setFlags(body->getFlags() | (flags & PhysicsObject::TRIGGER));
        m_nodes.push_back(std::move(group));
        // The fixture keeps ownership. When the vector grows it moves the unique_ptrs and not the
        // groups, so pointers handed out earlier stay valid.
        return m_nodes.back().get();
    }

    static std::string id(const TransformGroup* group) { return std::to_string(group->getId()); }

    EngineManager& engine() { return *m_engine; }

private:
    std::vector<std::unique_ptr<TransformGroup>> m_nodes;
    std::unique_ptr<EngineManager> m_engine = std::make_unique<EngineManager>();
};

constexpr uint32_t Trigger = PhysicsObject::RIGID_BODY | PhysicsObject::TRIGGER;
constexpr uint32_t Body = PhysicsObject::RIGID_BODY;

TEST_F(ScriptEventCallbacksTest, TriggerEventsPassSevenArgumentsInOrder)
{
    TransformGroup* gate = node("gate", Trigger);
    TransformGroup* cart = node("cart", Body);
    TransformGroup* wheel = node("wheel", Body);
    ASSERT_TRUE(engine().addTriggerCallback(gate, "onEvent", target("gate")));
    // The seven arguments are the trigger's id, the other node's id, enter, leave, stay, the
    // shape's id and the value. Enter | Stay thus gives true,false,true, and Leave alone
    // false,true,false. A null node is passed as id 0.
    const struct
    {
        RawTransformGroup* other;
        RawTransformGroup* shape;
        uint32_t flags;
        int32_t value;
        std::string expected;
    } cases[] = {
        {cart, wheel, ITriggerReport::Enter | ITriggerReport::Stay, 7,
         "gate," + id(gate) + "," + id(cart) + ",true,false,true," + id(wheel) + ",7"},
        {cart, nullptr, ITriggerReport::Leave, -1, "gate," + id(gate) + "," + id(cart) + ",false,true,false,0,-1"},
        {nullptr, nullptr, 0, 0, "gate," + id(gate) + ",0,false,false,false,0,0"},
    };
    for (const auto& c : cases) {
        // The result tells whether an entry was found for the node, not how the script fared.
        EXPECT_TRUE(engine().onTrigger(gate, c.other, c.shape, c.flags, c.value));
        EXPECT_EQ(logText(), c.expected);
    }
    // No entry, no call.
    EXPECT_FALSE(engine().onTrigger(cart, gate, nullptr, ITriggerReport::Enter, 0));
    EXPECT_EQ(logText(), "");
}

TEST_F(ScriptEventCallbacksTest, ContactsCallEachSideWithItsOwnIdFirst)
{
    TransformGroup* a = node("a", Body);
    TransformGroup* b = node("b", Body);
    TransformGroup* c = node("c", Body);
    ASSERT_TRUE(engine().addContactReportCallback(a, "onEvent", target("a"), 2.0f));
    ASSERT_TRUE(engine().addContactReportCallback(b, "onEvent", target("b"), 0.0f));
    // The script gets lengths, not vectors: (3, 4, 0) gives the square root of 9 + 16, which is 5,
    // and (0, 0, 2) gives 2. The point does not appear in the call.
    const Vector3 point(9, 9, 9), normal(3, 4, 0), tangential(0, 0, 2);
    const struct
    {
        RawTransformGroup* node;
        RawTransformGroup* other;
        uint32_t flags;
        std::string expected;
    } cases[] = {
        {a, b, IContactReport::ContactStarts,
         "a," + id(a) + "," + id(b) + ",true,5,2|b," + id(b) + "," + id(a) + ",true,5,2"},
        {c, b, 0, "b," + id(b) + "," + id(c) + ",false,5,2"},
        {c, nullptr, 1, ""},
    };
    // Node c has no entry, so the second row calls b alone, with b's own id first although b was
    // passed as the other node. The third row has no one to call.
    for (const auto& k : cases) {
        engine().onContact(k.node, k.other, k.flags, point, normal, tangential);
        EXPECT_EQ(logText(), k.expected);
    }
}

TEST_F(ScriptEventCallbacksTest, AJointBreaksOnlyWhenTheScriptAnswersTrue)
{
    // The test is stricter than Lua's own idea of truth: 'yes', 0 and {} count as true in a Lua
    // condition but keep the joint here. Boolean true and the number 1 break it.
    const struct
    {
        std::string reply;
        bool breaks;
    } cases[] = {{"nil", false}, {"'yes'", false}, {"false", false}, {"0", false},
                 {"true", true}, {"1", true},      {"{}", false}};
    uint32_t joint = 100;
    for (const auto& c : cases) {
        // The increment comes first, so the rows use joints 101, 102 and so on, and each row
        // removes its entry again.
        ASSERT_TRUE(engine().addJointBreakCallback(++joint, "answer", target("j", c.reply)));
        EXPECT_EQ(engine().onJointBreak(joint, 2.5f), c.breaks) << c.reply;
        EXPECT_EQ(logText(), "j," + std::to_string(joint) + ",2.5") << c.reply;
        engine().removeJointBreakCallback(joint);
    }
    // A failing script function, and a joint without an entry, keep the joint.
    ASSERT_TRUE(engine().addJointBreakCallback(7, "failing", nullptr));
    test::LogCapture log;
    EXPECT_FALSE(engine().onJointBreak(7, 1.0f));
    EXPECT_FALSE(log.errors.empty());
    EXPECT_FALSE(engine().onJointBreak(8, 1.0f));
}

TEST_F(ScriptEventCallbacksTest, WakeUpReportsSwitchTheBodyAndCallTheEntry)
{
    TransformGroup* box = node("box", Body);
    ASSERT_TRUE(engine().addWakeUpCallback(box, "onGlobal", nullptr));
    // Adding the callback is what turns the flag on; the removal below has to clear it again.
    EXPECT_TRUE(box->getPhysicsObject()->hasFlags(PhysicsObject::WAKE_UP_REPORTS));
    engine().onWakeUp(box);
    EXPECT_EQ(logText(), "global," + id(box));
    engine().removeWakeUpCallback(box);
    EXPECT_FALSE(box->getPhysicsObject()->hasFlags(PhysicsObject::WAKE_UP_REPORTS));
    EXPECT_EQ(engine().getNumWakeUpCallbacks(), 0u);
    engine().onWakeUp(box);
    EXPECT_EQ(logText(), "");
}

TEST_F(ScriptEventCallbacksTest, RefusedAndDuplicateAdditionsWarnAndReleaseTheNewTarget)
{
    TransformGroup* plain = node("plain", 0);
    TransformGroup* body = node("body", Body);
    TransformGroup* gate = node("gate", Trigger);
    using Add = bool (*)(EngineManager&, RawTransformGroup*, ScriptObjectReference*);
    // Lambdas without captures convert to plain function pointers. That brings three add
    // functions, one with an extra number, to one signature for the table.
    const Add addTrigger = [](EngineManager& e, RawTransformGroup* n, ScriptObjectReference* t) {
        return e.addTriggerCallback(n, "onEvent", t);
    };
    const Add addWakeUp = [](EngineManager& e, RawTransformGroup* n, ScriptObjectReference* t) {
        return e.addWakeUpCallback(n, "onEvent", t);
    };
    const Add addContact = [](EngineManager& e, RawTransformGroup* n, ScriptObjectReference* t) {
        return e.addContactReportCallback(n, "onEvent", t, 1.0f);
    };
    const struct
    {
        Add add;
        RawTransformGroup* refused;
        RawTransformGroup* accepted;
        std::string failed;
        std::string duplicate;
    } cases[] = {
        {addTrigger, body, gate,
         "Warning (physics): Add trigger callback failed, object body is not a physics trigger.\n",
         "Warning (physics): Adding duplicate trigger callback for gate. Second addition is ignored.\n"},
        {addWakeUp, plain, body,
         "Warning (physics): Add wake up callback failed, object plain is not a physics object.\n",
         "Warning (physics): Adding duplicate wake up callback for body. Second addition is ignored.\n"},
        {addContact, plain, body,
         "Warning (physics): Add contact report callback failed, object plain is not a physics object.\n",
         "Warning (physics): Adding duplicate contact report callback for body. Second addition is ignored.\n"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_FALSE(c.add(engine(), c.refused, target("refused")));
        EXPECT_TRUE(c.add(engine(), c.accepted, target("first")));
        EXPECT_FALSE(c.add(engine(), c.accepted, target("second")));
        // Exactly two warnings, so the accepted addition between the two refused ones must have
        // logged none.
        EXPECT_EQ(log.warnings, (std::vector<std::string>{c.failed, c.duplicate}));
        // A refused addition has still taken over the reference and has to release it, or the
        // target would stay in the registry.
        EXPECT_FALSE(alive("refused"));
        EXPECT_FALSE(alive("second"));
        EXPECT_TRUE(alive("first"));
    }
    // The first trigger entry is the one called.
    engine().onTrigger(gate, nullptr, nullptr, 0, 0);
    // "first," is six characters long; the ids behind it are not of interest here.
    EXPECT_EQ(logText().substr(0, 6), "first,");
    EXPECT_EQ(engine().getNumTriggerCallbacks(), 1u);
    EXPECT_EQ(engine().getNumWakeUpCallbacks(), 1u);
    EXPECT_EQ(engine().getNumContactReportCallbacks(), 1u);
    // Removal gives the reference back; a second removal finds nothing.
    EXPECT_TRUE(engine().removeTriggerCallback(gate));
    EXPECT_FALSE(engine().removeTriggerCallback(gate));
    engine().removeWakeUpCallback(body);
    engine().removeContactReportCallback(body);
    engine().removeContactReportCallback(plain);
    // Each row made a target called "first" and so replaced the one before it in the weak table.
    // This looks at the last of them, the contact report's target.
    EXPECT_FALSE(alive("first"));
    EXPECT_EQ(engine().getNumTriggerCallbacks() + engine().getNumWakeUpCallbacks() +
                  engine().getNumContactReportCallbacks(),
              0u);
}

TEST_F(ScriptEventCallbacksTest, ASecondJointBreakAdditionKeepsTheFirstSilently)
{
    test::LogCapture log;
    EXPECT_TRUE(engine().addJointBreakCallback(5, "answer", target("first", "true")));
    EXPECT_FALSE(engine().addJointBreakCallback(5, "answer", target("second", "false")));
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_FALSE(alive("second"));
    // The two targets answer differently, so a result of true proves that the first one was asked.
    EXPECT_TRUE(engine().onJointBreak(5, 0.0f));
    EXPECT_EQ(logText(), "first,5,0");
}

class MuteRecordingDevice : public NullAudioDevice
{
public:
    void setMuteFlags(uint32_t flags) override { muteFlags = flags; }
    // Starts at a value that is neither of the two expected ones, so a device that was never told
    // anything fails the first row.
    uint32_t muteFlags = 77;
};

TEST_F(ScriptEventCallbacksTest, FocusAndRunStateReachTheFixedGlobals)
{
    IosInputDevice input(0, 0.1f);
    MuteRecordingDevice audio;
    engine().setInputDevice(&input);
    engine().setAudioDevice(&audio);
    // State 2 stands for focus with sound on, 1 and 0 both for no focus with mute flag 1. Going
    // from 1 to 0 calls the "lost" function again although the focus stays the same.
    const struct
    {
        int32_t state;
        bool focus;
        uint32_t mute;
        const char* call;
    } cases[] = {{2, true, 0, "gained"}, {1, false, 1, "lost"}, {0, false, 1, "lost"}, {2, true, 0, "gained"}};
    for (const auto& c : cases) {
        engine().onFocusChanged(c.state);
        EXPECT_EQ(input.hasWindowFocus(), c.focus) << c.state;
        EXPECT_EQ(audio.muteFlags, c.mute) << c.state;
        EXPECT_EQ(logText(), c.call) << c.state;
    }
    // The platform hooks reach the registered listener only (an earlier start-up in this
    // process may have left the engine registered).
    SysUtil::setAppRunStateListener(nullptr);
    SysUtil::notifyAppSuspended();
    EXPECT_EQ(logText(), "");
    SysUtil::setAppRunStateListener(&engine());
    SysUtil::notifyAppSuspended();
    SysUtil::notifyAppResumed();
    EXPECT_EQ(logText(), "suspended|resumed");
    // The input and audio devices are local to this test and end before TearDown resets the
    // engine, so the engine must let go of both here.
    engine().setInputDevice(nullptr);
    engine().setAudioDevice(nullptr);
    // The listener is shared by the whole process, so it may not go on pointing to an engine that
    // TearDown is about to destroy.
    SysUtil::setAppRunStateListener(nullptr);
}

TEST_F(ScriptEventCallbacksTest, AFailingCallbackIsLoggedAndTheNextReportStillArrives)
{
    TransformGroup* gate = node("gate", Trigger);
    TransformGroup* box = node("box", Body);
    ASSERT_TRUE(engine().addTriggerCallback(gate, "failing", nullptr));
    ASSERT_TRUE(engine().addWakeUpCallback(box, "onGlobal", nullptr));
    test::LogCapture log;
    // True in spite of the script error, because an entry was found. The error is logged once and
    // does not keep the wake-up report below from its function.
    EXPECT_TRUE(engine().onTrigger(gate, box, nullptr, ITriggerReport::Enter, 0));
    EXPECT_EQ(log.errors.size(), 1u);
    engine().onWakeUp(box);
    EXPECT_EQ(logText(), "global," + id(box));
    engine().removeTriggerCallback(gate);
}
} // namespace
