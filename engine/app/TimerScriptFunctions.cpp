/*
 * Gives scripts timers that are addressed by number and call a named script function when due. A
 * timer is a heap object that waits in TimerManager and is listed in g_timers under its id; after
 * firing it deletes itself unless the function returned true, which queues it again. Removal takes
 * it out of the table first and then ends it. Two further functions answer scripts with the fixed
 * values false and 0.
 */
#include "engine/app/TimerScriptFunctions.h"

#include "engine/app/TimerManager.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"

#include <map>
#include <string>

namespace TimerScriptFunctions
{
using V = Value;
const MethodDeclaration addTimer({V::IntType}, {V::FloatType, V::StringType, V::VoidType});
const MethodDeclaration removeTimer({V::IntType});
const MethodDeclaration setTimerTime({V::IntType, V::FloatType});
const MethodDeclaration isUsingHmd({V::BoolType}, {});
const MethodDeclaration getHmdYaw({V::FloatType}, {});
} // namespace TimerScriptFunctions

namespace
{
// One script timer. A timer removed while its own function runs is only marked, and
// deleted once that call has returned.
class ScriptingTimerListener : public TimerManager::TimerListener
{
public:
    ScriptingTimerListener(uint32_t id, float delay, std::string functionName, ScriptObjectReference* target)
        : m_delay(delay), m_functionName(std::move(functionName)), m_target(target), m_id(id)
    {
    }
    ~ScriptingTimerListener() override;
    ScriptingTimerListener(const ScriptingTimerListener&) = delete;
    ScriptingTimerListener& operator=(const ScriptingTimerListener&) = delete;

    void onTimer() override;

    float m_delay;
    std::string m_functionName;
    ScriptObjectReference* m_target;
    uint32_t m_id;
    bool m_firing = false;
    bool m_removed = false;
};

std::map<uint32_t, ScriptingTimerListener*> g_timers;
uint32_t g_nextTimerId = 0;

// The listener owns its target reference. It goes back through the script system while there is
// one; otherwise just the reference object is left to delete.
ScriptingTimerListener::~ScriptingTimerListener()
{
    if (m_target == nullptr)
        return;
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->releaseReference(m_target);
    else
        delete m_target;
}

void ScriptingTimerListener::onTimer()
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    MethodInvocation invocation;
    invocation.clearTypes();
    m_firing = true;
    const bool called = system != nullptr && system->callFunction(m_functionName.c_str(), invocation, 0, 1, m_target);
    // Only a boolean true repeats the timer; a number, no result or a failed call ends it. This
    // has to be read before the results are released.
    const bool again = called && invocation.ret[0].m_type == Value::BoolType && invocation.ret[0].b != 0;
    LuaScriptSystem::releaseResults(invocation, 1);
    m_firing = false;
    // Whoever set m_removed has already erased the table entry, so only the object is left to
    // delete.
    if (m_removed) {
        delete this;
        return;
    }
    if (again) {
        // The delay counts from the clock of the current update. Even a zero delay waits for a
        // later update, because this one collected its due listeners before calling them.
        TimerManager::getInstance().addTimer(this, m_delay);
        return;
    }
    g_timers.erase(m_id);
    delete this;
}

// Expects the g_timers entry to be gone already. Leaving the queue comes before deletion, so that
// the manager cannot call a deleted listener.
void endTimer(ScriptingTimerListener* listener)
{
    TimerManager::getInstance().removeTimer(listener);
    if (listener->m_firing)
        listener->m_removed = true;
    else
        delete listener;
}

void Global_addTimer(MethodInvocation& inv)
{
    Value& target = inv.arg[2];
    ScriptObjectReference* reference = nullptr;
    if (target.m_type == Value::ObjectType) {
        reference = target.object;
        // The listener takes over the reference; clearing it here keeps the argument from holding
        // it as well.
        target.object = nullptr;
    }
    const uint32_t id = g_nextTimerId++;
    auto* listener = new ScriptingTimerListener(id, inv.arg[0].f, inv.arg[1].s, reference);
    TimerManager::getInstance().addTimer(listener, listener->m_delay);
    g_timers[id] = listener;
    inv.ret[0].m_type = Value::IntType;
    inv.ret[0].u = id;
}

void Global_removeTimer(MethodInvocation& inv)
{
    const auto it = g_timers.find(inv.arg[0].u);
    if (it == g_timers.end()) {
        LogManager::getInstance().printError("Error: Invalid timer id %u.\n", inv.arg[0].u);
        return;
    }
    ScriptingTimerListener* listener = it->second;
    g_timers.erase(it);
    endTimer(listener);
}

// Changes the stored delay, not the entry already queued: a 1000 ms timer set to 200 still fires
// at 1000, and uses 200 if it repeats. Unknown ids are ignored without a message.
void Global_setTimerTime(MethodInvocation& inv)
{
    const auto it = g_timers.find(inv.arg[0].u);
    if (it != g_timers.end())
        it->second->m_delay = inv.arg[1].f;
}
} // namespace

void TimerScriptFunctions::removeAllTimers()
{
    // Taken out first: ending a timer may reach back into the table.
    while (!g_timers.empty()) {
        // The front is looked up anew on each pass, so no iterator is held across endTimer.
        ScriptingTimerListener* timer = g_timers.begin()->second;
        g_timers.erase(g_timers.begin());
        endTimer(timer);
    }
}

// A timer whose function is running still counts, unless it has been removed.
uint32_t TimerScriptFunctions::getNumTimers()
{
    return static_cast<uint32_t>(g_timers.size());
}

SCRIPT_GLOBAL_FUNCTION(addTimer, TimerScriptFunctions::addTimer)
SCRIPT_GLOBAL_FUNCTION(removeTimer, TimerScriptFunctions::removeTimer)
SCRIPT_GLOBAL_FUNCTION(setTimerTime, TimerScriptFunctions::setTimerTime)

// These two read their (empty) argument list and push their result themselves.
int ScriptEntry_isUsingHmd(lua_State* state)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    const MethodDeclaration& declaration = TimerScriptFunctions::isUsingHmd;
    MethodInvocation invocation;
    invocation.clearTypes();
    // Returning 0 tells Lua that there are no results.
    if (!system->getArguments(state, "isUsingHmd", declaration.m_numArgs, declaration.m_argTypes, invocation))
        return 0;
    invocation.ret[0].m_type = Value::BoolType;
    invocation.ret[0].b = 0;
    return system->pushResults(state, "isUsingHmd", declaration.m_numRets, invocation.ret);
}

int ScriptEntry_getHmdYaw(lua_State* state)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    const MethodDeclaration& declaration = TimerScriptFunctions::getHmdYaw;
    MethodInvocation invocation;
    invocation.clearTypes();
    if (!system->getArguments(state, "getHmdYaw", declaration.m_numArgs, declaration.m_argTypes, invocation))
        return 0;
    invocation.ret[0].m_type = Value::FloatType;
    invocation.ret[0].f = 0.0f;
    return system->pushResults(state, "getHmdYaw", declaration.m_numRets, invocation.ret);
}
