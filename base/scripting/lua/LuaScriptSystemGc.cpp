// The per-frame hand-over of the state to the garbage-collection thread.
#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/log/LogManager.h"

extern "C" {
#include <lua.h>
}

namespace
{
// The high-usage message is logged once per process.
bool s_dangerousUsageLogged = false;
} // namespace

void LuaScriptSystem::gcThreadMain(void* system, const std::atomic<bool>& stopFlag)
{
    LuaScriptSystem* self = static_cast<LuaScriptSystem*>(system);
    for (;;) {
        self->m_startStepEvent.wait(Event::Infinite);
        const bool stop = stopFlag.load(std::memory_order_relaxed);
        if (!stop)
            lua_gc(self->m_state, LUA_GCSTEP, GcStepSize);
        self->m_stepDoneEvent.signal();
        if (stop)
            return;
    }
}

void LuaScriptSystem::startAsyncGarbageCollection()
{
    // A second start would let the thread step while the main thread runs.
    if (m_yielded != 0)
        return;
    m_yielded = 1;
    if (m_gcThreadDisabled == 0) {
        m_stepPending = true;
        m_startStepEvent.signal();
    }
}

void LuaScriptSystem::finishAsyncGarbageCollection()
{
    m_yielded = 0;
    // Waits for a signalled step even when the switch was set inside the window.
    if (m_stepPending) {
        m_stepDoneEvent.wait(Event::Infinite);
        m_stepPending = false;
    }
    m_frameStartMemoryKb = readHeapKb();
    m_callCounter = 0;
    if (isDangerousUsage(m_frameStartMemoryKb) && !s_dangerousUsageLogged) {
        LogManager::getInstance().printInfo(
            "Lua memory usage has reached %u KB; this is a dangerous level for consoles.\n", m_frameStartMemoryKb);
        s_dangerousUsageLogged = true;
    }
    deleteFinalizedObjects();
    std::lock_guard<Mutex> lock(m_debugMutex);
    applyDeferredChanges(m_state);
}

void LuaScriptSystem::queueFinalizedObject(void* object, DeleteFunction deleteFunction)
{
    if (object != nullptr && deleteFunction != nullptr)
        m_finalizedObjects.emplace_back(object, deleteFunction);
}

void LuaScriptSystem::deleteFinalizedObjects()
{
    // A destructor may queue again (or reach the state); take the list first.
    std::vector<std::pair<void*, DeleteFunction>> objects;
    objects.swap(m_finalizedObjects);
    for (const auto& entry : objects)
        entry.second(entry.first);
}
