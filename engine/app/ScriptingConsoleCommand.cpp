/*
 * Runs one script function as a console command, passing the typed words as string arguments and
 * returning its single string result as the reply.
 */
#include "engine/app/ScriptingConsoleCommand.h"

#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"

#include <algorithm>

ScriptingConsoleCommand::ScriptingConsoleCommand(std::string name, std::string help, std::string callback,
                                                 ScriptObjectReference* target)
    : m_name(std::move(name)), m_help(std::move(help)), m_callback(std::move(callback)), m_target(target)
{
}

ScriptingConsoleCommand::~ScriptingConsoleCommand()
{
    // The reference goes back through the script system while that exists; a command without a
    // target holds nothing to give back.
    if (m_target == nullptr)
        return;
    if (LuaScriptSystem* system = LuaScriptSystem::getInstance())
        system->releaseReference(m_target);
    else
        delete m_target; // the state, and the registry entry with it, is gone already
}

std::string ScriptingConsoleCommand::execute(const std::vector<std::string>& words)
{
    LuaScriptSystem* system = LuaScriptSystem::getInstance();
    if (system == nullptr)
        return {};
    // The first word is the command's own name and is skipped: three words give two arguments,
    // twenty give 15. The empty test keeps size() - 1 from wrapping around.
    const size_t count = words.empty() ? 0 : std::min(words.size() - 1, MaxArguments);
    MethodInvocation invocation;
    invocation.clearTypes();
    for (size_t i = 0; i < count; ++i) {
        invocation.arg[i].m_type = Value::StringType;
        invocation.arg[i].s = words[i + 1].c_str();
    }
    // The callback may remove this very command: nothing of it is read after the call.
    const std::string callback = m_callback;
    std::string reply;
    // Without a string result the reply stays empty. It is copied before the results are released.
    if (system->callFunction(callback.c_str(), invocation, static_cast<int32_t>(count), 1, m_target) &&
        invocation.ret[0].m_type == Value::StringType && invocation.ret[0].s != nullptr)
        reply = invocation.ret[0].s;
    LuaScriptSystem::releaseResults(invocation, 1);
    return reply;
}
