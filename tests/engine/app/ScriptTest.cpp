#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/app/Script.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace
{
// A script system over a served folder, and a resource manager that streams scripts in it.
class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LuaScriptSystem::createInstance(&m_holder, 0);
        s_system = m_holder.get();
        ResourceManager::setStreamDevicesSource([] {
            ResourceManager::StreamDevices devices;
            devices.scriptSystem = s_system;
            return devices;
        });
        m_resources.addLoader(
            std::make_unique<GenericResourceDescLoader<Script, Script::ScriptDesc>>(ResourceTypeScript));
    }
    void TearDown() override
    {
        ResourceManager::setStreamDevicesSource(nullptr);
        LuaScriptSystem::destroyInstance(&m_holder);
        s_system = nullptr;
    }

    // The global, or the field of the environment table, as a number; -1 when it is none.
    double number(const char* environment, const char* name)
    {
        lua_State* state = m_holder->getLuaState();
        lua_getglobal(state, environment != nullptr ? environment : name);
        if (environment != nullptr) {
            if (!lua_istable(state, -1)) {
                lua_pop(state, 1);
                return -1;
            }
            lua_getfield(state, -1, name);
            lua_remove(state, -2);
        }
        const double value = lua_isnumber(state, -1) ? lua_tonumber(state, -1) : -1;
        lua_pop(state, 1);
        return value;
    }

    // Null: no descriptor, which matches a cached script of any environment.
    Resource* load(const char* name, const char* environment)
    {
        const Script::ScriptDesc desc(environment != nullptr ? environment : "");
        return m_resources.loadResource(name, ResourceTypeScript, environment != nullptr ? &desc : nullptr, nullptr,
                                        true, true);
    }

    static inline LuaScriptSystem* s_system = nullptr;
    LuaScriptSystem::Holder m_holder;
    test::ServedFolder m_folder;
    ResourceManager m_resources;
};
} // namespace

TEST_F(ScriptTest, AScriptRunsOnceInItsEnvironment)
{
    m_folder.write("main.lua", "runs = (runs or 0) + 1\n");
    m_folder.write("mod.lua", "value = 7\n");
    Resource* first = load("main.lua", nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getStreamingState(), Streamable::StateFinished);
    EXPECT_FALSE(first->isLoaded()); // the load flag is cleared once the file ran
    Resource* again = load("main.lua", nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(number(nullptr, "runs"), 1.0);

    // The same file in another environment is another resource.
    Resource* inMod = load("mod.lua", "modEnv");
    Resource* global = load("mod.lua", "");
    ASSERT_NE(inMod, nullptr);
    EXPECT_NE(inMod, global);
    EXPECT_EQ(number("modEnv", "value"), 7.0);
    EXPECT_EQ(number(nullptr, "value"), 7.0);
    for (Resource* r : {first, again, inMod, global})
        m_resources.releaseResource(r);
}

TEST_F(ScriptTest, ThePrecompiledTwinIsTriedFirstUnderTheRequestedName)
{
    const struct
    {
        std::vector<std::pair<const char*, const char*>> files;
        const char* name;
        double runs;          // the value of the global "runs" afterwards
        const char* warning;  // the loader's refusal of a compiled chunk outside an archive
    } cases[] = {
        {{{"main.lua", "runs = 1"}, {"main.l64", "\x1BLJ\x02 chunk"}}, "main.lua", -1,
         "Warning: Script loading failed 'main.lua'.\n"},
        {{{"main.lua", "runs = 2"}}, "main.lua", 2, nullptr},
        {{{"main", "runs = 3"}, {"main.l64", "runs = 4"}}, "main", 3, nullptr}, // no dot: only the name
        // The only dot is in a folder: the path cut there plus ".l64" comes first.
        {{{"dir.d/main", "runs = 5"}, {"dir.l64", "runs = 6"}}, "dir.d/main", 6, nullptr},
    };
    for (const auto& c : cases) {
        test::ServedFolder folder;
        std::filesystem::create_directories(folder.file("dir.d"));
        for (const auto& [file, text] : c.files)
            folder.write(file, text);
        LuaScriptSystem::createInstance(&m_holder, 0);
        s_system = m_holder.get();
        test::LogCapture log;
        Resource* script = load(c.name, nullptr);
        ASSERT_NE(script, nullptr) << c.name;
        EXPECT_EQ(script->getStreamingState(), Streamable::StateFinished);
        EXPECT_EQ(number(nullptr, "runs"), c.runs) << c.name;
        if (c.warning != nullptr) {
            ASSERT_EQ(log.warnings.size(), 1u);
            EXPECT_EQ(log.warnings[0], c.warning);
        }
        m_resources.releaseResource(script);
    }
}

TEST_F(ScriptTest, AMissingFileFailsTheLoad)
{
    test::LogCapture log;
    EXPECT_EQ(load("missing.lua", nullptr), nullptr);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Can't load resource 'missing.lua'.\n");

    // Without a script system the step cannot run the file and stays failed.
    m_folder.write("main.lua", "runs = 1");
    Script script("main.lua", ResourceTypeScript, nullptr, nullptr);
    ASSERT_TRUE(script.load());
    EXPECT_FALSE(script.stream(nullptr, nullptr, nullptr));
    EXPECT_EQ(script.getStreamingState(), Script::StateStarted);
    EXPECT_FALSE(script.stream(nullptr, nullptr, s_system)); // one try per load
    script.resetStreaming();
    EXPECT_TRUE(script.stream(nullptr, nullptr, s_system));
    EXPECT_EQ(number(nullptr, "runs"), 1.0);
}

TEST(ScriptDescTest, EnvironmentsCompareByteWiseWithAPrefixFirst)
{
    const struct
    {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {{"", "a", true}, {"a", "", false}, {"ab", "abc", true}, {"abd", "abc", false},
                 {"abc", "abc", false}, {"Z", "a", true}, {"\xC3", "z", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Script::ScriptDesc(c.a).isLess(Script::ScriptDesc(c.b)), c.less) << c.a << " < " << c.b;
}
