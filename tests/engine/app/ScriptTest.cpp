#include "base/io/ArchiveFileLoader.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/ScriptChunkFormat.h"
#include "engine/app/Script.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "tests/base/io/CryptoArchiveBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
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

namespace
{
// Lines marked for an option are live only when the script system runs with it.
TEST(ScriptMarkerTest, MarkedLinesFollowTheOptions)
{
    const struct
    {
        uint32_t options;
        const char* source;
        double x;
    } cases[] = {
        {0, "x = 1\n--#debug x = 2\n", 1},
        {LuaScriptSystem::OptionDebug, "x = 1\n--#debug x = 2\n", 2},
        {LuaScriptSystem::OptionDebug, "x = 1 --#debug x = 3\n", 3}, // a marker after code
        {LuaScriptSystem::OptionDebug, "x = 1\n--#profile x = 4\n", 1},
        {LuaScriptSystem::OptionProfile | LuaScriptSystem::OptionTextureStreaming,
         "x = 1\n--#profile x = x + 4\n--#textureStreaming x = x * 10\n--#debug x = 0\n", 50},
    };
    for (const auto& c : cases) {
        test::ServedFolder folder;
        folder.write("marked.lua", c.source);
        LuaScriptSystem::Holder holder;
        LuaScriptSystem* system = LuaScriptSystem::createInstance(&holder, c.options);
        Script script("marked.lua", ResourceTypeScript, nullptr, nullptr);
        ASSERT_TRUE(script.load());
        EXPECT_TRUE(script.stream(nullptr, nullptr, system));
        lua_getglobal(system->getLuaState(), "x");
        EXPECT_EQ(lua_tonumber(system->getLuaState(), -1), c.x) << c.source << " options " << c.options;
        LuaScriptSystem::destroyInstance(&holder);
    }
}

TEST(ScriptMarkerTest, WithoutOptionsTheTextStaysAsItIs)
{
    std::string text = "--#debug a\n--#profile b --#textureStreaming c\n--#de";
    const std::string original = text;
    LuaScriptSystem::preprocessScript(text.data(), static_cast<uint32_t>(text.size()), 0);
    EXPECT_EQ(text, original);
    LuaScriptSystem::preprocessScript(text.data(), static_cast<uint32_t>(text.size()), LuaScriptSystem::OptionProfile);
    EXPECT_EQ(text, "--#debug a\n" + std::string(10, ' ') + " b --#textureStreaming c\n--#de");
    // A marker cut by the end of the buffer stays.
    LuaScriptSystem::preprocessScript(text.data(), static_cast<uint32_t>(text.size()), LuaScriptSystem::OptionDebug);
    EXPECT_EQ(text, std::string(8, ' ') + " a\n" + std::string(10, ' ') + " b --#textureStreaming c\n--#de");
}

// The scrambling side of the chunk versions 3 and 4, which the engine never needs.
std::string scramble(std::string chunk, uint8_t version)
{
    chunk[ScriptChunkFormat::VersionOffset] = static_cast<char>(version);
    for (size_t i = ScriptChunkFormat::HeaderSize; i < chunk.size(); ++i) {
        const uint32_t added = version == ScriptChunkFormat::ScrambledVersion4
                                   ? ScriptChunkFormat::Version4Table[i % 16] + static_cast<uint32_t>(i) + 1
                                   : ScriptChunkFormat::Version3Table[i % 8] + static_cast<uint32_t>(i);
        chunk[i] = static_cast<char>(static_cast<uint8_t>(chunk[i]) - static_cast<uint8_t>(added));
    }
    return chunk;
}

ArchiveFileLoader::KeySet testKeys()
{
    ArchiveFileLoader::KeySet set;
    set.keyWord1 = test::TestArchiveKeys.keyWord1;
    set.keyWord2 = test::TestArchiveKeys.keyWord2;
    set.aesKeyString = test::TestArchiveKeys.aesKeyString;
    return set;
}

// Precompiled chunks run only from an encrypted archive; errors name the requested ".lua".
TEST(ScriptChunkTest, ScrambledChunksRunFromAnEncryptedArchiveOnly)
{
    if (!test::haveTool("luajit"))
        GTEST_SKIP() << "luajit not installed";
    test::TempDir work;
    ASSERT_TRUE(test::writeFile(work.file("ok.lua"), "runs = (runs or 0) + 7\n"));
    ASSERT_TRUE(test::writeFile(work.file("fails.lua"), "runs = 1\nerror('boom')\n"));
    int code = -1;
    test::runCommand("luajit -b " + work.file("ok.lua") + " " + work.file("ok.raw") + " && luajit -b " +
                         work.file("fails.lua") + " " + work.file("fails.raw"),
                     &code);
    ASSERT_EQ(code, 0);
    const std::string ok = test::readFile(work.file("ok.raw"));
    const std::string fails = test::readFile(work.file("fails.raw"));
    ASSERT_EQ(ok.compare(0, 4, "\x1BLJ\x02"), 0);

    const struct
    {
        std::string chunk;
        bool archived;
        double runs;       // -1: never set
        const char* text;  // a warning or an error the load logs, or null
    } cases[] = {
        {scramble(ok, 3), true, 7, nullptr},
        {scramble(ok, 4), true, 7, nullptr},
        {ok, true, 7, nullptr},
        {scramble(ok, 3), false, -1, "Warning: Script loading failed 'scripts/main.lua'.\n"},
        {scramble(ok, 4), false, -1, "Warning: Script loading failed 'scripts/main.lua'.\n"},
        {scramble(fails, 4), true, 1, "Error: scripts/main.lua:0: boom\n"},
    };
    for (const auto& c : cases) {
        test::ServedFolder folder;
        std::filesystem::create_directories(folder.file("scripts"));
        folder.write("scripts/main.lua", "runs = 100\n");
        if (c.archived) {
            test::CryptoArchiveBuilder builder(test::SplitCountVersion);
            builder.add("main.l64", c.chunk);
            folder.write("scripts.bxa", builder.build());
        } else {
            folder.write("scripts/main.l64", c.chunk);
        }
        ArchiveFileLoader archives(folder.base().c_str(), 5, testKeys(), testKeys());
        FileManager::getInstance().addLoader(&archives);
        LuaScriptSystem::Holder holder;
        LuaScriptSystem* system = LuaScriptSystem::createInstance(&holder, 0);
        {
            test::LogCapture log;
            Script script("scripts/main.lua", ResourceTypeScript, nullptr, nullptr);
            ASSERT_TRUE(script.load());
            EXPECT_TRUE(script.stream(nullptr, nullptr, system));
            EXPECT_EQ(script.getStreamingState(), Streamable::StateFinished);
            lua_getglobal(system->getLuaState(), "runs");
            const double runs = lua_isnumber(system->getLuaState(), -1) ? lua_tonumber(system->getLuaState(), -1) : -1;
            EXPECT_EQ(runs, c.runs) << "case " << (&c - cases);
            if (c.text != nullptr) {
                std::vector<std::string> lines = log.warnings;
                lines.insert(lines.end(), log.errors.begin(), log.errors.end());
                EXPECT_EQ(lines, std::vector<std::string>{c.text}) << "case " << (&c - cases);
            }
        }
        LuaScriptSystem::destroyInstance(&holder);
        FileManager::getInstance().removeLoader(&archives);
    }
}
} // namespace
