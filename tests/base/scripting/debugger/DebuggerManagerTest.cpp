#include "base/os/INetSocket.h"
#include "base/scripting/debugger/DebuggerManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"

#include "tests/base/scripting/debugger/DebuggerProtocolTools.h"
#include "tests/base/scripting/debugger/DebuggerTestSupport.h"
#include "tests/base/scripting/debugger/DebuggerToolProcess.h"
#include "tests/base/scripting/debugger/DebuggerTools.h"
#include "tests/base/thread/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

// The manager against python3 tools on the loopback interface; discovery pings go to a tool
// on the loopback interface, never to the broadcast address.

namespace
{
// A loopback port that nothing listens on.
uint16_t closedPort()
{
    INetSocket socket;
    if (!socket.create(false) || !socket.bind(0))
        return 0;
    return socket.getLocalPort();
}

DebuggerManager::Discovery loopbackDiscovery(uint16_t toolPort, uint32_t timeLimitMs)
{
    DebuggerManager::Discovery discovery;
    discovery.targetAddress = htonl(INADDR_LOOPBACK);
    discovery.localPort = 0;
    discovery.targetPort = toolPort;
    discovery.timeLimitMs = timeLimitMs;
    return discovery;
}

std::string hostOf(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}
} // namespace

TEST(DebuggerManagerTest, TheHostTextGivesHostAndPort)
{
    DebuggerManager manager;
    EXPECT_EQ(manager.getHost(), "127.0.0.1");
    EXPECT_EQ(manager.getPort(), 61407);
    struct Case
    {
        const char* text;
        const char* host;
        uint16_t port;
    };
    for (const Case& c : {Case{"192.168.1.20:5000", "192.168.1.20", 5000}, Case{"192.168.1.20", "192.168.1.20", 61407},
                          Case{"", "127.0.0.1", 61407}, Case{nullptr, "127.0.0.1", 61407}, Case{"h:", "h", 0},
                          Case{"h:x12", "h", 0}, Case{"a:b:700", "a:b", 700}, Case{"h:65537", "h", 1}}) {
        manager.setHost(c.text);
        EXPECT_EQ(manager.getHost(), c.host) << (c.text != nullptr ? c.text : "null");
        EXPECT_EQ(manager.getPort(), c.port) << (c.text != nullptr ? c.text : "null");
    }
}

TEST(DebuggerManagerTest, AFailedAutomaticConnectNamesTheTargetAndDoesNotDiscover)
{
    test::DebuggerToolProcess udp(test::DebuggerUdpTool, {"quiet", "3"});
    const uint16_t udpPort = udp.readPort();
    ASSERT_NE(udpPort, 0);
    DebuggerManager manager(loopbackDiscovery(udpPort, 500));
    const uint16_t port = closedPort();
    ASSERT_NE(port, 0);
    manager.setHost(hostOf(port).c_str());
    test::ThreadSafeLogCapture log;
    EXPECT_FALSE(manager.connect(false, 0));
    const std::vector<std::string> messages = log.messages();
    const std::string target = "(127.0.0.1:" + std::to_string(port) + ")\n";
    ASSERT_EQ(messages.size(), 4u) << log.joined();
    EXPECT_EQ(messages[0], "Remote Debugger: connecting " + target);
    EXPECT_EQ(messages[1], "Remote Debugger: ");
    EXPECT_EQ(messages[2], "connection failed ");
    EXPECT_EQ(messages[3], target);
    // No ping reached the tool.
    EXPECT_EQ(udp.finish(std::chrono::seconds(5)), "");
}

TEST(DebuggerManagerTest, WaitingForAServerIsOneBoundedRoundOfDiscovery)
{
    test::DebuggerToolProcess udp(test::DebuggerUdpTool, {"quiet", "5"});
    const uint16_t udpPort = udp.readPort();
    ASSERT_NE(udpPort, 0);
    DebuggerManager manager(loopbackDiscovery(udpPort, 1200));
    manager.setHost(hostOf(closedPort()).c_str());
    test::ThreadSafeLogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(manager.connect(true, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(log.count("No answer from Lua debug server\n"), 1u) << log.joined();
    EXPECT_FALSE(manager.isConnected());
}

TEST(DebuggerManagerTest, ADiscoveredServerIsConnectedOnTheConfiguredPort)
{
    test::DebuggerToolProcess tcp(test::DebuggerProtocolTool, {"record", "00", "8"});
    const uint16_t tcpPort = tcp.readPort();
    test::DebuggerToolProcess udp(test::DebuggerUdpTool, {"answer", "10"});
    const uint16_t udpPort = udp.readPort();
    ASSERT_NE(tcpPort, 0);
    ASSERT_NE(udpPort, 0);
    DebuggerManager manager(loopbackDiscovery(udpPort, 10000));
    // Nothing listens on 127.0.0.2; the answer comes from 127.0.0.1.
    manager.setHost(("127.0.0.2:" + std::to_string(tcpPort)).c_str());
    test::ThreadSafeLogCapture log;
    ASSERT_TRUE(manager.connect(true, 0));
    EXPECT_NE(log.joined().find("Remote Debugger: connected (0100007F:" + std::to_string(tcpPort) + ")\n"),
              std::string::npos)
        << log.joined();
    manager.disconnect();
    EXPECT_EQ(log.count("Remote Debugger: connection closed\n"), 1u);
}

TEST(DebuggerManagerTest, OneConnectionAtATimeAndAfterADetachANewOne)
{
    const std::string detach = test::framedHex(21);
    test::DebuggerToolProcess first(test::DebuggerProtocolTool, {"record", "00", "3", detach});
    const uint16_t firstPort = first.readPort();
    ASSERT_NE(firstPort, 0);
    test::ThreadSafeLogCapture log;
    DebuggerManager manager;
    manager.setHost(hostOf(firstPort).c_str());
    ASSERT_TRUE(manager.connect(true, 0));
    EXPECT_TRUE(manager.isDebuggingStarted());
    // F10 while connected.
    log.clear();
    EXPECT_FALSE(manager.connect(true, 0));
    EXPECT_TRUE(log.messages().empty());
    // The tool's detach ends the connection; the manager's thread logs it.
    EXPECT_TRUE(test::waitFor([&] { return !manager.isConnected(); }));
    EXPECT_TRUE(test::waitFor([&] { return log.count("Remote Debugger: connection closed\n") == 1; }));

    test::DebuggerToolProcess second(test::DebuggerProtocolTool, {"record", "00", "3"});
    const uint16_t secondPort = second.readPort();
    ASSERT_NE(secondPort, 0);
    manager.setHost(hostOf(secondPort).c_str());
    ASSERT_TRUE(manager.connect(true, 0));
    EXPECT_TRUE(manager.isConnected());
    manager.disconnect();
    EXPECT_FALSE(manager.isConnected());
    EXPECT_EQ(log.count("Remote Debugger: connection closed\n"), 2u);
}

// A script stopped at a breakpoint runs on when the debugger detaches; a debugger that
// connects next stops it again, even when the detach came at the chunk's last line.
TEST(DebuggerManagerTest, ADetachLetsAStoppedScriptRunOnAndTheNextDebuggerStopsItAgain)
{
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    ASSERT_NE(system, nullptr);
    {
        DebuggerManager manager;
        manager.setScriptSystem(system);
        for (const char* line : {"1", "2", "2"}) {
            test::DebuggerToolProcess tool(test::DebuggerProtocolTool, {"break-detach", "80", "t.lua", line});
            const uint16_t port = tool.readPort();
            ASSERT_NE(port, 0);
            manager.setHost(hostOf(port).c_str());
            ASSERT_TRUE(manager.connect(false, 0));
            ASSERT_EQ(tool.readLine(), "ready");
            const std::string chunk = "ran = 0\nran = 1\nran = 2\n";
            EXPECT_TRUE(system->executeString(chunk.data(), static_cast<uint32_t>(chunk.size()), "t.lua", nullptr, 0));
            EXPECT_EQ(tool.readLine(std::chrono::seconds(5)), std::string("break t.lua ") + line);
            EXPECT_EQ(tool.readLine(), "closed");
            EXPECT_TRUE(test::waitFor([&] { return !manager.isConnected(); }));
        }
        manager.setScriptSystem(nullptr);
    }
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}
