/*
 * Exercises the Lua script system from the outside: scripts run through the fixture's helpers,
 * functions are called by name through MethodInvocation slots, and outcomes are read back from Lua
 * globals, result slots, stack height and the captured log. The log is part of what is checked, so
 * many tests compare whole messages or demand silence. The C probes reach the system through its
 * global instance, which the fixture replaces for each test. Some tests need the luajit program,
 * as the source of compiled chunks and reference error texts. The memory tests near the end depend
 * on exact entry counts.
 */
#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/string/StringUtil.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/support/TestSupport.h"

extern "C" {
#include <luajit.h>
}

#include <csignal>
#include <functional>
#include <regex>
#include <vector>

namespace
{
using test::LuaSystemTest;

// The checksum the debugger compares, computed here on its own: sum of signed byte x (index + 119).
int32_t weightedChecksum(const std::string& bytes)
{
    // The sum is kept unsigned because overflow then wraps by definition, and it becomes signed at
    // the end. Bytes count as signed: 0xEF is -17, so at index 0 it adds -17 * 119 = -2023. For
    // "ab" the result is 97 * 119 + 98 * 120 = 23303.
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])) * static_cast<int32_t>(i + 119));
    return static_cast<int32_t>(sum);
}

TEST_F(LuaSystemTest, StateHasExactlyTheGameLibraries)
{
    // No script has run in this state yet, so these globals must come from the set-up of the
    // system itself.
    EXPECT_TRUE(isTrue("BX_PLATFORM_TYPE == 3 and BX_PLATFORM_TYPE_IOS == 3 and BX_PLATFORM_TYPE_GGP == 6"));
    EXPECT_TRUE(isTrue("BX_IS_MAC_APP_STORE_VERSION == false and BX_IS_STEAM_VERSION == false and "
                       "BX_IS_APPLE_ARCADE_VERSION == false"));
    // Reading an undefined global gives nil, so a library that got opened by mistake shows up here
    // under its own name.
    for (const char* name : {"require", "package", "module", "io", "os", "debug", "jit", "bit", "ffi"})
        EXPECT_TRUE(isTrue(std::string(name) + " == nil")) << name;
    EXPECT_TRUE(isTrue("type(string.format) == 'function' and math.floor(2.5) == 2 and #table.concat({'a','b'}) == 2"));
    // table.new and table.clear are LuaJIT extensions that a script normally loads through
    // require. Since require is nil here, they have to be in the table library already.
    EXPECT_TRUE(run("local t = table.new(4, 2) t[1] = 1 t.x = 2 table.clear(t) cleared = (next(t) == nil)"));
    EXPECT_TRUE(isTrue("cleared"));
    // The first resume passes 1 and the coroutine yields 2. The second passes 10, which becomes b,
    // and returns 20. So coro is 2 * 100 + 20 = 220, which shows values travelling in both
    // directions.
    EXPECT_TRUE(run("local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
                    "local _, first = coroutine.resume(co, 1) local _, second = coroutine.resume(co, 10)\n"
                    "coro = first * 100 + second"));
    EXPECT_EQ(number("coro"), 220);
}

// Samples the VM state of a hot loop through LuaJIT's profiler: 'N' (compiled code) or 'J'
// (the trace compiler) show that the JIT runs.
int g_jitSamples = 0;
// The profiler passes the number of samples gathered since its last callback, so that number is
// added rather than one. Samples in other VM states, such as the interpreter, are dropped.
void profileCallback(void*, lua_State*, int samples, int vmstate)
{
    if (vmstate == 'N' || vmstate == 'J')
        g_jitSamples += samples;
}

// The counter is a global because the callback is a plain function, and it is reset here so that
// two states measured one after the other do not add up. The loop's result is popped again, which
// leaves the stack as it was found.
int countJitSamples(lua_State* state)
{
    g_jitSamples = 0;
    // The profiler puts back the handler it found when it stops; with SIGPROF ignored, a
    // timer tick still in flight then cannot end the test process.
    std::signal(SIGPROF, SIG_IGN);
    // "i1" asks for a sampling interval of one millisecond. The loop below has to run for many
    // such intervals, so shortening it much could leave the reference state without a sample.
    luaJIT_profile_start(state, "i1", profileCallback, nullptr);
    const char* loop = "local x = 0 for i = 1, 30000000 do x = (x + i) % 7 end return x";
    luaL_loadstring(state, loop);
    lua_pcall(state, 0, 1, 0);
    lua_pop(state, 1);
    luaJIT_profile_stop(state);
    return g_jitSamples;
}

TEST_F(LuaSystemTest, JitCompilerIsOff)
{
    // The same loop in a state with the JIT on shows that the sampling sees compiled code.
    lua_State* reference = luaL_newstate();
    luaL_openlibs(reference);
    // Index 0 together with the engine flag addresses the whole VM instead of a single function.
    luaJIT_setmode(reference, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_ON);
    EXPECT_GT(countJitSamples(reference), 0);
    lua_close(reference);
    EXPECT_EQ(countJitSamples(state()), 0);
}

// A chunk made by the luajit binary itself.
std::string compileWithLuajit(const test::TempDir& dir, const std::string& source)
{
    // An exit code other than 0, or the preset -1 left in place, gives an empty string. The
    // caller's comparison of the first four bytes then fails and stops the test before a row uses
    // it.
    test::writeFile(dir.file("in.lua"), source);
    int code = -1;
    test::runCommand("luajit -b " + dir.file("in.lua") + " " + dir.file("out.l64"), &code);
    return code == 0 ? test::readFile(dir.file("out.l64")) : std::string();
}

// One row of the edge-case table. The setup chunk runs first in a fresh system, then the action,
// whose return value must equal result. An action may join several checks with &&, so a true row
// says that all of them held, while a false row usually hands back the refusal of the call itself.
struct CallCase
{
    const char* name;
    const char* setup;
    std::function<bool(LuaSystemTest&, LuaScriptSystem&)> action;
    bool result;
    const char* log; // text of the one expected log line; empty: nothing is logged
};

class LuaEdgeTest : public LuaSystemTest
{
};

TEST_F(LuaEdgeTest, EdgeCasesOfChunksAndCalls)
{
    ASSERT_TRUE(test::haveTool("luajit"));
    test::TempDir dir;
    // Compiled once for all rows. Two actions capture it by reference, so it has to stay alive
    // until the loop below has ended.
    const std::string compiled = compileWithLuajit(dir, "compiledValue = 42\n");
    ASSERT_EQ(compiled.substr(0, 4), std::string("\x1B\x4C\x4A\x02", 4));

    const CallCase cases[] = {
        {"missing update", "", [](LuaSystemTest&, LuaScriptSystem& s) {
             MethodInvocation inv;
             inv.clearTypes();
             return s.callFunction("update", inv, 0, 0, nullptr);
         }, false, ""},
        {"table dot function gets the table as self", "t = {v = 5} function t.f(self, x) return self.v + x end",
         [](LuaSystemTest&, LuaScriptSystem& s) {
             // The call passes one argument, yet the function takes two: the table itself must be
             // put in front as self. With v = 5 and x = 2 the result is 7. Without self, the 2
             // would land in self and indexing it would raise an error.
             MethodInvocation inv;
             inv.clearTypes();
             inv.arg[0].m_type = Value::FloatType;
             inv.arg[0].f = 2.0f;
             return s.callFunction("t.f", inv, 1, 1, nullptr) && inv.ret[0].m_type == Value::FloatType &&
                    inv.ret[0].f == 7.0f;
         }, true, ""},
        {"table dot function on a number", "t = 5", [](LuaSystemTest&, LuaScriptSystem& s) {
             // Plain Lua raises an error when a number is indexed. Here the call must come back
             // false without a log line.
             MethodInvocation inv;
             inv.clearTypes();
             return s.callFunction("t.f", inv, 0, 0, nullptr);
         }, false, ""},
        {"member that is not a function", "t = {f = 1}", [](LuaSystemTest&, LuaScriptSystem& s) {
             MethodInvocation inv;
             inv.clearTypes();
             return s.callFunction("t.f", inv, 0, 0, nullptr);
         }, false, ""},
        {"byte-order mark skipped and counted", "", [](LuaSystemTest&, LuaScriptSystem& s) {
             // The literal is split in two because a hex escape takes in all hex digits that
             // follow, and the b of "bom" is one. The mark is left out of the script but kept in
             // the checksum: its three bytes move that b from index 0 to index 3, so its weight is
             // 122 instead of 119.
             const std::string chunk = "\xEF\xBB\xBF" "bom = 1";
             int32_t checksum = 0;
             return s.executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "bom", nullptr, 0) &&
                    s.getChunkChecksum("bom", checksum) && checksum == weightedChecksum(chunk) &&
                    checksum != weightedChecksum("bom = 1") &&
                    checksum == StringUtil::computeWeightedChecksum(chunk.data(), static_cast<int32_t>(chunk.size()));
         }, true, ""},
        {"compiled chunk refused", "", [&compiled](LuaSystemTest&, LuaScriptSystem& s) {
             // The flags are 0, so compiled input is not allowed: the load must fail with a
             // warning that carries the chunk name.
             return s.executeString(compiled.data(), static_cast<uint32_t>(compiled.size()), "compiled", nullptr, 0);
         }, false, "Warning: Script loading failed 'compiled'.\n"},
        {"compiled chunk allowed", "", [&compiled](LuaSystemTest& t, LuaScriptSystem& s) {
             // The same bytes load once the flag is passed, and the global they set proves that
             // the chunk also ran.
             return s.executeString(compiled.data(), static_cast<uint32_t>(compiled.size()), "compiled", nullptr,
                                    LuaScriptSystem::LoaderAllowCompiled) &&
                    t.isTrue("compiledValue == 42");
         }, true, ""},
        {"environments shared by name and reading _G", "", [](LuaSystemTest& t, LuaScriptSystem& s) {
             // Both chunks name the environment "modEnv", so the second one sees what the first
             // defined: sum is 7 + 7 = 14. The final check runs without an environment, where
             // shared and sum must be nil because the writes stayed inside modEnv.
             const std::string first = "shared = 7 function sharedFn() return shared end";
             const std::string second = "sum = shared + math.floor(sharedFn()) seen = (_G.BX_PLATFORM_TYPE == 3)";
             return s.executeString(first.data(), static_cast<uint32_t>(first.size()), "a", "modEnv", 0) &&
                    s.executeString(second.data(), static_cast<uint32_t>(second.size()), "b", "modEnv", 0) &&
                    t.isTrue("modEnv.sum == 14 and modEnv.seen and shared == nil and sum == nil");
         }, true, ""},
        {"error inside a call by name", "function boom() error('bad <invokedMethod>', 0) end",
         [](LuaSystemTest&, LuaScriptSystem& s) {
             // The text <invokedMethod> in an error message is replaced by the name of the called
             // function, which gives "bad boom". Level 0 in error() keeps Lua from putting a
             // position in front. The two lines of text arrive as one log entry.
             MethodInvocation inv;
             inv.clearTypes();
             return s.callFunction("boom", inv, 0, 1, nullptr);
         }, false, "Error: Running LUA method 'boom'.\nbad boom\n"},
        {"table result leaves the slot unchanged", "function tab() return {}, 3 end",
         [](LuaSystemTest&, LuaScriptSystem& s) {
             // The slot is filled with 42 beforehand so that an untouched slot can be told from a
             // written one. The table in first place is passed over, and the 3 behind it must
             // still reach the second slot.
             MethodInvocation inv;
             inv.clearTypes();
             inv.ret[0].m_type = Value::IntType;
             inv.ret[0].i = 42;
             return s.callFunction("tab", inv, 0, 2, nullptr) && inv.ret[0].m_type == Value::IntType &&
                    inv.ret[0].i == 42 && inv.ret[1].m_type == Value::FloatType && inv.ret[1].f == 3.0f;
         }, true, ""},
        {"caller site without a script level", "", [](LuaSystemTest&, LuaScriptSystem& s) {
             // The system is asked straight from C++ with no Lua function running, so there is no
             // level to report and both texts fall back to their placeholders.
             std::string line;
             return s.getCallerSite(&line) == "Unknown caller site" && line == "???";
         }, true, ""},
        {"releasing none", "", [](LuaSystemTest&, LuaScriptSystem& s) {
             s.releaseReference(nullptr);
             return true;
         }, true, ""},
        {"a name of 512 bytes", "", [](LuaSystemTest&, LuaScriptSystem& s) {
             MethodInvocation inv;
             inv.clearTypes();
             // Two bytes of "t." and 510 more make 512, the shortest length that is refused. The
             // rows with 511 bytes further down show the longest one that works, both for a global
             // and for a member of a table.
             const std::string name = "t." + std::string(510, 'f');
             return s.callFunction(name.c_str(), inv, 0, 0, nullptr);
         }, false, "Warning: LUA method name of 512 bytes is too long"},
        {"a global that only the globals' __index supplies",
         "setmetatable(_G, {__index = {fallback = function(x) fellBack = x end}})",
         [](LuaSystemTest& t, LuaScriptSystem& s) {
             // The name is absent from the globals table itself, so a raw lookup would miss it.
             // The call has to go through the metatable's __index to find the function.
             MethodInvocation inv;
             inv.clearTypes();
             inv.arg[0].m_type = Value::FloatType;
             inv.arg[0].f = 3.0f;
             return s.callFunction("fallback", inv, 1, 0, nullptr) && t.isTrue("fellBack == 3");
         }, true, ""},
        {"a global that is not a function", "update = 5", [](LuaSystemTest&, LuaScriptSystem& s) {
             MethodInvocation inv;
             inv.clearTypes();
             return s.callFunction("update", inv, 0, 0, nullptr);
         }, false, ""},
        {"a global name of 512 bytes", "", [](LuaSystemTest&, LuaScriptSystem& s) {
             MethodInvocation inv;
             inv.clearTypes();
             return s.callFunction(std::string(512, 'g').c_str(), inv, 0, 0, nullptr);
         }, false, "Warning: LUA method name of 512 bytes is too long"},
        {"a global name of 511 bytes", "_G[string.rep('g', 511)] = function() return 'yes' end",
         [](LuaSystemTest&, LuaScriptSystem& s) {
             MethodInvocation inv;
             inv.clearTypes();
             // A name of 511 bytes must pass whole. If it were cut short, the lookup would miss
             // the global that setup stored under the full name.
             const bool called = s.callFunction(std::string(511, 'g').c_str(), inv, 0, 1, nullptr) &&
                                 inv.ret[0].m_type == Value::StringType && strcmp(inv.ret[0].s, "yes") == 0;
             // A string result is a character array that belongs to the caller, so it is released
             // here, after the comparison has read it.
             delete[] inv.ret[0].s;
             return called && strlen(s.getLastInvokedMethod()) == 511;
         }, true, ""},
        {"a name of 511 bytes", "t = {} t[string.rep('f', 509)] = function() called = true end",
         [](LuaSystemTest& t, LuaScriptSystem& s) {
             MethodInvocation inv;
             inv.clearTypes();
             const std::string name = "t." + std::string(509, 'f');
             return s.callFunction(name.c_str(), inv, 0, 0, nullptr) && t.isTrue("called");
         }, true, ""},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already called SetUp once and will call TearDown after the body.
        // Tearing down first and setting up second keeps those calls paired and gives each row a
        // state without the globals or metatables of the row before.
        TearDown();
        SetUp();
        ASSERT_TRUE(run(c.setup));
        // The height is taken after setup and compared after the action, so a path that leaves a
        // value on the Lua stack, or pops one too many, fails even when its result is right.
        const int top = lua_gettop(state());
        // Capture starts after the setup chunk has run, so the count below covers the action
        // alone.
        test::LogCapture log;
        EXPECT_EQ(c.action(*this, *system), c.result);
        EXPECT_EQ(lua_gettop(state()), top);
        const size_t lines = log.errors.size() + log.warnings.size() + log.infos.size();
        // The lines of all three levels are added up, so an extra message at another level fails
        // the row as well. The expected text is compared as a prefix, which lets a row leave out
        // the tail of a message.
        if (c.log[0] == '\0') {
            EXPECT_EQ(lines, 0u);
        } else {
            ASSERT_EQ(lines, 1u);
            const std::string line = !log.errors.empty() ? log.errors[0] : !log.warnings.empty() ? log.warnings[0]
                                                                                                  : log.infos[0];
            EXPECT_EQ(line.substr(0, strlen(c.log)), c.log);
        }
    }
}

TEST_F(LuaSystemTest, UnnamedChunkErrorsReadAsLuajitQuotesThem)
{
    ASSERT_TRUE(test::haveTool("luajit"));
    test::TempDir dir;
    // luajit names a loadstring chunk by its text, as the system does for unnamed chunks.
    test::writeFile(dir.file("ref.lua"),
                    "local f = io.open(arg[1], 'rb') local chunk = f:read('*a') f:close()\n"
                    "local fn, err = loadstring(chunk)\n"
                    "if fn then local ok, e = pcall(fn) err = e end\n"
                    "io.write(err)\n");
    // The chunks cover syntax errors on the first and on later lines, a raised error and a failing
    // index at run time. The last one opens with a comment of over 600 characters, more than Lua
    // quotes in a chunk name, so the shortened form of the name is compared too.
    const std::string chunks[] = {
        "x = = 1",
        "local a = 1\nlocal b = \nfunction",
        "error('plain failure')",
        "local t = nil\nreturn t.field",
        "-- a long first line " + std::string(600, 'x') + "\ny = )",
    };
    // The groups are the quoted name, the line number and the rest with its leading space. For the
    // third chunk luajit reports [string "error('plain failure')"]:1: plain failure, and the
    // expected log text becomes "Error: error('plain failure')(1) : plain failure" with a newline.
    const std::regex quoted(R"re(^\[string "(.*)"\]:(\d+):(.*)$)re");
    for (const std::string& chunk : chunks) {
        SCOPED_TRACE(chunk.substr(0, 40));
        test::writeFile(dir.file("chunk.lua"), chunk);
        const std::string reference = test::runCommand("luajit " + dir.file("ref.lua") + " " + dir.file("chunk.lua"));
        std::smatch match;
        ASSERT_TRUE(std::regex_match(reference, match, quoted)) << reference;
        const std::string expected = "Error: " + match[1].str() + "(" + match[2].str() + ") :" + match[3].str() + "\n";
        test::LogCapture log;
        // The chunk name is null here, which is what makes the system name the chunk by its text.
        // The environment is null as well, so the chunk runs on the globals.
        EXPECT_FALSE(system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr, nullptr, 0));
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], expected);
    }
}

TEST_F(LuaSystemTest, FormatErrorKeepsOtherTexts)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {nullptr, "Unknown LUA error"},
        {"main.lua:3: attempt to call nil", "main.lua:3: attempt to call nil"},
        {"[string \"x\"]:2: oops", "x(2) : oops"},
        {"[string \"x\"]", "[string \"x\"]"},
        {"[string \"x\"]:12", "[string \"x\"]:12"},
        {"[string \"a:b\"]:5: near 'c'", "a:b(5) : near 'c'"},
    };
    // The null row prints as "null" in a failure message, since streaming a null character pointer
    // is undefined.
    for (const auto& c : cases)
        EXPECT_EQ(LuaScriptSystem::formatError(c.text), c.expected) << (c.text ? c.text : "null");
}

TEST_F(LuaSystemTest, AlertHandlerReceivesChunkErrors)
{
    ASSERT_TRUE(run("function _ALERT(e) alerted = e end"));
    test::LogCapture log;
    // A handler receives the message in place of the log, but the run still reports failure. Level
    // 0 keeps the message free of a position, so it can be compared whole.
    EXPECT_FALSE(run("error('to the handler', 0)"));
    EXPECT_TRUE(isTrue("alerted == 'to the handler'"));
    EXPECT_TRUE(log.errors.empty());
    // A handler that fails itself is logged, not fatal.
    ASSERT_TRUE(run("function _ALERT(e) error('handler broke', 0) end"));
    EXPECT_FALSE(run("error('first', 0)"));
    // The one entry is the handler's own error. The text 'first' that the handler was given is not
    // logged besides it.
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: handler broke\n");
}

TEST_F(LuaSystemTest, FailingGlobalLookupsAreNoCrash)
{
    // update is defined before the metatable is set. As it exists in the globals table, its lookup
    // does not reach __index, and the call below succeeds although every missing name raises an
    // error.
    ASSERT_TRUE(run("function update() updated = true end\n"
                    "setmetatable(_G, {__index = function(_, k) error('undeclared ' .. k, 0) end})"));
    test::LogCapture log;
    MethodInvocation inv;
    inv.clearTypes();
    EXPECT_FALSE(system->callFunction("draw", inv, 0, 0, nullptr));
    EXPECT_FALSE(system->callFunction("missing.f", inv, 0, 0, nullptr));
    EXPECT_TRUE(system->callFunction("update", inv, 0, 0, nullptr));
    EXPECT_TRUE(log.errors.empty());
    // The chunk's own error is still reported; the lookup of "_ALERT" fails quietly.
    const std::string chunk = "x = undefinedName";
    // The chunk runs in its own environment, whose reads of unknown names go on to the globals.
    // There __index raises the error that has to be reported, once and in its own words.
    EXPECT_FALSE(system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "strict", "env", 0));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: undeclared undefinedName\n");
}

// Calls by the same name, one after another, must each find what the name means at that call.
TEST_F(LuaSystemTest, RepeatedCallsByNameFollowTheCurrentGlobals)
{
    ASSERT_TRUE(run("calls = '' function f() calls = calls .. 'a' end t = {f = function() calls = calls .. 't' end}"));
    MethodInvocation inv;
    inv.clearTypes();
    // The rows build on each other: each called function appends its letter, so calls holds the
    // full history and a row cannot be moved or removed without changing the strings after it. For
    // example, redefining f turns "aa" into "aab", which a function remembered from the earlier
    // call would have made "aaa".
    const struct
    {
        const char* script; // run before the call
        const char* name;
        bool called;
        const char* calls; // the record after the call
    } cases[] = {
        {"", "f", true, "a"},
        {"", "f", true, "aa"},
        {"function f() calls = calls .. 'b' end", "f", true, "aab"},
        {"f = nil", "f", false, "aab"},
        {"f = 3", "f", false, "aab"},
        {"function f() calls = calls .. 'c' end", "f", true, "aabc"},
        {"", "t.f", true, "aabct"},
        {"", "t.f", true, "aabctt"},
        {"", "f", true, "aabcttc"},
        {"", "g", false, "aabcttc"},
        {"function g() calls = calls .. 'g' end", "g", true, "aabcttcg"},
        {"", "f", true, "aabcttcgc"},
        // The held name outlives collections while nothing else holds the string.
        {"", "h", false, "aabcttcgc"},
        {"collectgarbage() collectgarbage() function h() calls = calls .. 'h' end", "h", true, "aabcttcgch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " after '" + c.script + "'");
        ASSERT_TRUE(run(c.script));
        const int top = lua_gettop(state());
        EXPECT_EQ(system->callFunction(c.name, inv, 0, 0, nullptr), c.called);
        // The name is recorded for refused calls too, such as "f" while it is nil. It is read
        // before isTrue runs another chunk.
        EXPECT_STREQ(system->getLastInvokedMethod(), c.name);
        EXPECT_EQ(lua_gettop(state()), top);
        EXPECT_TRUE(isTrue(std::string("calls == '") + c.calls + "'"));
    }
    // A bad count is refused for a repeated name as for a new one, and the name still works after.
    EXPECT_FALSE(system->callFunction("f", inv, MethodInvocation::MaxArgs + 1, 0, nullptr));
    // Neither refused call may append a letter. The record therefore grows from 'aabcttcgch' by
    // the single c of the valid call that follows.
    EXPECT_FALSE(system->callFunction("f", inv, 0, -1, nullptr));
    EXPECT_TRUE(system->callFunction("f", inv, 0, 0, nullptr));
    EXPECT_TRUE(isTrue("calls == 'aabcttcgchc'"));
    // A name held in a buffer that is rewritten between calls is read afresh.
    char name[] = "f";
    EXPECT_TRUE(system->callFunction(name, inv, 0, 0, nullptr));
    // The address stays the same while the text changes. A comparison by pointer alone would take
    // this for "f" again, and the record would end in 'cc' instead of 'cg'.
    name[0] = 'g';
    EXPECT_TRUE(system->callFunction(name, inv, 0, 0, nullptr));
    EXPECT_TRUE(isTrue("calls == 'aabcttcgchccg'"));
}

// The held name's registry slot is the system's own: references taken and given back around
// the calls never hand it out, so a string stored through one never becomes the key looked up.
TEST_F(LuaSystemTest, HeldNameKeepsItsSlotWhileReferencesComeAndGo)
{
    ASSERT_TRUE(run("calls = '' function f() calls = calls .. 'f' end function g() calls = calls .. 'g' end"));
    MethodInvocation inv;
    inv.clearTypes();
    // The references hold the string "g" on purpose. If luaL_ref gave out the slot of the held
    // name "f", the slot would then say "g", the wrong function would run and a g would show up in
    // calls.
    const auto takeReferences = [this](int count) {
        std::vector<int> references;
        for (int i = 0; i < count; ++i) {
            lua_pushstring(state(), "g");
            references.push_back(luaL_ref(state(), LUA_REGISTRYINDEX));
        }
        return references;
    };
    ASSERT_TRUE(system->callFunction("f", inv, 0, 0, nullptr));
    // The function is called once before the loop and twice in each of the four rounds, while the
    // references exist and after they are given back. That makes 1 + 4 * 2 = 9 letters. Freed
    // references are reused by luaL_ref, so later rounds also cover recycled slots.
    for (const int count : {1, 16, 17, 100}) {
        SCOPED_TRACE(count);
        const std::vector<int> references = takeReferences(count);
        EXPECT_TRUE(system->callFunction("f", inv, 0, 0, nullptr));
        for (const int reference : references)
            luaL_unref(state(), LUA_REGISTRYINDEX, reference);
        EXPECT_TRUE(system->callFunction("f", inv, 0, 0, nullptr));
    }
    EXPECT_TRUE(isTrue("calls == 'fffffffff'"));
    // Another name takes the slot over.
    EXPECT_TRUE(system->callFunction("g", inv, 0, 0, nullptr));
    EXPECT_TRUE(isTrue("calls == 'fffffffffg'"));
}

// Runs as a C function called from a script, which is the position getCallerSite reports from.
// Site and line go out as one log entry with a bar between them, so the test can compare both in
// one string.
int callerSiteProbe(lua_State*)
{
    std::string line;
    const std::string site = LuaScriptSystem::getInstance()->getCallerSite(&line);
    LogManager::getInstance().printInfo("%s|%s", site.c_str(), line.c_str());
    return 0;
}

TEST_F(LuaSystemTest, CallerSiteNamesTheScriptLine)
{
    system->registerFunction(callerSiteProbe, "probe");
    // The source line is read back from the file and not from the chunk in memory. That needs a
    // registered loader, a file on disk and the file's path as chunk name.
    NativeFileLoader* loader = new NativeFileLoader("", "", 10);
    FileManager::getInstance().addLoader(loader);
    test::TempDir dir;
    const std::string path = dir.file("site.lua");
    const std::string source = "local a = 1\n\t  probe() -- here\nreturn a\n";
    test::writeFile(path, source);
    test::LogCapture log;
    ASSERT_TRUE(system->executeString(source.data(), static_cast<uint32_t>(source.size()), path.c_str(), nullptr, 0));
    ASSERT_EQ(log.infos.size(), 1u);
    EXPECT_EQ(log.infos[0], "=" + path + " (2)|probe() -- here");
    MethodInvocation inv;
    inv.clearTypes();
    log.clear();
    // Now the probe is called by name from C++, so no script line lies beneath it and the
    // placeholders are expected.
    EXPECT_TRUE(system->callFunction("probe", inv, 0, 0, nullptr));
    ASSERT_EQ(log.infos.size(), 1u);
    EXPECT_EQ(log.infos[0], "Unknown caller site|???");
    EXPECT_EQ(LuaScriptSystem::getSourceLine("=/no/such/file.lua", 1), "???");
    EXPECT_EQ(LuaScriptSystem::getSourceLine(path.c_str(), 9), "???");
    EXPECT_EQ(LuaScriptSystem::getSourceLine(path.c_str(), 4), "???");
    EXPECT_EQ(LuaScriptSystem::getSourceLine(path.c_str(), 3), "return a");
    EXPECT_EQ(LuaScriptSystem::getSourceLine(path.c_str(), 0), "local a = 1");
    // The loader is taken out of the manager before it is deleted, so the manager does not keep a
    // pointer to freed memory.
    FileManager::getInstance().removeLoader(loader);
    delete loader;
}

int stackProbe(lua_State* state)
{
    LuaScriptSystem::getInstance()->printCallstackOf(state, "probe");
    return 0;
}

// Each line names the function called from it; a C function on the stack (here pcall) has
// no line and is printed without one, never as -1 read unsigned.
TEST_F(LuaSystemTest, CallStackNamesTheFunctionCalledFromEachLine)
{
    system->registerFunction(stackProbe, "probe");
    const struct
    {
        const char* chunk;
        const char* name;
        const char* stack;
    } cases[] = {
        {"function inner()\n probe()\nend\nfunction outer()\n inner()\nend", "stack",
         "LUA call stack:\n  =stack (2) : probe\n  =stack (5) : inner\n"},
        {"function inner()\n probe()\nend\nfunction outer()\n pcall(inner)\nend", "cstack",
         "LUA call stack:\n  =cstack (2) : probe\n  =[C]\n  =cstack (5) : pcall\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(run(c.chunk, c.name));
        test::LogCapture log;
        MethodInvocation inv;
        inv.clearTypes();
        ASSERT_TRUE(system->callFunction("outer", inv, 0, 0, nullptr));
        ASSERT_EQ(log.infos.size(), 1u);
        EXPECT_EQ(log.infos[0], c.stack);
    }
}

TEST_F(LuaSystemTest, CallsWithATargetReferenceUseItAsSelf)
{
    ASSERT_TRUE(run("obj = {n = 3} function obj:onEvent(x) return self.n * x, 'done', true end"));
    // lua_getfield pushes the object and luaL_ref pops it again into the registry, so the stack
    // stays level. The reference object carries the registry index and is handed back through
    // releaseReference at the end.
    lua_getfield(state(), LUA_GLOBALSINDEX, "obj");
    ScriptObjectReference* target = new ScriptObjectReference(luaL_ref(state(), LUA_REGISTRYINDEX));
    MethodInvocation inv;
    inv.clearTypes();
    inv.arg[0].m_type = Value::IntType;
    inv.arg[0].i = 4;
    // The table behind the reference becomes self, so the first result is 3 * 4 = 12. The argument
    // went in as an integer, but a Lua number comes back as a float.
    ASSERT_TRUE(system->callFunction("onEvent", inv, 1, 3, target));
    EXPECT_EQ(inv.ret[0].m_type, Value::FloatType);
    EXPECT_EQ(inv.ret[0].f, 12.0f);
    ASSERT_EQ(inv.ret[1].m_type, Value::StringType);
    EXPECT_STREQ(inv.ret[1].s, "done");
    delete[] inv.ret[1].s;
    EXPECT_EQ(inv.ret[2].m_type, Value::BoolType);
    EXPECT_EQ(inv.ret[2].b, 1);
    EXPECT_STREQ(system->getLastInvokedMethod(), "onEvent");
    // A target that cannot be indexed, or whose lookup fails, is refused quietly.
    ASSERT_TRUE(run("obj = setmetatable({}, {__index = function() error('no') end})"));
    lua_getfield(state(), LUA_GLOBALSINDEX, "obj");
    ScriptObjectReference* failing = new ScriptObjectReference(luaL_ref(state(), LUA_REGISTRYINDEX));
    lua_pushinteger(state(), 5);
    ScriptObjectReference* number = new ScriptObjectReference(luaL_ref(state(), LUA_REGISTRYINDEX));
    // The height is taken after all references are made, so it covers the two refused calls alone.
    const int top = lua_gettop(state());
    EXPECT_FALSE(system->callFunction("onEvent", inv, 0, 0, failing));
    EXPECT_FALSE(system->callFunction("onEvent", inv, 0, 0, number));
    EXPECT_EQ(lua_gettop(state()), top);
    system->releaseReference(target);
    system->releaseReference(failing);
    system->releaseReference(number);
}

TEST_F(LuaSystemTest, ErrorHandlerRegistrationReleasesTheOldHandler)
{
    test::LogCapture log;
    // The table has weak keys, so its entry does not keep the function alive. Once the chunk has
    // ended, the reference held for the registered handler is what remains, and the entry
    // disappears when that is released.
    ASSERT_TRUE(run("weak = setmetatable({}, {__mode = 'k'})\n"
                    "local first = function() end weak[first] = true setLuaErrorHandler(first)"));
    // A value of -1 stands for no registered handler, which is also what registering nil must
    // bring back.
    const int32_t firstReference = LuaScriptSystem::getErrorHandlerReference();
    EXPECT_NE(firstReference, -1);
    ASSERT_TRUE(run("setLuaErrorHandler(function() end) collectgarbage() collectgarbage()"));
    EXPECT_TRUE(isTrue("next(weak) == nil")) << "the first handler is still referenced";
    EXPECT_NE(LuaScriptSystem::getErrorHandlerReference(), -1);
    ASSERT_TRUE(run("setLuaErrorHandler(nil)"));
    EXPECT_EQ(LuaScriptSystem::getErrorHandlerReference(), -1);
    // A value of the wrong type is met with a warning and not with a Lua error, so the chunk
    // itself still succeeds.
    ASSERT_TRUE(run("setLuaErrorHandler(5)"));
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Lua error handler needs to be a function\n");
}

TEST(LuaEmergencyCollectionTest, GrowthBeyondTwiceTheFrameStartAboveTheFloor)
{
    // Both conditions are strict: the frame start must be above 65536 KB and the current size
    // above twice the frame start. With 70000 the limit is 140000, which does not collect, while
    // 140001 does. With 65537 the limit is 131074, so 131075 collects.
    const struct
    {
        uint32_t frameStartKb;
        uint32_t currentKb;
        bool collects;
    } cases[] = {
        {70000, 150000, true}, {60000, 150000, false}, {70000, 140000, false}, {70000, 140001, true},
        {65536, 200000, false}, {65537, 131075, true},  {0, 1000000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LuaScriptSystem::isEmergencyGrowth(c.frameStartKb, c.currentKb), c.collects)
            << c.frameStartKb << " -> " << c.currentKb;
}

// Fills the Lua heap in pieces of about one megabyte, counted by whole division. For 70000 and
// 150000 that is 68 held pieces, 69632 KB, and 78 of garbage, together about 149500 KB and more
// than twice the start. The loop index is part of each string because Lua stores equal strings
// once.
class LuaMemoryTest : public LuaSystemTest
{
protected:
    // Holds about heldKb at the frame start, then makes garbage until the heap is near currentKb.
    void growWithinFrame(uint32_t heldKb, uint32_t currentKb)
    {
        // Pieces of one megabyte, so that the string buffer stays small.
        ASSERT_TRUE(run("held = {} for i = 1, " + std::to_string(heldKb / 1024) +
                        " do held[i] = string.rep(i .. 'h', math.floor(1048576 / (#tostring(i) + 1))) end"));
        // The full collection comes before the start and finish pair, so leftovers from building
        // the held strings are gone when the frame begins. The collector thread is switched off so
        // that it cannot clear the garbage made afterwards.
        system->collectGarbage();
        system->disableGcThread();
        system->startAsyncGarbageCollection();
        system->finishAsyncGarbageCollection();
        // A burst faster than the collector: it is kept from running while the garbage is made.
        ASSERT_TRUE(run("collectgarbage('stop') for i = 1, " + std::to_string((currentKb - heldKb) / 1024) +
                        " do local g = string.rep(i .. 'g', math.floor(1048576 / (#tostring(i) + 1))) end "
                        "collectgarbage('restart')"));
    }
    // Guarded entries up to the one that makes the counter a multiple of the interval.
    void enterUntilCheck()
    {
        // Releasing null does nothing but count as an entry. The loop stops one short of the
        // multiple, so the caller's next entry is the one that checks. If the counter is there
        // already, the loop does not run.
        while ((system->getCallCounter() + 1) % LuaScriptSystem::MemoryCheckInterval != 0)
            system->releaseReference(nullptr);
    }
};

TEST_F(LuaMemoryTest, EmergencyCollectionAtTheCheckedEntry)
{
    growWithinFrame(70000, 150000);
    // Read before the check, because the emergency collection replaces the value and the warning
    // quotes the old one.
    const uint32_t frameStart = system->getFrameStartMemoryKb();
    test::LogCapture log;
    enterUntilCheck();
    EXPECT_TRUE(log.warnings.empty());
    system->releaseReference(nullptr);
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("Warning: Performing emergency garbage collection pass - memory went from " +
                                   std::to_string(frameStart) + " KB to "),
              std::string::npos);
    ASSERT_EQ(log.infos.size(), 1u);
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // that the text begins with this prefix.
    EXPECT_EQ(log.infos[0].rfind("Usage is now ", 0), 0u);
    // The garbage is gone and the new reading is the post-collection size.
    EXPECT_LT(system->getFrameStartMemoryKb(), frameStart + 2000);
    EXPECT_EQ(system->getFrameStartMemoryKb(), static_cast<uint32_t>(lua_gc(state(), LUA_GCCOUNT, 0)));
}

// A call by name counts itself and each argument it pushes; the memory check comes once
// where that count reaches a multiple of the interval, also in the middle of the arguments.
TEST_F(LuaMemoryTest, CallsByNameCountTheirArgumentsAcrossTheCheck)
{
    ASSERT_TRUE(run("function f(a, b, c) seen = (a or 0) + (b or 0) + (c or 0) end"));
    MethodInvocation inv;
    inv.clearTypes();
    for (int i = 0; i < 3; ++i)
        inv.arg[i].setFloat(1.0f);
    ASSERT_TRUE(system->callFunction("f", inv, 3, 0, nullptr));
    growWithinFrame(70000, 150000);
    test::LogCapture log;
    // Stops two short of the multiple. The call itself then takes the counter to one short, and
    // its first argument reaches the multiple, so the collection happens while two arguments are
    // still to be pushed.
    while ((system->getCallCounter() + 2) % LuaScriptSystem::MemoryCheckInterval != 0)
        system->releaseReference(nullptr);
    const uint32_t before = system->getCallCounter();
    ASSERT_TRUE(system->callFunction("f", inv, 3, 0, nullptr));
    EXPECT_EQ(system->getCallCounter(), before + 4);
    EXPECT_EQ(log.warnings.size(), 1u);
    // 1 + 1 + 1 = 3 shows that the collection between the arguments lost none of them.
    EXPECT_TRUE(isTrue("seen == 3"));
    // isTrue has run a chunk in between, so the counter is read anew instead of being worked out
    // from the earlier value.
    const uint32_t again = system->getCallCounter();
    ASSERT_TRUE(system->callFunction("f", inv, 3, 0, nullptr));
    EXPECT_EQ(system->getCallCounter(), again + 4);
    EXPECT_EQ(log.warnings.size(), 1u);
}

TEST_F(LuaMemoryTest, NoEmergencyCollectionBelowTheFloor)
{
    // 60000 gives 58 held pieces, 59392 KB, which is below the floor of 65536. The heap still
    // grows to more than twice that size, so the floor alone prevents the collection.
    growWithinFrame(60000, 150000);
    const uint32_t frameStart = system->getFrameStartMemoryKb();
    test::LogCapture log;
    enterUntilCheck();
    system->releaseReference(nullptr);
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_EQ(system->getFrameStartMemoryKb(), frameStart);
    // The heap is still large, so the garbage was really left in place and the missing warning is
    // not just a missing message.
    EXPECT_GT(static_cast<uint32_t>(lua_gc(state(), LUA_GCCOUNT, 0)), 140000u);
}
} // namespace
