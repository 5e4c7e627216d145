#pragma once

// The engine's own manager brought up to its scene renderer, as the console commands and the
// script functions reach it, over a served folder with the sample font; the script system
// of the first stage holds the registered script interface. Everything the tests change on
// the manager is put back afterwards.

#include "engine/app/EngineInitParams.h"
#include "engine/app/EngineManager.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/SceneRenderer.h"
#include "tests/engine/app/RenderFakes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include "base/scripting/lua/LuaScriptSystem.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <filesystem>
#include <string>

namespace test
{
class RunningEngineTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        std::filesystem::create_directories(m_folder.file("shared/font"));
        m_folder.write("shared/font/defaultFont.font",
                       readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/font/defaultFont.font"));
        m_folder.write("shared/font/defaultFont.png", "png");
        EngineManager& engine = EngineManager::getInstance();
        m_savedProfile = engine.getHardwareScalability();
        m_savedLimiter = engine.getFramerateLimit(m_savedLimit);
        EngineInitParams params;
        params.restart = true;
        prepare(params);
        {
            LogCapture quiet;
            ASSERT_TRUE(engine.init(params));
            ASSERT_TRUE(engine.initRenderDependent(&m_window, 1.0f, 1.0f));
        }
        ASSERT_NE(engine.getSceneRenderer(), nullptr);
        profile().setPerformanceClass(1);
    }

    void TearDown() override
    {
        EngineManager& engine = EngineManager::getInstance();
        engine.shutdown();
        engine.getHardwareScalability() = m_savedProfile;
        engine.setFramerateLimit(m_savedLimiter, m_savedLimit);
    }

    // A test's own additions to the first stage's parameters.
    virtual void prepare(EngineInitParams&) {}

    static SceneRenderer& renderer() { return *EngineManager::getInstance().getSceneRenderer(); }
    static PostFxSettings& postFx() { return renderer().getPostFxSettings(); }
    static HardwareScalability& profile() { return EngineManager::getInstance().getHardwareScalability(); }

    // A chunk in the engine's script system.
    static bool run(const std::string& chunk)
    {
        return LuaScriptSystem::getInstance()->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()),
                                                             "test", nullptr, 0);
    }

    // The value of a Lua expression, read through a global.
    static bool isTrue(const std::string& expression)
    {
        if (!run("__probe = (" + expression + ")"))
            return false;
        lua_State* state = LuaScriptSystem::getInstance()->getLuaState();
        lua_getfield(state, LUA_GLOBALSINDEX, "__probe");
        const bool value = lua_toboolean(state, -1) != 0;
        lua_pop(state, 1);
        return value;
    }

    static std::string text(const std::string& expression)
    {
        if (!run("__probe = tostring(" + expression + ")"))
            return "<error>";
        lua_State* state = LuaScriptSystem::getInstance()->getLuaState();
        lua_getfield(state, LUA_GLOBALSINDEX, "__probe");
        std::string value = lua_tostring(state, -1);
        lua_pop(state, 1);
        return value;
    }

    static double number(const std::string& expression)
    {
        if (!run("__probe = (" + expression + ")"))
            return -12345.0;
        lua_State* state = LuaScriptSystem::getInstance()->getLuaState();
        lua_getfield(state, LUA_GLOBALSINDEX, "__probe");
        const double value = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }

protected:
    ServedFolder m_folder;

private:
    ListenedRenderWindow m_window{1280, 720};
    HardwareScalability m_savedProfile;
    bool m_savedLimiter = false;
    float m_savedLimit = 0.0f;
};
} // namespace test
