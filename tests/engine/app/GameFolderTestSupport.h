#pragma once

// A program folder with the sample game's font and shared shader files, a "game.xml", settings and a main script,
// and a profile folder beside it, all inside one temporary folder; and the way application
// scenarios run, each in a process of its own.

#include "base/os/FileUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace apptest
{
inline const std::string PlainGameXml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<game><language>19</language></game>\n";

inline std::string settingsXml(const std::string& languages)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings><languages>" + languages +
           "</languages></settings>\n";
}

class GameFolders
{
public:
    GameFolders(const std::string& gameXml, const std::string& settings, const std::string& script)
    {
        std::filesystem::create_directories(program() + "dataS/scripts");
        std::filesystem::create_directories(program() + "shared/font");
        for (const char* file : {"defaultFont.png", "defaultFont.font"})
            std::filesystem::copy_file(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/font/" + file,
                                       program() + "shared/font/" + file);
        // The material shaders' shared library, which start-up reads.
        std::filesystem::copy(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader", program() + "shared/shader");
        test::writeFile(program() + "game.xml", gameXml);
        test::writeFile(program() + "dataS/settings.xml", settings);
        test::writeFile(program() + "dataS/scripts/main.lua", script);
        FileUtil::setResourceDirectory(program().c_str());
        FileUtil::setProfileDirectory(profile().c_str());
    }
    ~GameFolders()
    {
        FileUtil::setResourceDirectory(nullptr);
        FileUtil::setProfileDirectory(nullptr);
    }
    GameFolders(const GameFolders&) = delete;
    GameFolders& operator=(const GameFolders&) = delete;

    std::string program() const { return m_dir.file("program/"); }
    std::string profile() const { return m_dir.file("profile/"); }
    std::string profileGameXml() const { return profile() + "game.xml"; }

private:
    test::TempDir m_dir;
};

// The application lives in a process of its own: the engine's singletons are made once.
// The scenario's expectations are checked in that process, which reports them by its
// exit code.
template <typename Scenario> void runAlone(Scenario scenario)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            scenario();
            std::exit(::testing::Test::HasFailure() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace apptest
