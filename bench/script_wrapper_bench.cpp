// An entity method called from a Lua loop through the entity-method wrapper (argument
// reading, registry lookup under its lock, class-mask test, result push) against a bare
// lua_CFunction that looks the id up in an unordered_map and pushes the result itself.
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/entity/Entity.h"
#include "engine/script/ReflectionAndScriptBinding.h"
#include "engine/script/ScriptEntryPoints.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <string>
#include <unordered_map>

namespace
{
constexpr int CallsPerLoop = 1000;

class BenchEntity : public Entity
{
public:
    BenchEntity() : Entity("bench", true) { addClassId(EntityClassId::Transform); }
    float value = 2.0f;
};

constexpr MethodDeclaration GetValueDeclaration({Value::FloatType}, {Value::FloatType});

void Global_getScaledValue(Entity* entity, MethodInvocation& inv)
{
    inv.ret[0].m_type = Value::FloatType;
    inv.ret[0].f = static_cast<BenchEntity*>(entity)->value * inv.arg[0].f;
}

SCRIPT_ENTITY_METHOD(getScaledValue, GetValueDeclaration, EntityClassId::bit(EntityClassId::Transform))

std::unordered_map<uint32_t, Entity*> g_entities;

int rawGetScaledValue(lua_State* state)
{
    const auto found = g_entities.find(static_cast<uint32_t>(lua_tointeger(state, 1)));
    if (found == g_entities.end())
        return 0;
    const float scale = static_cast<float>(lua_tonumber(state, 2));
    lua_pushnumber(state, static_cast<double>(static_cast<BenchEntity*>(found->second)->value * scale));
    return 1;
}

void runLoop(benchmark::State& benchState, const char* function)
{
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    BenchEntity entity;
    g_entities[entity.getId()] = &entity;
    system->registerFunction(&ScriptEntry_getScaledValue, "getScaledValue");
    system->registerFunction(&rawGetScaledValue, "rawGetScaledValue");
    const std::string chunk = "function loop() local f, id, x = " + std::string(function) + ", " +
                              std::to_string(entity.getId()) +
                              ", 0 for i = 1, 1000 do x = x + f(id, 0.5) end return x end";
    system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "bench", nullptr, 0);
    lua_State* state = system->getLuaState();
    for (auto _ : benchState) {
        lua_getfield(state, LUA_GLOBALSINDEX, "loop");
        lua_pcall(state, 0, 1, 0);
        benchmark::DoNotOptimize(lua_tonumber(state, -1));
        lua_pop(state, 1);
    }
    benchState.SetItemsProcessed(static_cast<int64_t>(benchState.iterations()) * CallsPerLoop);
    g_entities.clear();
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}

void BM_EntityMethodThroughWrapper(benchmark::State& benchState)
{
    runLoop(benchState, "getScaledValue");
}

void BM_BareCFunctionWithMapLookup(benchmark::State& benchState)
{
    runLoop(benchState, "rawGetScaledValue");
}
} // namespace

BENCHMARK(BM_EntityMethodThroughWrapper);
BENCHMARK(BM_BareCFunctionWithMapLookup);
