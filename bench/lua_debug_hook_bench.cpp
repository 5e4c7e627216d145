// What an attached debugger costs a script: a Lua loop bare, with the line hook (no
// breakpoints, so every line only takes the debugger mutex and counts the stack), and with
// the memory tracker reporting every allocation to a listener that only counts.
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/ScriptDebugListener.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <cstring>

namespace
{
constexpr int Iterations = 1000;

const char LoopChunk[] = "function loop(n)\n"
                         "  local s = 0\n"
                         "  for i = 1, n do\n"
                         "    local t = {i}\n"
                         "    s = s + t[1]\n"
                         "  end\n"
                         "  return s\n"
                         "end\n";

class CountingListener : public ScriptDebugListener
{
public:
    void onBreak(const char*, int32_t) override {}
    void onLocals(int32_t, const ScriptDebugVariable&) override {}
    void onCallstack(uint32_t, const ScriptDebugStackEntry*) override {}
    void onGlobals(const ScriptDebugVariable&) override {}
    void onWatchValues(int32_t, uint32_t, const ScriptDebugVariable*) override {}
    void onMemoryString(int32_t, const char*) override { ++events; }
    void onMemoryAllocation(uint32_t, uint64_t, int32_t, int32_t, int32_t) override { ++events; }
    void onMemoryReallocation(uint64_t, uint32_t, uint64_t) override { ++events; }
    void onScriptsLoaded(const std::vector<ScriptDebugFileInfo>&) override {}
    uint64_t events = 0;
};

enum class Mode
{
    Bare,
    Hook,
    Tracker,
};

void runLoop(benchmark::State& benchState, Mode mode)
{
    LuaScriptSystem::Holder* holder = LuaScriptSystem::getInstanceHolder();
    LuaScriptSystem* system = LuaScriptSystem::createInstance(holder, 0);
    system->executeString(LoopChunk, static_cast<uint32_t>(strlen(LoopChunk)), "loop", nullptr, 0);
    CountingListener listener;
    if (mode != Mode::Bare) {
        system->setHooks(mode == Mode::Hook, mode == Mode::Tracker, false);
        system->setDebugListener(&listener);
    }
    lua_State* state = system->getLuaState();
    for (auto _ : benchState) {
        lua_getfield(state, LUA_GLOBALSINDEX, "loop");
        lua_pushinteger(state, Iterations);
        lua_pcall(state, 1, 1, 0);
        benchmark::DoNotOptimize(lua_tonumber(state, -1));
        lua_pop(state, 1);
        // Keeps the heap in its steady state so that every mode collects alike.
        lua_gc(state, LUA_GCSTEP, 0);
    }
    benchState.SetItemsProcessed(benchState.iterations() * Iterations);
    benchState.counters["events/iteration"] =
        static_cast<double>(listener.events) / static_cast<double>(benchState.iterations());
    system->setDebugListener(nullptr);
    LuaScriptSystem::destroyInstance(holder);
}

void BM_LuaLoopBare(benchmark::State& state)
{
    runLoop(state, Mode::Bare);
}
BENCHMARK(BM_LuaLoopBare);

void BM_LuaLoopWithLineHook(benchmark::State& state)
{
    runLoop(state, Mode::Hook);
}
BENCHMARK(BM_LuaLoopWithLineHook);

void BM_LuaLoopWithMemoryTracker(benchmark::State& state)
{
    runLoop(state, Mode::Tracker);
}
BENCHMARK(BM_LuaLoopWithMemoryTracker);
} // namespace
