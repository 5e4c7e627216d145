// Execution control for the remote debugger: the line hook, stepping, breakpoints, the call
// stack at a stop, the hook preferences and the reload queue.
#include "base/scripting/lua/LuaScriptSystem.h"

#include "base/log/LogManager.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>
#include <strings.h>

namespace
{
// The system whose listener the line hook serves.
std::atomic<LuaScriptSystem*> s_currentDebugSystem{nullptr};

bool endsWithLua(const char* text)
{
    const size_t length = strlen(text);
    return length >= 4 && strcasecmp(text + length - 4, ".lua") == 0;
}

// The name a breakpoint gives a source: a chunk name, or a file path; text chunks have none.
const char* getBreakSource(const lua_Debug& info)
{
    const char* source = info.source != nullptr ? info.source : "";
    // A C function's source also starts with '=', so its kind is tested first.
    if (strcmp(info.what, "C") != 0 && source[0] == '=')
        return source + 1;
    // scripts/main.lua is taken as a path, while main.lua without a slash gives an empty name.
    if (endsWithLua(source))
        return strchr(source, '/') != nullptr ? source : "";
    return "";
}

// Walks the stack until Lua has no further level. The current function counts too: a main chunk
// that has called one Lua function gives 2.
uint32_t countLevels(lua_State* state)
{
    lua_Debug info;
    uint32_t depth = 0;
    while (lua_getstack(state, static_cast<int>(depth), &info) != 0)
        ++depth;
    return depth;
}
} // namespace

// The state may be used directly only on the script thread, and not while it is yielded. Other
// callers leave their changes pending for applyDeferredChanges.
bool LuaScriptSystem::canTouchState() const
{
    return Thread::getCurrentThreadId() == m_scriptThread && !isYielded();
}

void LuaScriptSystem::shutDownDebugger()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    // compare_exchange_strong overwrites its first argument on failure, hence the local copy. The
    // pointer is cleared only if it still names this system, so one that attached later keeps its
    // hook working.
    LuaScriptSystem* self = this;
    s_currentDebugSystem.compare_exchange_strong(self, nullptr);
    m_debugListener = nullptr;
    clearBreakpoints();
    lua_sethook(m_state, nullptr, 0, 0);
    // Puts the original allocator back, so the state no longer calls trackingAllocator with this
    // object as its user data.
    lua_setallocf(m_state, m_allocFunction, m_allocUserData);
}

// Lua's hook carries no user pointer, so the system comes from the atomic. The acquire pairs with
// the release store in setDebugListener.
void LuaScriptSystem::debugHook(lua_State* state, lua_Debug* info)
{
    LuaScriptSystem* system = s_currentDebugSystem.load(std::memory_order_acquire);
    if (system != nullptr)
        system->onLineEvent(state, info);
}

void LuaScriptSystem::onLineEvent(lua_State* state, lua_Debug* info)
{
    std::unique_lock<Mutex> lock(m_debugMutex);
    // detachDebugger may run on another thread and only sets a flag; the hook itself is removed
    // here, on the thread that runs the script, at its next hook event.
    if (m_detachRequested != 0) {
        m_detachRequested = 0;
        lua_sethook(state, nullptr, 0, 0);
        return;
    }
    // A chunk the debugger evaluates during a stop never stops itself.
    if (info->event != LUA_HOOKLINE || m_paused != 0)
        return;
    // Comes before the listener test, so that pending changes, such as removing the hook after the
    // listener is gone, are carried out without one.
    applyDeferredChanges(state);
    // Without a listener nobody could resume a stop: the game would hang.
    if (m_debugListener == nullptr)
        return;
    if (lua_getinfo(state, "Sl", info) == 0)
        return;
    const int32_t line = info->currentline - 1;
    const uint32_t depth = countLevels(state);
    // Kept for every examined line, because stepOver and stepOut take it as the depth they measure
    // from.
    m_lastLineDepth = depth;
    const char* source = getBreakSource(*info);
    if (!shouldStop(state, source, line, depth))
        return;
    // A stop ends any step in progress, also when a breakpoint caused it. The flags are cleared
    // before the listener hears of the stop, so that a step requested in answer to it is not lost.
    m_breakAtNextLine = 0;
    m_stepOver = 0;
    m_stepOut = 0;
    m_paused = 1;
    m_pausedState = state;
    m_debugListener->onBreak(source, line);
    sendCallstack(state);
    // The mutex is given up inside, which is when requests from other threads get their turn.
    waitWhilePaused(lock);
    // Runs on the script's thread once the stop is over. Keys that carry one of these references
    // must not be used afterwards, since Lua hands freed numbers out again.
    releasePausedReferences(state);
    applyDeferredChanges(state);
}

// Stepping over from depth 3 skips lines at depth 4 and stops at 3, or at 2 if the function
// returns. Stepping out from 3 needs depth 2 or less. Breakpoints are checked only when no step
// has already decided the stop.
bool LuaScriptSystem::shouldStop(lua_State* state, const char* source, int32_t line, uint32_t depth)
{
    if (m_breakAtNextLine != 0)
        return true;
    if (m_stepOver != 0 && depth <= m_stepDepth)
        return true;
    if (m_stepOut != 0 && depth < m_stepDepth)
        return true;
    return checkBreakpoints(source, line, state);
}

// Takes the lock held and returns with it held. It is released only for the sleep, so m_paused is
// read under the mutex and a resume is noticed after the current sleep.
void LuaScriptSystem::waitWhilePaused(std::unique_lock<Mutex>& lock)
{
    // The debugger's thread works on the stopped state meanwhile.
    while (m_paused != 0) {
        lock.unlock();
        Thread::sleepMicroseconds(PausePollMicroseconds);
        lock.lock();
    }
    // Cleared under the lock, so enterPaused cannot hand out the state once the script goes on.
    m_pausedState = nullptr;
}

void LuaScriptSystem::releasePausedReferences(lua_State* state)
{
    for (const int32_t reference : m_pausedReferences)
        luaL_unref(state, LUA_REGISTRYINDEX, reference);
    m_pausedReferences.clear();
}

bool LuaScriptSystem::isPaused()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    return m_paused != 0;
}

// Callers hold m_debugMutex; the waiting script thread sees the change at its next poll.
void LuaScriptSystem::resume()
{
    m_paused = 0;
}

void LuaScriptSystem::continueExecution()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    m_breakAtNextLine = 0;
    m_stepOver = 0;
    m_stepOut = 0;
    resume();
}

void LuaScriptSystem::pauseExecution()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    // Takes effect at the next line event. If execution is already stopped, this acts as a single
    // step, and the stop clears any older step flags.
    m_breakAtNextLine = 1;
    resume();
}

void LuaScriptSystem::stepInto()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    m_breakAtNextLine = 1;
    m_stepOver = 0;
    m_stepOut = 0;
    resume();
}

void LuaScriptSystem::stepOver()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    m_breakAtNextLine = 0;
    m_stepOut = 0;
    m_stepOver = 1;
    // The depth of the line where the script stopped, not the depth at the next line event.
    m_stepDepth = m_lastLineDepth;
    resume();
}

void LuaScriptSystem::stepOut()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    m_breakAtNextLine = 0;
    m_stepOver = 0;
    m_stepOut = 1;
    m_stepDepth = m_lastLineDepth;
    resume();
}

void LuaScriptSystem::detachDebugger()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    m_debugListener = nullptr;
    m_detachRequested = 1;
    // A stopped script must go on, as no listener is left to resume it.
    resume();
}

void LuaScriptSystem::stopDebugging()
{
    detachDebugger();
}

// Only copies the name into the queue; reloadScripts does the work. A name queued twice is
// reloaded twice.
void LuaScriptSystem::reloadFile(const char* fileName)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    if (fileName != nullptr)
        m_reloadQueue.emplace_back(fileName);
}

// Needs a thread that may use m_state. The reload function runs with the mutex held, and the queue
// is emptied even if no function is set.
void LuaScriptSystem::reloadScripts()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    applyDeferredChanges(m_state);
    for (const std::string& fileName : m_reloadQueue) {
        if (m_reloadFunction != nullptr)
            m_reloadFunction(fileName.c_str());
    }
    m_reloadQueue.clear();
}

void LuaScriptSystem::requestScriptList()
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    if (m_debugListener == nullptr)
        return;
    std::vector<ScriptDebugFileInfo> files;
    files.reserve(m_chunkChecksums.size());
    for (const auto& entry : m_chunkChecksums)
        files.push_back(ScriptDebugFileInfo{entry.first, entry.second});
    m_debugListener->onScriptsLoaded(files);
}

void LuaScriptSystem::setHooks(bool debugHook, bool memoryTracker, bool /*fileServer*/)
{
    // The debugger's thread calls this at any moment, also while the state is lent out:
    // only the preferences change here, the state itself at the next quiet moment.
    std::lock_guard<Mutex> lock(m_debugMutex);
    if (canTouchState())
        countCall();
    // Remembered without a listener too, and applied by setDebugListener when one attaches.
    m_debugHookWanted = debugHook ? 1 : 0;
    m_memoryTrackerWanted = memoryTracker ? 1 : 0;
    if (m_debugListener != nullptr)
        applyPreferences(debugHook, memoryTracker);
}

void LuaScriptSystem::setDebugListener(ScriptDebugListener* listener)
{
    if (isYielded())
        abortYielded();
    if (canTouchState())
        countCall();
    std::lock_guard<Mutex> lock(m_debugMutex);
    m_debugListener = listener;
    // A detach that no line event has carried out yet must not undo this attach.
    if (listener != nullptr)
        m_detachRequested = 0;
    // Stored for a null listener as well: if the hook cannot be removed at once, the next line
    // event must still find this system to do it. The wanted preferences are kept for the next
    // attach.
    s_currentDebugSystem.store(this, std::memory_order_release);
    if (listener != nullptr)
        applyPreferences(m_debugHookWanted != 0, m_memoryTrackerWanted != 0);
    else
        applyPreferences(false, false);
}

void LuaScriptSystem::applyPreferences(bool debugHook, bool memoryTracker)
{
    // The bookkeeping happens now, so that breakpoints set right after attaching survive.
    if (debugHook)
        clearBreakpoints();
    if (memoryTracker) {
        m_trackedStringIds.clear();
        m_nextTrackedStringId = 1;
    }
    m_hookWanted = debugHook;
    m_trackerWanted = memoryTracker;
    m_installPending = true;
    // During a stop the script thread is waiting in the hook, so another thread may change the
    // state. Otherwise the installation stays pending until applyDeferredChanges.
    if (canTouchState() || m_paused != 0)
        installHooks();
}

// Callers hold the mutex and may use the state, since first readings of data breakpoints look into
// it.
void LuaScriptSystem::applyDeferredChanges(lua_State* state)
{
    if (m_installPending)
        installHooks();
    for (StoredBreakpoint& breakpoint : m_dataBreakpoints) {
        if (breakpoint.firstReadPending)
            takeFirstReading(breakpoint, state);
    }
}

void LuaScriptSystem::installHooks()
{
    // Both are plain stores into the state; a stopped state (or the script thread) allows them.
    m_installPending = false;
    if (m_hookWanted)
        lua_sethook(m_state, debugHook, LUA_MASKLINE, 0);
    else
        lua_sethook(m_state, nullptr, 0, 0);
    // Blocks outlive the switch in both directions, so trackingAllocator and m_allocFunction have
    // to accept each other's memory.
    if (m_trackerWanted)
        lua_setallocf(m_state, trackingAllocator, this);
    else
        lua_setallocf(m_state, m_allocFunction, m_allocUserData);
}

void LuaScriptSystem::sendCallstack(lua_State* state)
{
    std::vector<ScriptDebugStackEntry> entries;
    lua_Debug info;
    for (int level = 0; lua_getstack(state, level, &info) != 0; ++level) {
        // The "f" pushes the function, so index -1 below refers to it; the lua_pop further down
        // keeps the stack level for each entry.
        if (lua_getinfo(state, "Slnf", &info) == 0)
            break;
        ScriptDebugStackEntry entry;
        char* source = getSourceDescription(state, info, -1, MaxSourceDescription, entry.sourceKind, entry.firstLine);
        entry.source = source != nullptr ? source : "";
        // The description is a new copy that entry.source has taken over by value, so it is
        // released here.
        ScriptDebugKey::freeText(source);
        entry.currentLine = info.currentline - 1;
        entry.functionName = info.name != nullptr ? info.name : m_lastInvokedMethod;
        lua_pop(state, 1);
        entries.push_back(std::move(entry));
    }
    // Level 0, the innermost call, comes first. The entries die with this method, so a listener
    // copies what it keeps.
    m_debugListener->onCallstack(static_cast<uint32_t>(entries.size()), entries.empty() ? nullptr : entries.data());
}
