#include "tests/base/scripting/debugger/DebuggerProtocolTools.h"
#include "tests/base/scripting/debugger/DebuggerToolProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// The program against a python3 stand-in for the debugger on the loopback interface.

namespace
{
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}
} // namespace

// "-autoConnectDebugger": the game reads main.lua from the debugger, stops at the line the
// debugger set, answers an evaluation, runs on after each continue and quits normally.
TEST(LinuxProgramDebuggerTest, TheProgramIsDebuggedFromStartToItsNormalEnd)
{
#if !ENGINE_REMOTE_DEBUGGER
    GTEST_SKIP() << "this build has no remote debugger";
#endif
    test::TempDir folder;
    test::TempDir home;
    const std::string dir = folder.path() + "/";
    std::filesystem::copy(BRAXEN_PROGRAM_DIR, dir, std::filesystem::copy_options::recursive);
    // Only the debugger's copy of main.lua is the game: the local one would never end.
    ASSERT_TRUE(test::writeFile(dir + "dataS/scripts/main.lua", "function init() return true end\n"));
    test::TempDir served;
    std::filesystem::copy(dir, served.path(), std::filesystem::copy_options::recursive);
    ASSERT_TRUE(test::writeFile(served.path() + "/dataS/scripts/main.lua",
                                "frame = 0\n"                                      // 0
                                "function init() return true end\n"                // 1
                                "function update(dt)\n"                            // 2
                                "    frame = frame + 1\n"                          // 3
                                "    if frame == 3 then requestExit() end\n"       // 4
                                "end\n"                                            // 5
                                "function draw() end\n"));                         // 6
    test::DebuggerToolProcess tool(test::DebuggerProtocolTool,
                                   {"session", "a0", "dataS/scripts/main.lua", "3", "return frame + 41", served.path()});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);

    int exitCode = -1;
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::string output =
        test::runCommand("cd " + dir + " && env -u XDG_DATA_HOME HOME=" + home.path() + " timeout 60 " + dir +
                             "braxen -server -autoConnectDebugger -debuggerAddress " + address + " 2>&1",
                         &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("Remote Debugger: connecting (" + address + ")\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Remote Debugger: connected (" + address + ")\n"), std::string::npos) << output;
    EXPECT_NE(output.find("FS: opened dataS/scripts/main.lua handle "), std::string::npos) << output;
    EXPECT_NE(output.find("Remote Debugger: connection closed\n"), std::string::npos) << output;
    EXPECT_NE(output.find("App wil terminate"), std::string::npos) << output;

    const std::string session = tool.finish();
    EXPECT_NE(session.find("open dataS/scripts/main.lua\n"), std::string::npos) << session;
    // Three frames, three stops; the first evaluation sees frame 0: 41 as a double.
    EXPECT_EQ(count(session, "break dataS/scripts/main.lua 3\n"), 3u) << session;
    // Request 5, one answer: no key, a number.
    EXPECT_EQ(count(session, "value 05000000010000000001"), 3u) << session;
    EXPECT_NE(session.find("value 050000000100000000010000000000804440\n"), std::string::npos) << session;
    EXPECT_NE(session.find("closed\n"), std::string::npos) << session;
}
