#pragma once

#include <cstdint>
#include <map>
#include <string>

struct lua_State;

// Sample counts per script function name, for the scripting stats page; emptied whenever
// the stats overlay moves on to its next page.
struct LuaProfile
{
    explicit LuaProfile(lua_State* ownerState) : state(ownerState) {}

    std::map<std::string, int32_t> samples;
    lua_State* state;
};
