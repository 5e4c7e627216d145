// The script call path both ways: a bound engine function (an integer AND) called from a Lua
// loop against a bare lua_CFunction doing the same through the plain API, and
// callFunction("update", dt) against lua_getglobal + lua_pcall.
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodDeclaration.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>

namespace
{
// Has to stay equal to the literal 1000 written into the Lua loops below. It scales only the
// reported item count, so changing it alone would change the rate without changing the work.
constexpr int CallsPerLoop = 1000;

// Result types come first, then argument types: one integer out, two integers in, matching the
// ret[0], arg[0] and arg[1] slots used below.
const MethodDeclaration BandDeclaration({Value::IntType}, {Value::IntType, Value::IntType});

// The entry point form every bound global function takes.
int boundBand(lua_State* state)
{
    // Lua hands a C function nothing but its state, so the system is reached through the
    // singleton. An instance must therefore exist whenever a script calls this.
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    MethodInvocation invocation;
    invocation.clearTypes();
    // Returning 0 tells Lua there are no results, so a refused call reads as nil in an expression
    // such as x + band(i, 255).
    if (!system->getArguments(state, "band", BandDeclaration.m_numArgs, BandDeclaration.m_argTypes, invocation))
        return 0;
    // The slot carries a type tag beside the value, and both are filled before pushResults reads
    // them. For band(300, 255) the value is 44.
    invocation.ret[0].m_type = Value::IntType;
    invocation.ret[0].i = invocation.arg[0].i & invocation.arg[1].i;
    return system->pushResults(state, "band", BandDeclaration.m_numRets, invocation.ret);
}

int rawBand(lua_State* state)
{
    // No checks at all: lua_tointeger turns a numeric string into its number and anything it can't
    // convert into 0.
    lua_pushinteger(state, lua_tointeger(state, 1) & lua_tointeger(state, 2));
    return 1;
}

// The same with the checks the binding makes: count and type, no coercion, nothing on misuse.
int checkedBand(lua_State* state)
{
    // Comparing lua_type with LUA_TNUMBER refuses numeric strings, which lua_isnumber would
    // accept.
    if (lua_gettop(state) < 2 || lua_type(state, 1) != LUA_TNUMBER || lua_type(state, 2) != LUA_TNUMBER ||
        !lua_checkstack(state, 1))
        return 0;
    lua_pushinteger(state, lua_tointeger(state, 1) & lua_tointeger(state, 2));
    return 1;
}

// Creates the singleton in the shared holder, so each caller must destroy it through the same
// holder before the next benchmark makes its own.
LuaScriptSystem* makeSystem()
{
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    system->registerFunction(boundBand, "band");
    system->registerFunction(rawBand, "rawBand");
    system->registerFunction(checkedBand, "checkedBand");
    // Each loop copies the global into a local first, so an iteration pays for the call and not
    // for a global lookup. All three loops sum i & 255 over 1 to 1000, which gives 124948. total
    // is an upvalue of update, so adding to it touches no global either.
    const char* chunk = "function loopBound() local band, x = band, 0 for i = 1, 1000 do x = x + band(i, 255) end "
                        "return x end\n"
                        "function loopRaw() local band, x = rawBand, 0 for i = 1, 1000 do x = x + band(i, 255) end "
                        "return x end\n"
                        "function loopChecked() local band, x = checkedBand, 0 for i = 1, 1000 do "
                        "x = x + band(i, 255) end return x end\n"
                        "local total = 0 function update(dt) total = total + dt end";
    system->executeString(chunk, static_cast<uint32_t>(strlen(chunk)), "bench", nullptr, 0);
    return system;
}

void runLoop(benchmark::State& benchState, const char* loop)
{
    LuaScriptSystem* system = makeSystem();
    lua_State* state = system->getLuaState();
    for (auto _ : benchState) {
        // lua_pcall consumes the function and leaves exactly one value, either the result or an
        // error message. The single pop below thus keeps the stack level over any number of
        // iterations.
        lua_getfield(state, LUA_GLOBALSINDEX, loop);
        lua_pcall(state, 0, 1, 0);
        benchmark::DoNotOptimize(lua_tointeger(state, -1));
        lua_pop(state, 1);
    }
    // An item is one call made by the Lua loop, so 50 iterations count as 50000 items.
    benchState.SetItemsProcessed(static_cast<int64_t>(benchState.iterations()) * CallsPerLoop);
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}

void BM_BoundFunctionFromLua(benchmark::State& benchState)
{
    runLoop(benchState, "loopBound");
}

void BM_RawCFunctionFromLua(benchmark::State& benchState)
{
    runLoop(benchState, "loopRaw");
}

void BM_CheckedCFunctionFromLua(benchmark::State& benchState)
{
    runLoop(benchState, "loopChecked");
}

void BM_CallFunctionUpdate(benchmark::State& benchState)
{
    LuaScriptSystem* system = makeSystem();
    MethodInvocation invocation;
    for (auto _ : benchState) {
        // The argument is filled in on every pass, inside the timed part, just as the plain
        // version pushes its number on every pass.
        invocation.arg[0].m_type = Value::FloatType;
        invocation.arg[0].f = 0.016f;
        benchmark::DoNotOptimize(system->callFunction("update", invocation, 1, 0, nullptr));
    }
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}

void BM_RawGetGlobalPcall(benchmark::State& benchState)
{
    LuaScriptSystem* system = makeSystem();
    lua_State* state = system->getLuaState();
    for (auto _ : benchState) {
        lua_getfield(state, LUA_GLOBALSINDEX, "update");
        // Widening the float constant gives the script the value of 0.016f rather than the
        // slightly different double 0.016.
        lua_pushnumber(state, static_cast<double>(0.016f));
        benchmark::DoNotOptimize(lua_pcall(state, 1, 0, 0));
    }
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}
} // namespace

BENCHMARK(BM_BoundFunctionFromLua);
BENCHMARK(BM_RawCFunctionFromLua);
BENCHMARK(BM_CheckedCFunctionFromLua);
BENCHMARK(BM_CallFunctionUpdate);
BENCHMARK(BM_RawGetGlobalPcall);
