#pragma once

// The registered script interface over a fresh script system, with a native file loader
// for absolute paths and a temporary folder that scripts know as the global DIR.

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/app/ScriptInterfaceList.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/support/TestSupport.h"

#include <string>

namespace test
{
class ScriptObjectTest : public LuaSystemTest
{
public:
    void SetUp() override
    {
        LuaSystemTest::SetUp();
        ScriptInterfaceList::registerScriptFunctions();
        m_loader = new NativeFileLoader("", "", 5);
        FileManager::getInstance().addLoader(m_loader);
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(run("DIR = '" + dir.path() + "'"));
    }

    void TearDown() override
    {
        FileManager::getInstance().removeLoader(m_loader);
        delete m_loader;
        LuaSystemTest::TearDown();
    }

    // Runs the chunk from a file of the folder, so that its lines can be read back.
    bool runFile(const std::string& name, const std::string& chunk)
    {
        const std::string path = dir.file(name);
        if (!writeFile(path, chunk))
            return false;
        return system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), path.c_str(), nullptr, 0);
    }

    std::string text(const std::string& expression)
    {
        if (!run("__probe = tostring(" + expression + ")"))
            return "<failed>";
        lua_getfield(state(), LUA_GLOBALSINDEX, "__probe");
        const std::string value = lua_tostring(state(), -1) != nullptr ? lua_tostring(state(), -1) : "";
        lua_pop(state(), 1);
        return value;
    }

    // The value of a Lua number expression; -12345 when the chunk fails.
    double number(const std::string& expression)
    {
        if (!run("__number = " + expression))
            return -12345.0;
        lua_getfield(state(), LUA_GLOBALSINDEX, "__number");
        const double value = lua_tonumber(state(), -1);
        lua_pop(state(), 1);
        return value;
    }

    TempDir dir;

private:
    NativeFileLoader* m_loader = nullptr;
};

// A Lua check with what it shows, for tables of cases.
struct LuaCase
{
    const char* what;
    const char* check;
};
} // namespace test
