#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/log/LogManager.h"
#include "base/os/AssertUtil.h"
#include "base/os/TimeUtil.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
#include <lualib.h>
}

#include <cstdio>
#include <cstring>

namespace
{
// Registry reference kept by "setLuaErrorHandler"; -1 when none.
int32_t s_errorHandlerReference = -1;

// The constants every game script may read before the main script runs.
const char PlatformChunk[] =
    "BX_PLATFORM_TYPE_PC = 0; BX_PLATFORM_TYPE_PS4 = 1; BX_PLATFORM_TYPE_XBOXONE = 2; BX_PLATFORM_TYPE_IOS = 3; "
    "BX_PLATFORM_TYPE_ANDROID = 4; BX_PLATFORM_TYPE_SWITCH = 5; BX_PLATFORM_TYPE_GGP = 6; BX_PLATFORM_TYPE = 3;";
static_assert(sizeof(PlatformChunk) - 1 == 213, "the platform chunk is 213 bytes");
const char* const BuiltInChunks[] = {
    PlatformChunk,
    "BX_IS_MAC_APP_STORE_VERSION = false;",
    "BX_IS_STEAM_VERSION = false;",
    "BX_IS_APPLE_ARCADE_VERSION = false;",
};

int panicHandler(lua_State* state)
{
    const char* text = lua_tostring(state, -1);
    LogManager::getInstance().printError("Error: unprotected LUA error: %s\n", text != nullptr ? text : "?");
    AssertUtil::abortProgram();
}

// The member lookup of a call on an object, run protected since metamethods may fail.
int indexValue(lua_State* state)
{
    lua_gettable(state, 1);
    return 1;
}

int setLuaErrorHandler(lua_State* state)
{
    if (lua_type(state, 1) == LUA_TFUNCTION) {
        // A second handler replaces the first; the first must not stay pinned.
        if (s_errorHandlerReference != -1)
            luaL_unref(state, LUA_REGISTRYINDEX, s_errorHandlerReference);
        lua_pushvalue(state, 1);
        s_errorHandlerReference = luaL_ref(state, LUA_REGISTRYINDEX);
        lua_Debug ar;
        const bool located = lua_getstack(state, 1, &ar) != 0 && lua_getinfo(state, "Sl", &ar) != 0;
        printf("Registry index %u alocated for Lua error handler at %s(%d)\n",
               static_cast<uint32_t>(s_errorHandlerReference), located ? ar.short_src : "?",
               located ? ar.currentline : 0);
        fflush(stdout);
    } else if (lua_isnil(state, 1)) {
        if (s_errorHandlerReference != -1)
            luaL_unref(state, LUA_REGISTRYINDEX, s_errorHandlerReference);
        s_errorHandlerReference = -1;
    } else {
        LogManager::getInstance().printWarning("Lua error handler needs to be a function\n");
    }
    return 0;
}
} // namespace

LuaScriptSystem* LuaScriptSystem::createInstance(Holder* holder, uint32_t options)
{
    destroyInstance(holder);
    holder->reset(new LuaScriptSystem(options));
    LuaScriptSystem* system = holder->get();
    for (const char* chunk : BuiltInChunks)
        system->executeString(chunk, static_cast<uint32_t>(strlen(chunk)), nullptr, nullptr, 0);
    return system;
}

void LuaScriptSystem::destroyInstance(Holder* holder)
{
    // The holder keeps its pointer while the system closes, so finalisers still reach it.
    delete holder->get();
    static_cast<void>(holder->release());
}

LuaScriptSystem::LuaScriptSystem(uint32_t options) : m_options(options)
{
    m_scriptThread = Thread::getCurrentThreadId();
    m_state = luaL_newstate();
    if (m_state == nullptr) {
        LogManager::getInstance().printError("Error: Failed to create the LUA state.\n");
        AssertUtil::abortProgram();
    }
    void* allocUserData = nullptr;
    m_allocFunction = lua_getallocf(m_state, &allocUserData);
    m_allocUserData = allocUserData;
    lua_atpanic(m_state, panicHandler);
    m_registry = lua_topointer(m_state, LUA_REGISTRYINDEX);
    m_nameReference = takeArrayReference(m_state);
    luaJIT_setmode(m_state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    openLibraries();
    m_profile = std::make_unique<LuaProfile>(m_state);
    lua_pushcfunction(m_state, indexValue);
    m_indexFunctionReference = luaL_ref(m_state, LUA_REGISTRYINDEX);
    if (!m_gcThread.start(&LuaScriptSystem::gcThreadMain, this, -1, "BRAXEN Lua GC Thread", 2, GcThreadStackSize))
        m_gcThreadDisabled = 1; // without the thread the state simply never leaves the main thread
    s_errorHandlerReference = -1;
    registerFunction(setLuaErrorHandler, "setLuaErrorHandler");
}

LuaScriptSystem::~LuaScriptSystem()
{
    // A system deleted inside the lent window must not close the state under the thread.
    if (m_stepPending)
        m_stepDoneEvent.wait(Event::Infinite);
    m_gcThread.requestStop();
    m_startStepEvent.signal();
    m_gcThread.join();
    shutDownDebugger();
    s_errorHandlerReference = -1;
    lua_close(m_state);
    deleteFinalizedObjects();
}

int32_t LuaScriptSystem::takeArrayReference(lua_State* state)
{
    // The registry starts with no array part: a reference's number is a hash key. A run of
    // references taken and given back makes it grow once while the first is in it, and
    // growing moves the numbers in use into the array part, where reading one is an index.
    // The numbers given back are reused by the next references.
    constexpr int32_t Run = 16;
    lua_pushboolean(state, 0);
    const int32_t first = luaL_ref(state, LUA_REGISTRYINDEX);
    int32_t run[Run];
    for (int32_t& reference : run) {
        lua_pushboolean(state, 0);
        reference = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    for (int32_t i = Run - 1; i >= 0; --i)
        luaL_unref(state, LUA_REGISTRYINDEX, run[i]);
    return first;
}

void LuaScriptSystem::openLibraries()
{
    // Exactly these: no package (so no require), io, os, debug, bit, jit or ffi.
    const std::pair<lua_CFunction, const char*> libraries[] = {
        {luaopen_base, ""},
        {luaopen_table, LUA_TABLIBNAME},
        {luaopen_string, LUA_STRLIBNAME},
        {luaopen_math, LUA_MATHLIBNAME},
    };
    for (const auto& library : libraries) {
        lua_pushcfunction(m_state, library.first);
        lua_pushstring(m_state, library.second);
        lua_call(m_state, 1, 0);
    }
    // LuaJIT leaves these to require, which scripts do not have.
    installPreloaded("table.new", "new");
    installPreloaded("table.clear", "clear");
}

void LuaScriptSystem::installPreloaded(const char* name, const char* field)
{
    lua_getfield(m_state, LUA_REGISTRYINDEX, "_PRELOAD");
    if (lua_istable(m_state, -1)) {
        lua_getfield(m_state, -1, name);
        if (lua_isfunction(m_state, -1)) {
            lua_pushstring(m_state, name);
            lua_call(m_state, 1, 1);
            lua_getfield(m_state, LUA_GLOBALSINDEX, LUA_TABLIBNAME);
            lua_pushvalue(m_state, -2);
            lua_setfield(m_state, -2, field);
            lua_pop(m_state, 1);
        }
        lua_pop(m_state, 1);
    }
    lua_pop(m_state, 1);
}

void LuaScriptSystem::abortYielded()
{
    LogManager::getInstance().printError("Error: LUA script system called while in yielded state.\n");
    AssertUtil::abortProgram();
}

uint32_t LuaScriptSystem::readHeapKb()
{
    return static_cast<uint32_t>(lua_gc(m_state, LUA_GCCOUNT, 0));
}

bool LuaScriptSystem::isEmergencyGrowth(uint32_t frameStartKb, uint32_t currentKb)
{
    return frameStartKb > EmergencyFloorKb && static_cast<uint64_t>(currentKb) > 2ull * frameStartKb;
}

void LuaScriptSystem::checkMemoryGrowth()
{
    if (m_frameStartMemoryKb <= EmergencyFloorKb)
        return;
    const uint32_t currentKb = readHeapKb();
    if (!isEmergencyGrowth(m_frameStartMemoryKb, currentKb))
        return;
    LogManager& log = LogManager::getInstance();
    log.printWarning("Warning: Performing emergency garbage collection pass - memory went from %u KB to %u KB in "
                     "less than one frame\n",
                     m_frameStartMemoryKb, currentKb);
    const uint64_t start = TimeUtil::getMicroseconds();
    lua_gc(m_state, LUA_GCCOLLECT, 0);
    const double milliseconds = static_cast<double>(TimeUtil::getMicroseconds() - start) / 1000.0;
    const uint32_t afterKb = readHeapKb();
    log.printInfo("Usage is now %u KB; full GC took %lfms \n", afterKb, milliseconds);
    m_frameStartMemoryKb = afterKb;
}

uint64_t LuaScriptSystem::getMemoryUsage()
{
    enterGuard();
    return static_cast<uint64_t>(readHeapKb()) * 1024;
}

void LuaScriptSystem::collectGarbage()
{
    enterGuard();
    lua_gc(m_state, LUA_GCCOLLECT, 0);
}

bool LuaScriptSystem::getChunkChecksum(const char* chunkName, int32_t& checksum)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    const auto found = m_chunkChecksums.find(chunkName);
    if (found == m_chunkChecksums.end())
        return false;
    checksum = found->second;
    return true;
}

const char* LuaScriptSystem::getNativeFunctionName(NativeFunction function) const
{
    const auto found = m_nativeFunctionNames.find(function);
    return found != m_nativeFunctionNames.end() ? found->second.c_str() : nullptr;
}

int32_t LuaScriptSystem::getErrorHandlerReference()
{
    return s_errorHandlerReference;
}
