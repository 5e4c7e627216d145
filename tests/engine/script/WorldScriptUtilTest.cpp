/*
 * Checks how script values turn into C++ ints, masks and flags, and how callbacks from C++ into
 * Lua give back the references they hold. The conversion tests run hand-built values through
 * tables of rows and need no Lua state. The callback tests pin Lua values in the registry, hand
 * the references to a callback, a report or an invocation, and then look at the same registry
 * slots again. The script functions they call append their arguments to a global table, which
 * later Lua expressions inspect.
 */
#include "engine/scene/TransformGroup.h"
#include "engine/script/WorldScriptUtil.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
Value number(double d)
{
    Value v;
    v.clearType();
    v.m_type = Value::DoubleType;
    v.d = d;
    return v;
}

Value typed(Value::Type type, uint32_t payload)
{
    // p is cleared before u is written, so the StringType and PointerType rows, whose payload is
    // 0, carry a null pointer.
    Value v;
    v.clearType();
    v.m_type = type;
    v.p = nullptr;
    v.u = payload;
    return v;
}

class WorldScriptCallbackTest : public test::LuaSystemTest
{
public:
    // A new registry reference to the value of a Lua expression, as an object argument holds.
    ScriptObjectReference* reference(const std::string& expression)
    {
        // run hands back no Lua value, so the expression travels through the global __ref;
        // luaL_ref then pops it and returns its registry key. The global goes on holding the
        // value, so a release shows in the registry slot and not in garbage collection.
        EXPECT_TRUE(run("__ref = " + expression));
        lua_getfield(state(), LUA_GLOBALSINDEX, "__ref");
        auto* ref = new ScriptObjectReference(luaL_ref(state(), LUA_REGISTRYINDEX));
        return ref;
    }

    // luaL_unref overwrites a freed slot with its free-list link, so the slot stops holding a
    // table. A later luaL_ref may take the slot again, so ask before making new references.
    bool isRegisteredTable(int32_t ref)
    {
        lua_rawgeti(state(), LUA_REGISTRYINDEX, ref);
        const bool table = lua_istable(state(), -1);
        lua_pop(state(), 1);
        return table;
    }
};
} // namespace

TEST(WorldScriptUtilTest, NumbersBecomeIntsWithoutUndefinedConversions)
{
    // Fractions are cut toward zero and values out of range stop at the nearest limit:
    // 2147483648.0 is one above INT32_MAX, so the int stops there while the mask holds it exactly.
    // NaN gives 0 and not the default 7; no row expects 7, so a wrong fallback would show.
    const struct
    {
        double in;
        int32_t asInt;
        uint32_t asMask;
    } rows[] = {
        {2.9, 2, 2},
        {-2.9, -2, 0},
        {std::nan(""), 0, 0},
        {1e30, INT32_MAX, UINT32_MAX},
        {-1e30, INT32_MIN, 0},
        {std::numeric_limits<double>::infinity(), INT32_MAX, UINT32_MAX},
        {-std::numeric_limits<double>::infinity(), INT32_MIN, 0},
        {2147483648.0, INT32_MAX, 2147483648u},
        {4294967295.5, INT32_MAX, UINT32_MAX},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WorldScriptUtil::readInt(number(row.in), 7), row.asInt) << row.in;
        EXPECT_EQ(WorldScriptUtil::readMask(number(row.in), 7), row.asMask) << row.in;
    }
}

TEST(WorldScriptUtilTest, FlagAndMaskRulesFallBackToTheirDefaults)
{
    // Where a type has no answer the default comes back, whatever the payload: VoidType reads the
    // same with 1 and with 0. A bool is a flag but no mask, a null pointer is a false flag, and
    // 0.5 is a true flag whose mask is cut to 0.
    const struct
    {
        Value value;
        bool flagWithTrue;
        bool flagWithFalse;
        uint32_t mask;
    } rows[] = {
        {typed(Value::IntType, 0), false, false, 0},
        {typed(Value::IntType, 5), true, true, 5},
        {typed(Value::BoolType, 0), false, false, 0xFFFFFFFFu},
        {typed(Value::BoolType, 1), true, true, 0xFFFFFFFFu},
        {number(0.0), false, false, 0},
        {number(0.5), true, true, 0},
        {typed(Value::VoidType, 1), true, false, 0xFFFFFFFFu},
        {typed(Value::VoidType, 0), true, false, 0xFFFFFFFFu},
        {typed(Value::StringType, 0), true, false, 0xFFFFFFFFu},
        {typed(Value::PointerType, 0), false, false, 0xFFFFFFFFu},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Asking with both defaults tells a fallback (true, then false) from a value that was
        // really read (the same answer twice).
        EXPECT_EQ(WorldScriptUtil::readFlag(rows[i].value, true), rows[i].flagWithTrue) << i;
        EXPECT_EQ(WorldScriptUtil::readFlag(rows[i].value, false), rows[i].flagWithFalse) << i;
        EXPECT_EQ(WorldScriptUtil::readMask(rows[i].value, 0xFFFFFFFFu), rows[i].mask) << i;
    }
}

TEST_F(WorldScriptCallbackTest, StreamingCallbackCallsOnceAndReleasesBothReferences)
{
    ASSERT_TRUE(run("calls = {} target = {} function target.done(self, id, args)"
                    " calls[#calls + 1] = {self == target, id, args and args.tag} end"
                    " function loaded(id, args) calls[#calls + 1] = {'global', id, args} end"));
    TransformGroup root("root");
    ScriptObjectReference* target = reference("target");
    ScriptObjectReference* arguments = reference("{tag = 'x'}");
    // The keys are copied while the reference objects still exist; after the callback's scope only
    // these numbers may be used.
    const int32_t targetRef = *target, argumentsRef = *arguments;
    {
        ScriptingStreamingCallback callback("done", target, arguments);
        callback.onStreamingFinished(&root);
    }
    EXPECT_TRUE(isTrue("#calls == 1 and calls[1][1] == true and calls[1][2] == " + std::to_string(root.getId()) +
                       " and calls[1][3] == 'x'"));
    EXPECT_FALSE(isRegisteredTable(targetRef));
    EXPECT_FALSE(isRegisteredTable(argumentsRef));

    // Without target and arguments the global gets the id alone; a failed load gives 0.
    {
        ScriptingStreamingCallback callback("loaded", nullptr, nullptr);
        callback.onStreamingFinished(nullptr);
    }
    EXPECT_TRUE(isTrue("#calls == 2 and calls[2][1] == 'global' and calls[2][2] == 0 and calls[2][3] == nil"));

    // A name that is no function is skipped in silence.
    test::LogCapture log;
    {
        ScriptingStreamingCallback callback("missing", nullptr, reference("{}"));
        callback.onStreamingFinished(nullptr);
    }
    EXPECT_TRUE(log.errors.empty());
    EXPECT_TRUE(log.warnings.empty());
}

TEST_F(WorldScriptCallbackTest, GenericReportCallsWithSuccessAndFreesItself)
{
    ASSERT_TRUE(run("seen = {} owner = {} function owner.written(self, ok) seen[#seen + 1] = {self == owner, ok} end"));
    // StaticCallback frees the record, so it has to come from new and must not be touched after
    // the call. The registry key is read out beforehand for the same reason.
    auto* report = new ScriptingGenericReport;
    report->callbackName = "written";
    report->target = reference("owner");
    const int32_t ref = *report->target;
    ScriptingGenericReport::StaticCallback(report, false);
    EXPECT_TRUE(isTrue("#seen == 1 and seen[1][1] == true and seen[1][2] == false"));
    EXPECT_FALSE(isRegisteredTable(ref));
    // A callback that raises is logged and the record is still freed (ASan sees a leak otherwise).
    ASSERT_TRUE(run("function failing() error('boom') end"));
    auto* failing = new ScriptingGenericReport;
    failing->callbackName = "failing";
    test::LogCapture log;
    ScriptingGenericReport::StaticCallback(failing, true);
    ASSERT_FALSE(log.errors.empty());
    // rfind with position 0 compares only the start of the message, leaving the text that Lua adds
    // after it open.
    EXPECT_EQ(log.errors[0].rfind("Error: Running LUA method 'failing'.\n", 0), 0u) << log.errors[0];
}

TEST_F(WorldScriptCallbackTest, ObjectArgumentsAreReleasedOnce)
{
    ScriptObjectReference* table = reference("{}");
    const int32_t ref = *table;
    MethodInvocation invocation;
    invocation.clearTypes();
    invocation.arg[1].m_type = Value::ObjectType;
    invocation.arg[1].object = table;
    invocation.arg[0].setInt(3);
    // The count 2 covers arg[0] and arg[1]; the int is passed over and keeps its value.
    WorldScriptUtil::releaseObjects(invocation, 2);
    EXPECT_FALSE(isRegisteredTable(ref));
    EXPECT_EQ(invocation.arg[1].m_type, Value::VoidType);
    EXPECT_EQ(invocation.arg[0].i, 3);
    // The first call left arg[1] as VoidType, so a second one finds no object and does not release
    // the key twice.
    WorldScriptUtil::releaseObjects(invocation, 2);
}
