// The tracking allocator: every block of the Lua heap reported to the debugger.
#include "base/scripting/lua/LuaScriptSystem.h"

extern "C" {
#include <lua.h>
}

namespace
{
// One address for every unknown site, so that it gets one id.
const char UnknownSite[] = "???";
} // namespace

void* LuaScriptSystem::trackingAllocator(void* userData, void* block, size_t oldSize, size_t newSize)
{
    LuaScriptSystem* self = static_cast<LuaScriptSystem*>(userData);
    void* result = self->m_allocFunction(self->m_allocUserData, block, oldSize, newSize);
    self->trackAllocation(block, oldSize, newSize, result);
    return result;
}

void LuaScriptSystem::trackAllocation(void* block, size_t oldSize, size_t newSize, void* result)
{
    // Runs on whichever thread allocates: the script thread, the collector during its step,
    // or the debugger's thread during a stop.
    std::lock_guard<Mutex> lock(m_debugMutex);
    if (m_debugListener == nullptr || m_memoryTrackerWanted == 0)
        return;
    if (oldSize != 0) {
        m_debugListener->onMemoryReallocation(reinterpret_cast<uintptr_t>(block), static_cast<uint32_t>(newSize),
                                              reinterpret_cast<uintptr_t>(result));
        return;
    }
    lua_Debug info;
    const char* source = UnknownSite;
    const char* name = UnknownSite;
    int32_t line = 0;
    if (lua_getstack(m_state, 1, &info) != 0 && lua_getinfo(m_state, "Sln", &info) != 0) {
        source = info.source;
        name = info.name;
        line = info.currentline;
    }
    const int32_t sourceId = getTrackedStringId(source);
    const int32_t nameId = getTrackedStringId(name);
    m_debugListener->onMemoryAllocation(static_cast<uint32_t>(newSize), reinterpret_cast<uintptr_t>(result), sourceId,
                                        line, nameId);
}

int32_t LuaScriptSystem::getTrackedStringId(const char* text)
{
    if (text == nullptr)
        return 0;
    const auto found = m_trackedStringIds.find(text);
    if (found != m_trackedStringIds.end())
        return found->second;
    const int32_t id = m_nextTrackedStringId++;
    m_trackedStringIds.emplace(text, id);
    m_debugListener->onMemoryString(id, text);
    return id;
}
