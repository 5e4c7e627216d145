#pragma once

#include <cstdint>

// A Lua object kept alive by the engine: a heap-allocated registry reference number. Its
// holder gives it back with LuaScriptSystem::releaseReference.
using ScriptObjectReference = int32_t;
