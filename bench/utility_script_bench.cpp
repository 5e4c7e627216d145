// bitAND and utf8Substr called from a Lua loop through the global wrapper (declaration-driven
// argument reading, the body over StringUtil, result push) against bare lua_CFunctions that
// do the same on the plain Lua API.
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/UtilityScriptFunctions.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Times script calls made inside a Lua function, so that the cost of entering Lua from C++ is
// spread over 1000 of them. runLoop creates a Lua system, registers the wrapped and the bare
// functions and runs a chunk built around the call text it is given; the four benchmarks differ
// only in that text. This constant must equal the loop bound written in the chunk, or the reported
// item rate is wrong.
constexpr int CallsPerLoop = 1000;

int rawBitAND(lua_State* state)
{
    const uint32_t a = static_cast<uint32_t>(lua_tointeger(state, 1));
    const uint32_t b = static_cast<uint32_t>(lua_tointeger(state, 2));
    lua_pushinteger(state, static_cast<lua_Integer>(a & b));
    return 1;
}

// Code points by their lead bytes; no validation, as a plain Lua helper would do it.
int rawUtf8Substr(lua_State* state)
{
    size_t length = 0;
    // For an argument that is neither string nor number the length becomes 0, so the function
    // returns before text is read.
    const char* text = lua_tolstring(state, 1, &length);
    lua_Integer start = lua_tointeger(state, 2);
    // Without a count, -1 counts further down and never meets 0, so the copy runs to the end of
    // the text.
    lua_Integer count = lua_isnumber(state, 3) ? lua_tointeger(state, 3) : -1;
    size_t at = 0;
    auto next = [&](size_t p) {
        const uint8_t lead = static_cast<uint8_t>(text[p]);
        return p + (lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2);
    };
    for (; start > 0 && at < length; --start)
        at = next(at);
    if (at >= length)
        return 0;
    size_t end = at;
    // For the benchmark's text with start 2 and count 5, at is 2 after g and r; two characters of
    // two bytes and three of one byte then move end through 4, 6, 7 and 8 to 9, giving 7 bytes.
    for (; count != 0 && end < length; --count)
        end = next(end);
    lua_pushlstring(state, text + at, (end < length ? end : length) - at);
    return 1;
}

void runLoop(benchmark::State& benchState, const char* call)
{
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    system->registerFunction(&ScriptEntry_bitAND, "bitAND");
    system->registerFunction(&ScriptEntry_utf8Substr, "utf8Substr");
    system->registerFunction(&rawBitAND, "rawBitAND");
    system->registerFunction(&rawUtf8Substr, "rawUtf8Substr");
    const std::string chunk = "function loop() local x, text = 0, 'gr\\195\\188\\195\\159e aus Hamburg' "
                              "for i = 1, 1000 do local r = " + std::string(call) +
                              " if r then x = x + 1 end end return x end";
    system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "bench", nullptr, 0);
    lua_State* state = system->getLuaState();
    for (auto _ : benchState) {
        lua_getfield(state, LUA_GLOBALSINDEX, "loop");
        // One value is left either way, a result or an error message, so popping one keeps the
        // stack level over all iterations.
        lua_pcall(state, 0, 1, 0);
        benchmark::DoNotOptimize(lua_tonumber(state, -1));
        lua_pop(state, 1);
    }
    benchState.SetItemsProcessed(static_cast<int64_t>(benchState.iterations()) * CallsPerLoop);
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}

void BM_BitANDThroughWrapper(benchmark::State& s) { runLoop(s, "bitAND(i, 0xFF0F)"); }
void BM_BitANDBareCFunction(benchmark::State& s) { runLoop(s, "rawBitAND(i, 0xFF0F)"); }
void BM_Utf8SubstrThroughWrapper(benchmark::State& s) { runLoop(s, "utf8Substr(text, 2, 5)"); }
void BM_Utf8SubstrBareCFunction(benchmark::State& s) { runLoop(s, "rawUtf8Substr(text, 2, 5)"); }
} // namespace

BENCHMARK(BM_BitANDThroughWrapper);
BENCHMARK(BM_BitANDBareCFunction);
BENCHMARK(BM_Utf8SubstrThroughWrapper);
BENCHMARK(BM_Utf8SubstrBareCFunction);
