// Chunks reach the script system from script files, savegames and the debugger: the byte-order
// mark and compiled-chunk checks, the chunk naming, environments and the error texts take any
// bytes. Runaway chunks are stopped by an instruction and memory budget kept by a count hook.
#include "base/scripting/lua/LuaScriptSystem.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
constexpr int HookInterval = 10;
constexpr int MaxHookCalls = 20000;
constexpr int MaxHeapKb = 64 * 1024;
int g_hookCalls = 0;

void limitChunk(lua_State* state, lua_Debug*)
{
    if (++g_hookCalls < MaxHookCalls && lua_gc(state, LUA_GCCOUNT, 0) < MaxHeapKb)
        return;
    // From here on every instruction fails, so no pcall inside the chunk can go on.
    lua_sethook(state, limitChunk, LUA_MASKCOUNT, 1);
    luaL_error(state, "budget exceeded");
}

LuaScriptSystem* freshSystem()
{
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    // The two ways to ask for gigabytes in one call.
    const char* sandbox = "string.rep = nil table.new = nil";
    system->executeString(sandbox, static_cast<uint32_t>(strlen(sandbox)), nullptr, nullptr, 0);
    return system;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LuaScriptSystem* system = freshSystem();
    static uint32_t runs = 0;
    if (++runs % 256 == 0)
        system = freshSystem();
    lua_State* state = system->getLuaState();
    g_hookCalls = 0;
    lua_sethook(state, limitChunk, LUA_MASKCOUNT, HookInterval);
    const char* bytes = reinterpret_cast<const char*>(data);
    const uint32_t length = static_cast<uint32_t>(size);
    system->executeString(bytes, length, size % 2 == 0 ? "fuzz" : nullptr, size % 3 == 0 ? "fuzzEnv" : nullptr, 0);
    lua_sethook(state, nullptr, 0, 0);
    lua_settop(state, 0); // a chunk's results stay on the stack
    LuaScriptSystem::formatError(std::string(bytes, size).c_str());
    return 0;
}
