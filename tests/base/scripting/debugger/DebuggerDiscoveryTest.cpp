#include "base/os/INetSocket.h"
#include "base/scripting/debugger/DebuggerDiscovery.h"

#include "tests/base/scripting/debugger/DebuggerToolProcess.h"
#include "tests/base/scripting/debugger/DebuggerTools.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

// Discovery aimed at a python3 tool on the loopback interface, never at the broadcast address.

namespace
{
const uint32_t Loopback = htonl(INADDR_LOOPBACK);

struct Datagram
{
    std::string hex;
    double time;
};

std::vector<Datagram> parseDatagrams(const std::string& output)
{
    std::vector<Datagram> datagrams;
    std::istringstream lines(output);
    Datagram datagram;
    while (lines >> datagram.hex >> datagram.time)
        datagrams.push_back(datagram);
    return datagrams;
}

size_t countEqual(const std::vector<std::string>& lines, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line == text ? 1 : 0;
    return count;
}

TEST(DebuggerDiscoveryTest, PingsAboutOnceASecondUntilAServerAnswersAndIgnoresItsOwnEcho)
{
    test::DebuggerToolProcess tool(test::DebuggerUdpTool, {"answer", "10"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    test::LogCapture log;
    uint32_t address = 0;
    {
        DebuggerDiscovery discovery("Lua debug server", 0, Loopback, port);
        EXPECT_TRUE(discovery.waitForServer(address));
    }
    EXPECT_EQ(address, Loopback);

    const std::vector<Datagram> datagrams = parseDatagrams(tool.finish());
    ASSERT_EQ(datagrams.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(datagrams[i].hex, "4f48414901"); // "OHAI" and the byte 1
    EXPECT_EQ(datagrams[3].hex, "4b544858424149"); // "KTHXBAI" to the target
    for (int i = 1; i < 3; ++i) {
        const double gap = datagrams[i].time - datagrams[i - 1].time;
        EXPECT_GT(gap, 0.8);
        EXPECT_LT(gap, 1.6);
    }
    // The echo of the second ping changed nothing; only the third brought "LULZ".
    EXPECT_EQ(countEqual(log.infos, "Waiting for Lua debug server ...\n"), 2u);
    EXPECT_EQ(countEqual(log.infos, "Found Lua debug server @ 0100007F\n"), 1u);
    ASSERT_FALSE(log.infos.empty());
    EXPECT_EQ(log.infos.back(), "Found Lua debug server @ 0100007F\n");
    EXPECT_TRUE(log.errors.empty());
}

TEST(DebuggerDiscoveryTest, WithoutAnAnswerTheWaitEndsFalseAtItsBound)
{
    test::DebuggerToolProcess tool(test::DebuggerUdpTool, {"quiet", "2"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    test::LogCapture log;
    DebuggerDiscovery discovery("Lua debug server", 0, Loopback, port, 1500);
    uint32_t address = 12345;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(discovery.waitForServer(address));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(parseDatagrams(tool.finish()).size(), 2u); // at 0 s and 1 s
    EXPECT_EQ(countEqual(log.infos, "Waiting for Lua debug server ...\n"), 1u);
    EXPECT_EQ(countEqual(log.infos, "No answer from Lua debug server\n"), 1u);
}

TEST(DebuggerDiscoveryTest, APortInUseFailsWithTheBindError)
{
    INetSocket taken;
    ASSERT_TRUE(taken.create(true));
    ASSERT_TRUE(taken.bind(0));
    test::LogCapture log;
    DebuggerDiscovery discovery("Lua debug server", taken.getLocalPort(), Loopback, taken.getLocalPort(), 1000);
    uint32_t address = 0;
    EXPECT_FALSE(discovery.waitForServer(address));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to bind UDP socket\n"});
}
} // namespace
