#pragma once

#include "base/scripting/lua/ScriptDebugKey.h"
#include "base/scripting/lua/ScriptDebugValue.h"

// A key with its value: table entries, locals, watch and evaluation results, answers.
struct ScriptDebugVariable
{
    ScriptDebugKey key;
    ScriptDebugValue value;
};
