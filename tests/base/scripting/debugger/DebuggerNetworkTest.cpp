/*
 * Drives the debugger's network threads, and the listener above them, over real loopback
 * connections and checks bytes, packet order, waiting times and log lines. The thread tests hand a
 * connected socket to a thread object and compare whole frames, as hex, with frames built here by
 * hand; the listener tests go through connect() and disconnect(). Where a tool process is the far
 * end, its arguments choose how it behaves, its port is read before connecting, and its printed
 * output is checked after it finishes. RawPeer keeps the far end inside the test instead.
 */
#include "base/os/INetSocket.h"
#include "base/scripting/debugger/TCPDebugListener.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/scripting/debugger/TCPDebugUtil.h"

#include "tests/base/scripting/debugger/DebuggerToolProcess.h"
#include "tests/base/scripting/debugger/DebuggerTools.h"
#include "tests/base/thread/ThreadTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The two network threads against a python3 tool on the loopback interface.

namespace
{
// Network byte order, as sin_addr.s_addr needs it. Ports go to connect() in host order, which is
// why RawPeer converts its own with ntohs.
const uint32_t Loopback = htonl(INADDR_LOOPBACK);

// The length counts its own 4 bytes, the type byte and the payload, and is written low byte first:
// type 3 with payload 22 33 has length 7 and gives 07 00 00 00 03 22 33.
std::string packetHex(uint8_t type, const std::string& payload)
{
    const uint32_t length = static_cast<uint32_t>(payload.size() + 5);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(length >> (8 * i));
    bytes += static_cast<char>(type);
    return test::toHex(bytes + payload);
}

std::string hexOf(const BitStream& packet)
{
    return test::toHex(std::string(reinterpret_cast<const char*>(packet.getData()), packet.getNumberOfBytesUsed()));
}

// The network threads of a listener over a socket connected to the tool; socket (when
// given) keeps a view of the socket for its byte counts.
std::unique_ptr<TCPDebugListener::OurNetworkServiceThread> connectThreads(uint16_t port, INetSocket** socket = nullptr)
{
    auto connection = std::make_unique<INetSocket>();
    if (!connection->create(false) || !connection->connect(Loopback, port) || !connection->setNonBlocking(true))
        return nullptr;
    // Taken before the move, which leaves connection null. The socket itself keeps its address, so
    // the pointer is good for as long as the threads object holds the socket and no longer.
    if (socket != nullptr)
        *socket = connection.get();
    return std::make_unique<TCPDebugListener::OurNetworkServiceThread>(std::move(connection));
}

// Collects packets from a queue until it holds count of them or the limit passes.
std::vector<std::string> collect(TCPDebugUtil::NetworkServiceThread& threads, uint32_t queue, size_t count)
{
    std::vector<std::string> packets;
    // Each poll empties the queue before counting, so the result can hold more than count packets
    // and a comparison then shows the surplus too. When the limit passes, what has arrived so far
    // is returned.
    test::waitFor([&] {
        while (auto packet = threads.receivePacket(queue))
            packets.push_back(hexOf(*packet));
        return packets.size() >= count;
    });
    return packets;
}

size_t countContaining(const std::vector<std::string>& lines, const std::string& part)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

TEST(DebuggerNetworkThreadsTest, PacketsArriveWholeAndInOrderAndAreRoutedByType)
{
    test::DebuggerToolProcess tool(test::DebuggerTcpTool, {"frames"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    test::LogCapture log;
    auto threads = connectThreads(port);
    ASSERT_NE(threads, nullptr);

    // The pattern repeats every 251 bytes, which divides no power of two, so a lost or doubled
    // block shows: dropping 4096 bytes shifts the values by 80.
    std::string big;
    for (uint32_t i = 0; i < 200 * 1024; ++i)
        big += static_cast<char>(i % 251);
    std::string counting;
    for (int i = 0; i < 40; ++i)
        counting += static_cast<char>(i);
    const std::vector<std::string> debugQueue = {
        packetHex(2, "\x11"), packetHex(3, "\x22\x33"), packetHex(4, counting),
        packetHex(5, big),    packetHex(20, "\x14"),    packetHex(6, ""),
    };
    const std::vector<std::string> fileQueue = {packetHex(9, "\x09"), packetHex(12, "\x0c"), packetHex(14, "\x0e"),
                                                packetHex(16, "\x10")};
    EXPECT_EQ(collect(*threads, TCPDebugProtocol::DebugQueue, debugQueue.size()), debugQueue);
    EXPECT_EQ(collect(*threads, TCPDebugProtocol::FileServiceQueue, fileQueue.size()), fileQueue);
    EXPECT_EQ(threads->receivePacket(2), nullptr);
    EXPECT_EQ(threads->receivePacket(99), nullptr);
    // Packets of an unknown type are skipped with a warning; they must not end the connection.
    EXPECT_FALSE(threads->hasReceiveEnded());

    // Destroying the threads object closes its socket, which the tool reports as closed, so the
    // reset comes before finish().
    threads.reset();
    EXPECT_NE(tool.finish().find("closed"), std::string::npos);
    // Types 39, 200 and 255 have no route.
    EXPECT_EQ(countContaining(log.warnings, "unknown type"), 3u);
}

// A caller that takes over the reading files packets as the receive thread does: the same
// packets, whole, in order and routed by type, however the reading passes back and forth.
TEST(DebuggerNetworkThreadsTest, ACallerReadingForItselfFilesThePacketsAsTheReceiveThreadDoes)
{
    test::DebuggerToolProcess tool(test::DebuggerTcpTool, {"frames"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    test::LogCapture log;
    auto threads = connectThreads(port);
    ASSERT_NE(threads, nullptr);

    std::vector<std::string> debugPackets;
    std::vector<std::string> filePackets;
    // Empties both queues without waiting and tells whether the 6 debug and 4 file packets are in.
    // Packets filed by the receive thread and by the caller land in the same lists, so a mistake
    // at a change of reader shows as a wrong order.
    const auto drain = [&] {
        while (auto packet = threads->receivePacket(TCPDebugProtocol::DebugQueue))
            debugPackets.push_back(hexOf(*packet));
        while (auto packet = threads->receivePacket(TCPDebugProtocol::FileServiceQueue))
            filePackets.push_back(hexOf(*packet));
        return debugPackets.size() >= 6 && filePackets.size() >= 4;
    };
    const auto start = std::chrono::steady_clock::now();
    while (!drain() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        // Takes the reading away from the receive thread until endCallerReceive(); every
        // successful begin needs its end.
        ASSERT_TRUE(threads->beginCallerReceive());
        // One reader at a time.
        EXPECT_FALSE(threads->beginCallerReceive());
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(threads->receiveOnCaller(5));
        threads->endCallerReceive();
        // The receive thread takes its turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string big;
    for (uint32_t i = 0; i < 200 * 1024; ++i)
        big += static_cast<char>(i % 251);
    std::string counting;
    for (int i = 0; i < 40; ++i)
        counting += static_cast<char>(i);
    EXPECT_EQ(debugPackets, (std::vector<std::string>{packetHex(2, "\x11"), packetHex(3, "\x22\x33"),
                                                      packetHex(4, counting), packetHex(5, big),
                                                      packetHex(20, "\x14"), packetHex(6, "")}));
    EXPECT_EQ(filePackets, (std::vector<std::string>{packetHex(9, "\x09"), packetHex(12, "\x0c"),
                                                     packetHex(14, "\x0e"), packetHex(16, "\x10")}));
    EXPECT_FALSE(threads->hasReceiveEnded());
    threads.reset();
    EXPECT_NE(tool.finish().find("closed"), std::string::npos);
    EXPECT_EQ(countContaining(log.warnings, "unknown type"), 3u);
}

TEST(DebuggerNetworkThreadsTest, ALengthThatCannotBeFramedEndsTheConnectionAtOnce)
{
    struct Case
    {
        const char* header; // the length field, little-endian
        uint32_t length;
    };
    // A length counts itself and the type byte, so 5 is the smallest possible and 0 to 4 are
    // refused; the case for 4 also sends a type byte. At the other end, 01 00 00 01 is 16777217,
    // one more than 2 to the power 24, and ffffffff must be logged as the unsigned 4294967295, not
    // as -1.
    const Case cases[] = {{"00000000", 0},        {"01000000", 1},        {"02000000", 2}, {"03000000", 3},
                          {"0400000000", 4},      {"01000001", 16777217}, {"ffffffff", 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        test::DebuggerToolProcess tool(test::DebuggerTcpTool, {"badlength", c.header});
        const uint16_t port = tool.readPort();
        ASSERT_NE(port, 0);
        test::LogCapture log;
        auto threads = connectThreads(port);
        ASSERT_NE(threads, nullptr);
        EXPECT_TRUE(test::waitFor([&] { return threads->hasReceiveEnded(); }, std::chrono::seconds(5)));
        // The good packet before the broken frame still arrives; the tool sees the end.
        EXPECT_EQ(collect(*threads, TCPDebugProtocol::DebugQueue, 1), std::vector<std::string>{packetHex(2, "\x01")});
        // Called before threads.reset(), unlike in the tests above: the connection must have been
        // closed by the failed read and not by the destructor.
        const std::string output = tool.finish();
        EXPECT_NE(output.find("closed"), std::string::npos) << output;
        threads.reset();
        EXPECT_TRUE(log.contains("packet length of " + std::to_string(c.length) + " bytes")) << c.length;
    }
}

TEST(DebuggerNetworkThreadsTest, SendingWaitsWhileMoreThan1024PacketsAreQueuedAndLogsTheStall)
{
    test::DebuggerToolProcess tool(test::DebuggerTcpTool, {"stall", "2.0"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    test::LogCapture log;
    INetSocket* socket = nullptr;
    auto threads = connectThreads(port, &socket);
    ASSERT_NE(threads, nullptr);

    // A packet larger than both socket buffers holds the send thread while the tool sleeps.
    const uint32_t bigPayload = 8u << 20;
    auto big = TCPDebugUtil::createPacket(2, bigPayload + 16);
    const std::vector<uint8_t> zeros(bigPayload);
    big->writeAlignedBytes(zeros.data(), bigPayload);
    threads->sendPacket(std::move(big));
    ASSERT_TRUE(test::waitFor([&] { return socket->getBytesSent() > 0; }));
    // Until the send thread takes it, the big packet counts toward the queue's limit too.
    ASSERT_TRUE(test::waitFor([&] { return threads->queuedSendCount() == 0; }));

    // Only more than 1024 waiting packets make a sender wait. The last packet of this loop still
    // finds 1024 and goes in at once, making 1025; packet 38 below finds 1025 and has to wait.
    // This count holds because the queue was seen empty first.
    for (uint32_t i = 0; i < 1025; ++i) {
        auto packet = TCPDebugUtil::createPacket(3);
        packet->writeUInt32(i);
        threads->sendPacket(std::move(packet));
    }
    EXPECT_TRUE(log.infos.empty());
    const auto start = std::chrono::steady_clock::now();
    threads->sendPacket(TCPDebugUtil::createPacket(38));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Part of the tool's sleep has already passed while the queue was filled, so the bound is well
    // below its full length.
    EXPECT_GE(waited, std::chrono::milliseconds(500));

    const std::string output = tool.finish();
    // The big frame is 8388608 payload bytes plus 5 of framing, which makes 8388613.
    EXPECT_NE(output.find("big 8388613 small 1025 in order"), std::string::npos) << output;
    threads.reset();
    ASSERT_EQ(log.infos.size(), 1u);
    double ms = 0;
    // The newline in the format matches any white space, even none, and does not add to sscanf's
    // result, so the last check of the test looks for it separately.
    ASSERT_EQ(sscanf(log.infos[0].c_str(), "sendPacket stalled for %lf ms\n", &ms), 1) << log.infos[0];
    EXPECT_GT(ms, 0.0);
    EXPECT_EQ(log.infos[0].back(), '\n');
}

TEST(DebuggerNetworkThreadsTest, ALostSendEndsTheSendThreadAndLaterPacketsStayQueued)
{
    test::DebuggerToolProcess tool(test::DebuggerTcpTool, {"badlength", "00000000"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    test::LogCapture log;
    auto threads = connectThreads(port);
    ASSERT_NE(threads, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return threads->hasReceiveEnded(); }));
    // The socket is shut: the next send fails and ends the send thread.
    threads->sendPacket(TCPDebugUtil::createPacket(0));
    EXPECT_TRUE(test::waitFor([&] { return threads->hasSendEnded(); }));
    // 1100 is above the limit of 1024 waiting packets. With no thread left to empty the queue, a
    // sender that waited for room would hang here.
    for (int i = 0; i < 1100; ++i)
        threads->sendPacket(TCPDebugUtil::createPacket(0)); // no wait once the send thread is gone
    threads.reset();
    EXPECT_TRUE(log.infos.empty());
}

// The network threads over a loopback connection whose far end the test reads and writes
// itself.
struct RawPeer
{
    // Sets up both ends on one thread: connect() completes against the backlog of the listening
    // socket, before accept() is called. If connecting fails, threads stays null and peer stays
    // -1, so a test has to check threads before it uses the rest.
    RawPeer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = Loopback;
        // The zeroed address asks for port 0, which lets the system choose a free one;
        // getsockname() then tells which.
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener, 1);
        socklen_t length = sizeof(address);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        auto connection = std::make_unique<INetSocket>();
        if (!connection->create(false) || !connection->connect(Loopback, ntohs(address.sin_port)) ||
            !connection->setNonBlocking(true))
            return;
        peer = accept(listener, nullptr, nullptr);
        // Limits each recv() to 5 seconds, so a packet that never comes gives a short read() and a
        // failed comparison instead of a hang.
        timeval limit = {5, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        threads = std::make_unique<TCPDebugListener::OurNetworkServiceThread>(std::move(connection));
    }
    ~RawPeer()
    {
        // The threads go first, while the far end is still open, because taking them down can
        // still send deferred packets.
        threads.reset();
        if (peer >= 0)
            close(peer);
        if (listener >= 0)
            close(listener);
    }
    // Exactly count bytes, or what came before the limit.
    std::string read(size_t count)
    {
        std::string bytes;
        char buffer[4096];
        while (bytes.size() < count) {
            // recv() may return less than was asked for, hence the loop. It never asks for more
            // than is missing, so the bytes of a following packet stay in the socket for the next
            // read(). A close, an error and the time limit all end it.
            const ssize_t n = recv(peer, buffer, std::min(sizeof(buffer), count - bytes.size()), 0);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }
    std::unique_ptr<BitStream> packet(uint8_t type, uint32_t value)
    {
        auto made = TCPDebugUtil::createPacket(type);
        made->writeUInt32(value);
        return made;
    }
    static std::string framed(uint8_t type, uint32_t value)
    {
        // 9 is 4 bytes of length, 1 of type and 4 of value: framed(35, 1) is 09 00 00 00 23 01 00
        // 00 00. The explicit 4 keeps the zero bytes, at which the literal would otherwise end.
        std::string bytes = std::string("\x09\0\0\0", 4) + static_cast<char>(type);
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(value >> (8 * i));
        return bytes;
    }

    int listener = -1;
    int peer = -1;
    std::unique_ptr<TCPDebugListener::OurNetworkServiceThread> threads;
};

TEST(DebuggerNetworkThreadsTest, DeferredPacketsLeaveInOrderWithTheNextOrOnTheirOwnSoon)
{
    RawPeer raw;
    ASSERT_NE(raw.threads, nullptr);
    // Two deferred packets, then one that is not: all three in queue order.
    raw.threads->sendPacket(raw.packet(35, 1), true);
    raw.threads->sendPacket(raw.packet(10, 2), true);
    raw.threads->sendPacket(raw.packet(11, 3));
    EXPECT_EQ(test::toHex(raw.read(27)),
              test::toHex(RawPeer::framed(35, 1) + RawPeer::framed(10, 2) + RawPeer::framed(11, 3)));
    // Alone, a deferred packet still leaves by itself within its wait (and a loaded machine's delay).
    for (uint32_t round = 0; round < 3; ++round) {
        // Each round sends another value, 10 to 12, so a late or doubled packet from an earlier
        // round cannot pass for this one.
        const auto start = std::chrono::steady_clock::now();
        raw.threads->sendPacket(raw.packet(10, 10 + round), true);
        EXPECT_EQ(test::toHex(raw.read(9)), test::toHex(RawPeer::framed(10, 10 + round)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    // Taking the threads down sends what is still deferred first.
    raw.threads->sendPacket(raw.packet(35, 20), true);
    // Bytes sent before the close stay readable at the peer. The reset in RawPeer's destructor
    // then finds null and does nothing.
    raw.threads.reset();
    EXPECT_EQ(test::toHex(raw.read(9)), test::toHex(RawPeer::framed(35, 20)));
}

TEST(DebuggerNetworkThreadsTest, AReplyTargetTakesTheBytesOfItsReadReplyOnly)
{
    RawPeer raw;
    ASSERT_NE(raw.threads, nullptr);
    // Builds a type 12 reply: length at offset 0, type at 4, id at 5, status at 9, announced byte
    // count at 13, zeros from 17 to 24 and the data from 25 on. With 100000 data bytes the length
    // field says 100025. memcpy stores the numbers in the machine's byte order, so this fits the
    // wire on a little-endian machine.
    auto reply = [](uint32_t id, int32_t status, const std::string& bytes, uint32_t announced) {
        std::string packet(25, '\0');
        const uint32_t length = static_cast<uint32_t>(25 + bytes.size());
        memcpy(&packet[0], &length, 4);
        packet[4] = 12;
        memcpy(&packet[5], &id, 4);
        memcpy(&packet[9], &status, 4);
        memcpy(&packet[13], &announced, 4);
        return packet + bytes;
    };
    std::string bytes;
    // The multiple of 7 alone would repeat every 256 bytes; adding i >> 11 changes the pattern
    // every 2048 bytes, so data that lands at a wrong offset can be seen.
    for (uint32_t i = 0; i < 100000; ++i)
        bytes += static_cast<char>(i * 7 + (i >> 11));
    std::vector<uint8_t> first(bytes.size()), second(bytes.size()), third(16), fourth(16);
    // Set before the first byte is sent, or a reply could be filed whole before its target exists.
    // The vectors must keep their size until the targets are released, since the bytes are written
    // through these pointers later.
    raw.threads->setReplyTarget(1, first.data(), static_cast<uint32_t>(first.size()));
    raw.threads->setReplyTarget(2, second.data(), static_cast<uint32_t>(second.size()));
    raw.threads->setReplyTarget(3, third.data(), 16);
    raw.threads->setReplyTarget(4, fourth.data(), 16);
    // Targeted: 1 and 2. Not: 3 announces a count other than its target's, 4 fails, and
    // 5 has no target.
    const std::string stream = reply(1, 0, bytes, 100000) + reply(3, 0, bytes.substr(0, 17), 17) +
                               reply(4, -2, bytes.substr(0, 16), 16) + reply(2, 0, bytes, 100000) +
                               reply(5, 0, bytes.substr(0, 16), 16);
    // Pieces of 7001 bytes do not line up with the replies. The fifteenth covers stream bytes
    // 98014 to 105014: the end of reply 1, all of replies 3 and 4, and the start of reply 2.
    for (size_t done = 0; done < stream.size(); done += 7001)
        ASSERT_GT(send(raw.peer, stream.data() + done, std::min<size_t>(7001, stream.size() - done), 0), 0);
    const std::vector<std::string> packets = collect(*raw.threads, TCPDebugProtocol::FileServiceQueue, 5);
    // The packets keep the order of the stream: 1, 3, 4, 2, 5. Replies 1 and 2 shrink to 25 bytes,
    // but their length field still says 100025.
    ASSERT_EQ(packets.size(), 5u);
    // A targeted reply keeps only its fields.
    EXPECT_EQ(packets[0], test::toHex(reply(1, 0, bytes, 100000).substr(0, 25)));
    EXPECT_EQ(packets[1], test::toHex(reply(3, 0, bytes.substr(0, 17), 17)));
    EXPECT_EQ(packets[2], test::toHex(reply(4, -2, bytes.substr(0, 16), 16)));
    EXPECT_EQ(packets[3], test::toHex(reply(2, 0, bytes, 100000).substr(0, 25)));
    EXPECT_EQ(packets[4], test::toHex(reply(5, 0, bytes.substr(0, 16), 16)));
    // True means that the reply's bytes went into the target. Replies 3 and 4 kept their data in
    // the packet, so their targets report false, and so does a second release of 1.
    EXPECT_TRUE(raw.threads->releaseReplyTarget(1));
    EXPECT_TRUE(raw.threads->releaseReplyTarget(2));
    EXPECT_FALSE(raw.threads->releaseReplyTarget(3));
    EXPECT_FALSE(raw.threads->releaseReplyTarget(4));
    EXPECT_FALSE(raw.threads->releaseReplyTarget(1));
    EXPECT_TRUE(std::string(first.begin(), first.end()) == bytes);
    EXPECT_TRUE(std::string(second.begin(), second.end()) == bytes);
    // The data starts 0, 7, 14, so even a short stray copy into these zeroed buffers would show.
    EXPECT_EQ(third, std::vector<uint8_t>(16));
    EXPECT_EQ(fourth, std::vector<uint8_t>(16));
}

// The reply is the hex of the frame the tool answers with. When connected is false, the three
// option flags are not looked at.
struct ConnectCase
{
    const char* name;
    const char* reply;
    bool connected;
    bool debuggerHook;
    bool memoryTrackerHook;
    bool fileServerAttach;
};

TEST(DebuggerConnectTest, ConnectSendsTheOpeningWordsAndTheStateAndTakesTheOptionsOfPacket33)
{
    // Packet 33 is type 21 in hex, and its payload byte holds the options from the top bit down:
    // a0 is 1010 0000, so 1 0 1, and 40 is 0100 0000, so 0 1 0. Length 5 leaves no room for that
    // byte.
    const ConnectCase cases[] = {
        {"options 1 0 1", "0600000021a0", true, true, false, true},
        {"options 0 1 0", "060000002140", true, false, true, false},
        {"options missing: the defaults stay", "0500000021", true, true, true, false},
        {"another packet first", "0500000000", false, true, true, false},
        {"a routed but wrong type", "0600000022ff", false, true, true, false},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::DebuggerToolProcess tool(test::DebuggerTcpTool, {"handshake", c.reply});
        const uint16_t port = tool.readPort();
        ASSERT_NE(port, 0);
        test::LogCapture log;
        TCPDebugListener listener;
        EXPECT_EQ(listener.connect(Loopback, port), c.connected);
        EXPECT_EQ(listener.isConnected(), c.connected);
        if (c.connected) {
            EXPECT_FALSE(listener.connect(Loopback, port)); // one connection at a time
            EXPECT_EQ(listener.getDebuggerHook(), c.debuggerHook);
            EXPECT_EQ(listener.getMemoryTrackerHook(), c.memoryTrackerHook);
            EXPECT_EQ(listener.getFileServerAttach(), c.fileServerAttach);
            auto text = [](bool flag) { return std::string(flag ? "true" : "false"); };
            const std::vector<std::string> expected = {
                "Debugger connected:\n", "  Debugger hook: " + text(c.debuggerHook) + "\n",
                "  Memory tracker hook: " + text(c.memoryTrackerHook) + "\n",
                "  File server attach: " + text(c.fileServerAttach) + "\n"};
            EXPECT_EQ(log.infos, expected);
            listener.disconnect();
            EXPECT_FALSE(listener.isConnected());
        }
        const std::string output = tool.finish();
        // The two lines have 17 and 13 characters with their newlines, which makes 30. The second
        // is a frame of length 6, type 1, payload 1. They go out before the answer is judged, so
        // the failing cases expect them too.
        EXPECT_EQ(output.substr(0, 30), "2b398a4f01000000\n060000000101\n");
        // The listener still exists here, so after a failed connect() the socket must have been
        // closed by connect() itself.
        EXPECT_NE(output.find("closed"), std::string::npos) << output;
    }
}

TEST(DebuggerConnectTest, WithoutPacket33ConnectFailsAfterTenSecondsAndClosesTheSocket)
{
    test::DebuggerToolProcess tool(test::DebuggerTcpTool, {"silent"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    TCPDebugListener listener;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener.connect(Loopback, port));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the whole time limit was waited out; the upper one leaves room
    // for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(TCPDebugProtocol::ConnectTimeoutMs));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_FALSE(listener.isConnected());
    const std::string output = tool.finish(std::chrono::seconds(5));
    EXPECT_NE(output.find("060000000101\nclosed"), std::string::npos) << output;
}

TEST(DebuggerConnectTest, ARefusedConnectionFailsAtOnce)
{
    uint16_t port = 0;
    {
        // bind(0) takes a free port from the system, but the socket never listens, so nothing
        // accepts connections at that port.
        INetSocket unused;
        ASSERT_TRUE(unused.create(false));
        ASSERT_TRUE(unused.bind(0));
        port = unused.getLocalPort();
    }
    TCPDebugListener listener;
    EXPECT_FALSE(listener.connect(Loopback, port));
    EXPECT_FALSE(listener.isConnected());
    listener.sendPacket(TCPDebugUtil::createPacket(0)); // dropped: not connected
    listener.disconnect();
}

TEST(DebuggerConnectTest, DisconnectReturnsWhileASendIsBlockedOnAToolThatNeverReads)
{
    test::DebuggerToolProcess tool(test::DebuggerTcpTool, {"deaf"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    TCPDebugListener listener;
    ASSERT_TRUE(listener.connect(Loopback, port));

    // 8 MiB is more than the socket buffers hold, so the send cannot finish while the tool does
    // not read, and the second packet stays queued behind it. The 200 ms below give the send
    // thread time to get stuck.
    const uint32_t payload = 8u << 20;
    auto big = TCPDebugUtil::createPacket(2, payload + 16);
    const std::vector<uint8_t> zeros(payload);
    big->writeAlignedBytes(zeros.data(), payload);
    listener.sendPacket(std::move(big));
    listener.sendPacket(TCPDebugUtil::createPacket(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::atomic<bool> done{false};
    std::thread disconnecting([&] {
        listener.disconnect();
        done = true;
    });
    // Kept in a variable and checked after join(): leaving the test earlier, as a failed ASSERT
    // would, destroys a std::thread that is still joinable, and that ends the whole process.
    const bool returned = test::waitFor([&] { return done.load(); }, std::chrono::seconds(10));
    if (!returned)
        tool.kill(); // the tool's end goes away, which frees the send
    disconnecting.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(listener.isConnected());
}
} // namespace
