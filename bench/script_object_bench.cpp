// An XML file object made with createXMLFile and deleted with delete from a Lua loop
// (argument reading, registration, a new document, the caller-site lookup of delete)
// against the same object made and deleted in C++ without the script layer.
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/DomXMLFileEntity.h"
#include "engine/app/ScriptInterfaceList.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <string>

namespace
{
constexpr int ObjectsPerLoop = 1000;

void BM_CreateAndDeleteFromLua(benchmark::State& benchState)
{
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    ScriptInterfaceList::registerScriptFunctions();
    const std::string chunk =
        "function loop() for i = 1, 1000 do delete(createXMLFile('bench', 'bench.xml', 'root')) end end";
    system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "bench", nullptr, 0);
    lua_State* state = system->getLuaState();
    for (auto _ : benchState) {
        lua_getfield(state, LUA_GLOBALSINDEX, "loop");
        lua_pcall(state, 0, 0, 0);
    }
    benchState.SetItemsProcessed(static_cast<int64_t>(benchState.iterations()) * ObjectsPerLoop);
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}

void BM_CreateAndDeleteInCpp(benchmark::State& benchState)
{
    for (auto _ : benchState) {
        for (int i = 0; i < ObjectsPerLoop; ++i) {
            auto* object = new DomXMLFileEntity("bench");
            object->getFile().create("bench.xml", "root");
            object->getFile().setCrLfLineEnds(true);
            benchmark::DoNotOptimize(object->getId());
            delete object;
        }
    }
    benchState.SetItemsProcessed(static_cast<int64_t>(benchState.iterations()) * ObjectsPerLoop);
}
} // namespace

BENCHMARK(BM_CreateAndDeleteFromLua);
BENCHMARK(BM_CreateAndDeleteInCpp);
