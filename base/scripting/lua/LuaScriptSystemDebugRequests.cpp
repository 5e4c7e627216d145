// The operations a debugger runs while execution is stopped at a break: locals, globals,
// watches, expressions and assignments. Each does nothing while scripts run.
#include "base/scripting/lua/LuaScriptSystem.h"

extern "C" {
#include <lua.h>
}

#include <cstring>
#include <vector>

namespace
{
const char TemporaryName[] = "(*temporary)";
const char LoopNamePrefix[] = "(for";

// Lua gives such names to unnamed stack slots and to the control variables of for loops, as in
// (for index). A script's own local cannot contain a parenthesis, so none is hidden by mistake.
bool isHiddenLocal(const char* name)
{
    return strcmp(name, TemporaryName) == 0 || strncmp(name, LoopNamePrefix, sizeof(LoopNamePrefix) - 1) == 0;
}

// A value without its top-level owned strings; table keys are always owned.
void freeValues(std::vector<ScriptDebugVariable>& answers, bool freeStrings)
{
    // freeStrings has to match the copyStrings used for reading. Strings read without copying
    // belong to Lua or are literals and must not be freed.
    for (ScriptDebugVariable& answer : answers)
        ScriptDebugValue::free(answer.value, freeStrings);
}
} // namespace

// The gate for the requests in this file: null while scripts run, which makes them return without
// an answer. Callers hold m_debugMutex, so the stop cannot end before they finish. The state may
// be a coroutine's and differ from m_state.
lua_State* LuaScriptSystem::enterPaused()
{
    if (m_paused == 0 || m_pausedState == nullptr)
        return nullptr;
    enterGuard();
    return m_pausedState;
}

void LuaScriptSystem::freeAnswer(ScriptDebugVariable& answer)
{
    // The answer's key is the caller's path.
    ScriptDebugValue::free(answer.value, false);
}

void LuaScriptSystem::listLocals(lua_State* state, int32_t level, ScriptDebugValue& value)
{
    lua_Debug info;
    value = ScriptDebugValue{};
    // The "f" pushes the level's function, which is not needed here and is popped at once. A level
    // that does not exist leaves the value at its default.
    if (lua_getstack(state, level, &info) == 0 || lua_getinfo(state, "nSluf", &info) == 0)
        return;
    lua_pop(state, 1);
    std::vector<ScriptDebugVariable> entries;
    for (int index = 1;; ++index) {
        // Indices start at 1. A null name ends the list and pushes nothing; otherwise the value is
        // on the stack and must be popped.
        const char* name = lua_getlocal(state, &info, index);
        if (name == nullptr)
            break;
        if (!isHiddenLocal(name) && lua_type(state, -1) != LUA_TTHREAD) {
            ScriptDebugVariable entry;
            entry.key = ScriptDebugKey::makeString(name);
            // Depth 0 of 0: a local that is a table reports only its number of entries. The
            // debugger asks for its contents by path.
            readDebugValue(state, -1, entry.value, 0, 0, nullptr, false);
            entries.push_back(entry);
        }
        lua_pop(state, 1);
    }
    value.kind = ScriptDebugValue::TableValue;
    value.payload.count = static_cast<uint32_t>(entries.size());
    if (!entries.empty()) {
        // The copy hands the entries' keys over to this array, which freeAnswer releases through
        // the value.
        value.child.entries = new ScriptDebugVariable[entries.size()];
        std::copy(entries.begin(), entries.end(), value.child.entries);
    }
}

void LuaScriptSystem::requestLocals(int32_t level, const ScriptDebugKey& path)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    lua_State* state = enterPaused();
    if (state == nullptr)
        return;
    const int32_t top = lua_gettop(state);
    ScriptDebugVariable answer;
    answer.key = path;
    if (path.kind != ScriptDebugKey::NoKey) {
        // Only locals may start this path. One that leads nowhere is still answered, with a
        // default value.
        if (resolvePath(state, path, level, true, false, false))
            readDebugValue(state, -1, answer.value, 0, 1, nullptr, false);
    } else {
        listLocals(state, level, answer.value);
    }
    lua_settop(state, top);
    if (m_debugListener != nullptr)
        m_debugListener->onLocals(level, answer);
    // Freed right after the callback, so the listener must copy what it keeps.
    freeAnswer(answer);
}

void LuaScriptSystem::requestGlobals(const ScriptDebugKey& path)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    lua_State* state = enterPaused();
    if (state == nullptr)
        return;
    const int32_t top = lua_gettop(state);
    ScriptDebugVariable answer;
    answer.key = path;
    bool found = true;
    // Without a path the globals table itself is read, one level deep.
    if (path.kind == ScriptDebugKey::NoKey)
        lua_pushvalue(state, LUA_GLOBALSINDEX);
    else
        found = resolvePath(state, path, 0, false, true, false);
    if (found)
        readDebugValue(state, -1, answer.value, 0, 1, nullptr, false);
    lua_settop(state, top);
    if (m_debugListener != nullptr)
        m_debugListener->onGlobals(answer);
    freeAnswer(answer);
}

void LuaScriptSystem::setLocal(int32_t level, const ScriptDebugVariable& variable)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    const int32_t kind = variable.value.kind;
    // These kinds are turned away before the state is touched. An assignment sends no answer to
    // the listener, whether it works or not.
    if (kind == ScriptDebugValue::NilValue || kind == ScriptDebugValue::AddressValue ||
        kind == ScriptDebugValue::TableValue)
        return;
    lua_State* state = enterPaused();
    if (state != nullptr)
        assignVariable(state, variable, level, true);
}

void LuaScriptSystem::setGlobal(const ScriptDebugVariable& variable)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    const int32_t kind = variable.value.kind;
    if (kind == ScriptDebugValue::NilValue || kind == ScriptDebugValue::AddressValue ||
        kind == ScriptDebugValue::TableValue)
        return;
    lua_State* state = enterPaused();
    if (state != nullptr)
        assignVariable(state, variable, 0, false);
}

void LuaScriptSystem::requestWatchValues(int32_t requestId, uint32_t count, const ScriptDebugKey* paths,
                                         int32_t maxDepth)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    lua_State* state = enterPaused();
    if (state == nullptr || (count > 0 && paths == nullptr))
        return;
    // One listing serves all paths: a table reached by two of them is written out once, and the
    // second time only its id appears.
    std::map<const void*, int32_t> listing;
    // Each path keeps its place in the answers; one that cannot be resolved has a default value
    // there.
    std::vector<ScriptDebugVariable> answers(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t top = lua_gettop(state);
        answers[i].key = paths[i];
        // Locals of the innermost level are tried before globals, and a path may also start at a
        // referenced table or function.
        if (resolvePath(state, paths[i], 0, true, true, true))
            readDebugValue(state, -1, answers[i].value, 0, maxDepth, &listing, false);
        lua_settop(state, top);
    }
    if (m_debugListener != nullptr)
        m_debugListener->onWatchValues(requestId, count, answers.empty() ? nullptr : answers.data());
    freeValues(answers, false);
}

void LuaScriptSystem::evaluateExpression(int32_t requestId, const char* text)
{
    std::lock_guard<Mutex> lock(m_debugMutex);
    lua_State* state = enterPaused();
    if (state == nullptr || text == nullptr)
        return;
    // The chunk runs on the main state, as the stopped scripts do.
    const int32_t top = lua_gettop(m_state);
    std::vector<ScriptDebugVariable> answers;
    // Without a name no checksum is stored, so the listener is not told of a loaded script. The
    // text is a whole chunk: "return a, b" gives two answers, while "a + 1" does not parse and
    // gives none.
    if (loadChunk(text, static_cast<uint32_t>(strlen(text)), nullptr, nullptr, 0)) {
        std::map<const void*, int32_t> listing;
        // With a top of 5, "return 1, 2" leaves its results at 6 and 7.
        for (int32_t index = top + 1; index <= lua_gettop(m_state); ++index) {
            ScriptDebugVariable answer;
            // Strings are copied because the results leave the stack before the listener is
            // called, and Lua could collect them by then.
            readDebugValue(m_state, index, answer.value, 0, MaxEvaluationDepth, &listing, true);
            answers.push_back(answer);
        }
    }
    lua_settop(m_state, top);
    if (m_debugListener != nullptr)
        m_debugListener->onWatchValues(requestId, static_cast<uint32_t>(answers.size()),
                                       answers.empty() ? nullptr : answers.data());
    freeValues(answers, true);
}
