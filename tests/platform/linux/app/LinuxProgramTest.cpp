#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The environment of a user who never ran the program: a home of its own.
std::string freshUser(const test::TempDir& home)
{
    return "env -u XDG_DATA_HOME HOME=" + home.path() + " ";
}

// The laid-out folder as the README runs it: the sample game starts, runs its five updates
// and four draws (the fifth update asks to quit), and the program ends by itself with 0.
TEST(LinuxProgramTest, TheSampleGameRunsInServerModeAndEndsByItself)
{
    test::TempDir home;
    const std::string program = std::string(BRAXEN_PROGRAM_DIR) + "/braxen";
    int exitCode = -1;
    const std::string output = test::runCommand(freshUser(home) + program + " -server 2>&1", &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("BRAXEN Engine Runtime 8.0.0 (28025) "), std::string::npos) << output;
    EXPECT_NE(output.find("Sample game: init with '" + program + " -server'"), std::string::npos) << output;
    EXPECT_EQ(count(output, "Sample game: update"), 5u) << output;
    EXPECT_EQ(count(output, "Sample game: draw"), 4u) << output;
    EXPECT_NE(output.find("App wil terminate"), std::string::npos) << output;
    // The profile was made with the program's game.xml.
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/.local/share/Harvona2020Mobile/game.xml"));
}

// A game that never quits ends on SIGTERM through the same orderly path. The log's lines are
// flushed one by one, the script's prints only at the end: the signal is sent a little
// after the start-up's last lines.
TEST(LinuxProgramTest, SigtermEndsARunningGameThroughTheTerminatePath)
{
    test::TempDir folder;
    test::TempDir home;
    const std::string dir = folder.path() + "/";
    std::filesystem::copy(BRAXEN_PROGRAM_DIR, dir, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(test::writeFile(dir + "dataS/scripts/main.lua",
                                "function init() return true end\n"
                                "function update(dt) print('Endless game: update') end\n"
                                "function draw() end\n"));
    const std::string script = "cd " + dir + " && " + freshUser(home) + "./braxen -server > run.log 2>&1 & pid=$!; " +
                               "for i in $(seq 1 400); do grep -q 'Recommended Window Size' " + dir +
                               "run.log && break; sleep 0.05; done; sleep 0.5; kill -TERM $pid; wait $pid; echo rc=$?";
    const std::string result = test::runCommand(script);
    const std::string log = test::readFile(dir + "run.log");
    EXPECT_NE(result.find("rc=0"), std::string::npos) << result << log;
    EXPECT_NE(log.find("Endless game: update"), std::string::npos) << log;
    EXPECT_NE(log.find("App wil terminate"), std::string::npos) << log;
}

// Without a program "game.xml" no application is made: the program ends with exit code 1.
TEST(LinuxProgramTest, AProgramFolderWithoutGameXmlEndsWithExitCodeOne)
{
    test::TempDir folder;
    test::TempDir home;
    const std::string dir = folder.path() + "/";
    std::filesystem::copy(BRAXEN_PROGRAM_DIR, dir, std::filesystem::copy_options::recursive);
    std::filesystem::remove(dir + "game.xml");
    int exitCode = -1;
    const std::string output = test::runCommand(freshUser(home) + dir + "braxen -server 2>&1", &exitCode);
    EXPECT_EQ(exitCode, 1) << output;
    EXPECT_NE(output.find("Error: Can't copy xml config file from '" + dir + "game.xml'"), std::string::npos)
        << output;
}
} // namespace
