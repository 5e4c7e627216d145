#pragma once

// A fresh script system in the global holder for each test, with short ways to run
// chunks and read globals through the plain Lua API.

#include "base/scripting/lua/LuaScriptSystem.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstring>
#include <string>

namespace test
{
class LuaSystemTest : public ::testing::Test
{
public:
    void SetUp() override { system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0); }
    void TearDown() override { LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder()); }

    lua_State* state() const { return system->getLuaState(); }

    bool run(const std::string& chunk, const char* name = "test")
    {
        return system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), name, nullptr, 0);
    }

    // The value of a Lua expression, read through a global.
    bool isTrue(const std::string& expression)
    {
        if (!run("__probe = (" + expression + ")"))
            return false;
        lua_getfield(state(), LUA_GLOBALSINDEX, "__probe");
        const bool value = lua_toboolean(state(), -1) != 0;
        lua_pop(state(), 1);
        return value;
    }

    double number(const char* global)
    {
        lua_getfield(state(), LUA_GLOBALSINDEX, global);
        const double value = lua_tonumber(state(), -1);
        lua_pop(state(), 1);
        return value;
    }

    LuaScriptSystem* system = nullptr;
};
} // namespace test
