/*
 * Lets scripts add and remove console commands at run time. Both bindings work on the console of
 * the application that EngineApplication last registered, so that application must be set before a
 * script calls them. Adding refuses a name already taken and reports the outcome as a boolean.
 */
#include "engine/app/ConsoleScriptFunctions.h"

#include "engine/app/EngineApplication.h"
#include "engine/app/ScriptingConsoleCommand.h"

#include "base/console/Console.h"
#include "base/scripting/lua/LuaScriptSystem.h"

namespace ConsoleScriptFunctions
{
using V = Value;
// The fourth argument is declared VoidType, so the target may be a table or be left out.
const MethodDeclaration addConsoleCommand({V::BoolType}, {V::StringType, V::StringType, V::StringType, V::VoidType});
const MethodDeclaration removeConsoleCommand({V::StringType});
} // namespace ConsoleScriptFunctions

namespace
{
Console& console()
{
    return EngineApplication::getScriptApplication()->getConsole();
}

void Global_addConsoleCommand(MethodInvocation& inv)
{
    Value& target = inv.arg[3];
    inv.ret[0].m_type = Value::BoolType;
    inv.ret[0].b = 0;
    if (console().hasCommand(inv.arg[0].s)) {
        // Refused: the target reference the binding made for us goes back at once.
        LuaScriptSystem::getInstance()->releaseValue(target);
        return;
    }
    // An object target moves into the command: clearing the argument leaves the new command as the
    // one holder. Other targets give a null reference.
    ScriptObjectReference* reference = nullptr;
    if (target.m_type == Value::ObjectType) {
        reference = target.object;
        target.object = nullptr;
    }
    console().addCommand(new ScriptingConsoleCommand(inv.arg[0].s, inv.arg[1].s, inv.arg[2].s, reference));
    inv.ret[0].b = 1;
}

void Global_removeConsoleCommand(MethodInvocation& inv)
{
    console().removeCommand(inv.arg[0].s);
}
} // namespace

SCRIPT_GLOBAL_FUNCTION(addConsoleCommand, ConsoleScriptFunctions::addConsoleCommand)
SCRIPT_GLOBAL_FUNCTION(removeConsoleCommand, ConsoleScriptFunctions::removeConsoleCommand)
