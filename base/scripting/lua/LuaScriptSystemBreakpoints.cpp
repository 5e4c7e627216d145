// Line and data breakpoints with their conditions and hit counts.
#include "base/scripting/lua/LuaScriptSystem.h"

extern "C" {
#include <lua.h>
}

// Keeps line and data breakpoints and decides whether a running script should stop at one. Line
// breakpoints are found by file and line, whereas data breakpoints form a list whose values are
// read again on each check and compared with the last reading. Both kinds share one stored form
// and pass through evaluateBreakpoint, which applies the condition first and the hit count second.
// Stored entries hold paths and values that must go through freeStored before an entry is
// overwritten or erased.
void LuaScriptSystem::setBreakpoint(const ScriptDebugBreakpoint& breakpoint)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    StoredBreakpoint* stored = nullptr;
    if (breakpoint.isData) {
        for (StoredBreakpoint& candidate : m_dataBreakpoints) {
            if (candidate.id == breakpoint.id) {
                stored = &candidate;
                break;
            }
        }
        if (stored == nullptr)
            stored = &m_dataBreakpoints.emplace_back();
        // A known id reuses its entry, so what the earlier setting held is released before the new
        // path overwrites it.
        freeStored(*stored);
        stored->dataPath = breakpoint.dataPath;
        ScriptDebugKey::copy(stored->dataPath);
        // Reading the state while scripts run would race with the script thread.
        if (canTouchState() || m_paused != 0)
            takeFirstReading(*stored, m_pausedState != nullptr ? m_pausedState : m_state);
        else
            stored->firstReadPending = true;
    } else {
        // The key is file and line, not id: setting id 7 where id 3 already sits replaces 3, and
        // removing 3 afterwards finds no line entry.
        stored = &m_lineBreakpoints[{breakpoint.fileName, breakpoint.line}];
        freeStored(*stored);
    }
    storeCommon(*stored, breakpoint);
}

// Overwrites the condition fields without releasing them, so freeStored must have run on the entry
// first.
void LuaScriptSystem::storeCommon(StoredBreakpoint& stored, const ScriptDebugBreakpoint& breakpoint)
{
    stored.id = breakpoint.id;
    stored.conditionOperator = breakpoint.conditionOperator;
    if (breakpoint.conditionOperator != 0) {
        stored.conditionValue = breakpoint.conditionValue;
        ScriptDebugValue::copy(stored.conditionValue);
        stored.conditionPath = breakpoint.conditionPath;
        ScriptDebugKey::copy(stored.conditionPath);
    }
    stored.hitCountTarget = breakpoint.hitCountTarget;
    stored.hitCountOperator = breakpoint.hitCountOperator;
    // Setting a breakpoint again restarts its count.
    stored.hitCounter = 0;
}

void LuaScriptSystem::freeStored(StoredBreakpoint& stored)
{
    ScriptDebugKey::free(stored.conditionPath);
    ScriptDebugValue::free(stored.conditionValue, true);
    ScriptDebugKey::free(stored.dataPath);
    ScriptDebugValue::free(stored.lastValue, true);
    stored.firstReadPending = false;
}

void LuaScriptSystem::removeBreakpoint(int32_t id)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    for (auto it = m_dataBreakpoints.begin(); it != m_dataBreakpoints.end(); ++it) {
        if (it->id == id) {
            freeStored(*it);
            // Erasing invalidates the iterator, so the loop has to end here.
            m_dataBreakpoints.erase(it);
            break;
        }
    }
    for (auto it = m_lineBreakpoints.begin(); it != m_lineBreakpoints.end(); ++it) {
        if (it->second.id == id) {
            freeStored(it->second);
            m_lineBreakpoints.erase(it);
            break;
        }
    }
}

void LuaScriptSystem::clearBreakpoints()
{
    for (auto& entry : m_lineBreakpoints)
        freeStored(entry.second);
    m_lineBreakpoints.clear();
    for (StoredBreakpoint& breakpoint : m_dataBreakpoints)
        freeStored(breakpoint);
    m_dataBreakpoints.clear();
}

// Leaves the Lua stack as it found it. A path that does not resolve yields a default value, which
// then takes part in the comparison like any other reading.
void LuaScriptSystem::readDataValue(lua_State* state, const ScriptDebugKey& path, ScriptDebugValue& value,
                                    bool copyStrings)
{
    const int32_t top = lua_gettop(state);
    if (resolvePath(state, path, 0, true, true, true))
        readDebugValue(state, -1, value, 0, 0, nullptr, copyStrings);
    else
        value = ScriptDebugValue{};
    lua_settop(state, top);
}

void LuaScriptSystem::takeFirstReading(StoredBreakpoint& breakpoint, lua_State* state)
{
    breakpoint.firstReadPending = false;
    ScriptDebugValue::free(breakpoint.lastValue, true);
    readDataValue(state, breakpoint.dataPath, breakpoint.lastValue, true);
}

bool LuaScriptSystem::checkBreakpoints(const char* source, int32_t line, lua_State* state)
{
    bool stop = false;
    if (!m_lineBreakpoints.empty()) {
        const auto found = m_lineBreakpoints.find({source, line});
        if (found != m_lineBreakpoints.end())
            stop = evaluateBreakpoint(found->second, state);
    }
    for (StoredBreakpoint& breakpoint : m_dataBreakpoints) {
        ScriptDebugValue current;
        readDataValue(state, breakpoint.dataPath, current, false);
        if (ScriptDebugValue::compare(current, breakpoint.lastValue, true, true) != 0) {
            ScriptDebugValue::free(breakpoint.lastValue, true);
            // The new reading is stored before the condition is tested, so a change that fails its
            // condition is not seen as a change again on the next check.
            breakpoint.lastValue = current;
            ScriptDebugValue::copy(breakpoint.lastValue);
            // The call stands left of the || so that it runs even when stop is already true;
            // otherwise this breakpoint would miss a hit in its count.
            stop = evaluateBreakpoint(breakpoint, state) || stop;
        }
        ScriptDebugValue::free(current, false);
    }
    return stop;
}

bool LuaScriptSystem::evaluateBreakpoint(StoredBreakpoint& breakpoint, lua_State* state)
{
    if (breakpoint.conditionOperator != 0) {
        const int32_t top = lua_gettop(state);
        // A condition whose path does not resolve counts as not met, and the hit is not counted.
        if (!resolvePath(state, breakpoint.conditionPath, 0, true, true, true)) {
            lua_settop(state, top);
            return false;
        }
        ScriptDebugValue current;
        readDebugValue(state, -1, current, 0, 0, nullptr, false);
        lua_settop(state, top);
        const bool holds = ScriptDebugValue::testCondition(current, breakpoint.conditionValue, true, true,
                                                           breakpoint.conditionOperator);
        ScriptDebugValue::free(current, false);
        if (!holds)
            return false;
    }
    if (breakpoint.hitCountOperator == 0)
        return true;
    ++breakpoint.hitCounter;
    // The operator is applied to the difference: with a target of 5, the third counted hit passes
    // -2 and the fifth passes 0.
    return ScriptDebugValue::holds(breakpoint.hitCounter - breakpoint.hitCountTarget, breakpoint.hitCountOperator);
}
