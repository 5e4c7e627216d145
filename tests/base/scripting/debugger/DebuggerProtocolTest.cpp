/*
 * Checks how the listener turns packets into script system calls, and how it turns log lines,
 * memory events and passing time into packets. Commands are handed straight to dispatch(), without
 * a connection, and a recording script system lists the resulting calls as text. The sending side
 * runs against a tool process that records the packets it receives; parseRecord() turns that
 * output back into values once the connection is over. The connection tests watch the file loader
 * count and the order of events in a detach.
 */
#include "base/io/FileManager.h"
#include "base/scripting/debugger/TCPDebugListener.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/scripting/debugger/TCPDebugUtil.h"
#include "base/scripting/lua/ScriptDebugKey.h"
#include "base/thread/Thread.h"

#include "tests/base/scripting/debugger/DebuggerProtocolTools.h"
#include "tests/base/scripting/debugger/DebuggerTestSupport.h"
#include "tests/base/scripting/debugger/DebuggerToolProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The listener's messages: commands read by the dispatcher, events and log lines sent to a
// python3 tool on the loopback interface.

namespace
{
const uint32_t Loopback = htonl(INADDR_LOOPBACK);
// Packet 33's flag byte: debugger hook, memory tracker hook, file server attach.
const char* const HookOnly = "80";
// The options fill the byte from the top bit down: 80 is 1000 0000, the first option alone, and a0
// is 1010 0000, the first and the third.
const char* const HookAndFiles = "a0";

struct ToolPacket
{
    int type = -1;
    size_t length = 0;
    std::string head;
    std::string lastByte;
    double time = 0.0;
};

// Reads word by word and skips what does not follow a p, so other output of the tool does no harm.
// closed is set to true but never to false, so the caller has to start it as false.
std::vector<ToolPacket> parseRecord(const std::string& output, bool* closed = nullptr)
{
    std::vector<ToolPacket> packets;
    std::istringstream lines(output);
    std::string word;
    while (lines >> word) {
        if (word == "closed" && closed != nullptr)
            *closed = true;
        if (word != "p")
            continue;
        ToolPacket p;
        lines >> p.type >> p.length >> p.head >> p.lastByte >> p.time;
        packets.push_back(p);
    }
    return packets;
}

// A string travels as a 16-bit length, low byte first, and then its bytes without a terminator: 10
// characters start with 0a00. This covers texts of up to 65535 bytes.
std::string textPayloadHex(const std::string& text)
{
    std::string hex;
    char buffer[3];
    const size_t length = text.size();
    snprintf(buffer, sizeof(buffer), "%02x", static_cast<unsigned>(length & 0xFF));
    hex += buffer;
    snprintf(buffer, sizeof(buffer), "%02x", static_cast<unsigned>(length >> 8));
    hex += buffer;
    // With a plain char, a byte of 80 hex or more could be negative, widen to ffffff80 and be cut
    // to ff by the small buffer.
    for (unsigned char c : text) {
        snprintf(buffer, sizeof(buffer), "%02x", c);
        hex += buffer;
    }
    return hex;
}

void writeString(BitStream& s, const std::string& text)
{
    TCPDebugUtil::writeString(s, text);
}

// Packet 17 as the debugger sends it; the breakpoint fields are those of the case.
struct BreakpointCase
{
    const char* name;
    std::function<void(BitStream&)> fields;
    std::string expected;
};
} // namespace

TEST(DebuggerProtocolTest, TheDispatcherReadsEveryCommandAndPassesItToTheScriptSystem)
{
    TCPDebugListener listener;
    // Replaces $profile$ in file names, in capitals too: $profile$mods/a.lua becomes
    // /home/u/profile/mods/a.lua. A name without it passes unchanged.
    listener.setBasePath("/home/u/profile/");
    test::RecordingScriptSystem system;
    // Passes on the hook options at once, 110 being their values before a packet 33 has arrived,
    // and then the listener itself.
    listener.setScriptSystem(&system);
    EXPECT_EQ(system.calls(), (std::vector<std::string>{"setHooks 110", "setDebugListener this"}));

    const std::vector<BreakpointCase> breakpoints = {
        {"line, no condition: id, bit, file, line, 0, 0",
         [](BitStream& s) {
             s.writeUInt32(4);
             s.writeBool(false);
             writeString(s, "$profile$mods/a.lua");
             s.writeUInt32(12);
             s.writeUInt8(0);
             s.writeUInt8(0);
         },
         "setBreakpoint 4 line /home/u/profile/mods/a.lua:12 cond 0 hit 0/0"},
        {"line with a condition and a hit count",
         [](BitStream& s) {
             s.writeUInt32(5);
             s.writeBool(false);
             writeString(s, "dataS/scripts/main.lua");
             s.writeUInt32(3);
             // 1 announces a condition, which follows as a key and a value. A hit byte other than
             // 0 is likewise followed by a 32-bit count, here 4 and 9 for hit 4/9; in the case
             // above both bytes are 0 and nothing follows them.
             s.writeUInt8(1);
             TCPDebugUtil::writeKey(s, ScriptDebugKey::makeNumber(1));
             TCPDebugUtil::writeValue(s, ScriptDebugValue::makeNumber(2), "");
             s.writeUInt8(4);
             s.writeUInt32(9);
         },
         "setBreakpoint 5 line dataS/scripts/main.lua:3 cond 1 hit 4/9"},
        {"data breakpoint", [](BitStream& s) {
             s.writeUInt32(6);
             // A set bit means that a key follows in place of the file name and line.
             s.writeBool(true);
             TCPDebugUtil::writeKey(s, ScriptDebugKey::makeNumber(3));
             s.writeUInt8(0);
             s.writeUInt8(0);
         },
         "setBreakpoint 6 data cond 0 hit 0/0"},
    };
    for (const BreakpointCase& c : breakpoints) {
        // Cleared before each packet, so the comparison with a list of one call also fails on an
        // extra call.
        system.clear();
        listener.dispatch(*test::commandPacket(TCPDebugProtocol::SetBreakpointPacket, c.fields));
        EXPECT_EQ(system.calls(), std::vector<std::string>{c.expected}) << c.name;
    }
    // A packet 17 cut short sets nothing.
    system.clear();
    listener.dispatch(*test::commandPacket(TCPDebugProtocol::SetBreakpointPacket, [](BitStream& s) {
        s.writeUInt32(4);
        s.writeBool(false);
        writeString(s, "a.lua");
    }));
    EXPECT_TRUE(system.calls().empty());

    struct CommandCase
    {
        uint8_t type;
        std::function<void(BitStream&)> fields;
        std::string expected;
    };
    // The last numbers of the key and value calls are kinds, not contents: a default key is 0 and
    // a number key 1, a number value is 1 and a boolean 2. Setting a global to the number 5
    // therefore records value 1.
    const std::vector<CommandCase> commands = {
        {18, [](BitStream& s) { s.writeUInt32(4); }, "removeBreakpoint 4"},
        {19, {}, "continueExecution"},
        {20, {}, "pauseExecution"},
        {23, {}, "stepInto"},
        {24, {}, "stepOver"},
        {25, {}, "stepOut"},
        {26, [](BitStream& s) { s.writeUInt32(2); TCPDebugUtil::writeKey(s, ScriptDebugKey::makeNumber(1)); },
         "requestLocals 2 kind 1"},
        {27, [](BitStream& s) { TCPDebugUtil::writeKey(s, ScriptDebugKey()); }, "requestGlobals kind 0"},
        // The level of packet 28 is 16 bits wide.
        {28, [](BitStream& s) {
             s.writeUInt16(3);
             TCPDebugUtil::writeKey(s, ScriptDebugKey::makeNumber(1));
             TCPDebugUtil::writeValue(s, ScriptDebugValue::makeBoolean(true), "");
         },
         "setLocal 3 value 2"},
        {29, [](BitStream& s) {
             TCPDebugUtil::writeKey(s, ScriptDebugKey::makeNumber(1));
             TCPDebugUtil::writeValue(s, ScriptDebugValue::makeNumber(5), "");
         },
         "setGlobal value 1"},
        {30, [](BitStream& s) { writeString(s, "$PROFILE$x.lua"); }, "reloadFile /home/u/profile/x.lua"},
        {31, [](BitStream& s) {
             // Id 8, then the number of keys, 2, then 3, then the two keys themselves.
             s.writeUInt32(8);
             s.writeUInt32(2);
             s.writeUInt32(3);
             TCPDebugUtil::writeKey(s, ScriptDebugKey::makeNumber(1));
             TCPDebugUtil::writeKey(s, ScriptDebugKey::makeNumber(2));
         },
         "requestWatchValues 8 2 3"},
        {32, [](BitStream& s) { s.writeUInt32(9); writeString(s, "1 + 1"); }, "evaluateExpression 9 1 + 1"},
        {34, {}, "requestScriptList"},
    };
    for (const CommandCase& c : commands) {
        system.clear();
        listener.dispatch(*test::commandPacket(c.type, c.fields));
        EXPECT_EQ(system.calls(), std::vector<std::string>{c.expected}) << int(c.type);
    }
    // A watch claiming more keys than it holds reaches nobody.
    system.clear();
    listener.dispatch(*test::commandPacket(31, [](BitStream& s) {
        s.writeUInt32(8);
        s.writeUInt32(100000);
        s.writeUInt32(3);
    }));
    EXPECT_TRUE(system.calls().empty());

    // What the game itself sends, and the file-service replies, mean nothing here.
    for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 35, 36, 37, 39, 255}) {
        // The payload gives a type mistaken for a command something to read. 21, 33 and 38 are not
        // in the list because the listener acts on them, as other tests here show.
        system.clear();
        listener.dispatch(*test::commandPacket(static_cast<uint8_t>(type), [](BitStream& s) { s.writeUInt32(1); }));
        EXPECT_TRUE(system.calls().empty()) << type;
    }

    // Without a script system every command is read and dropped.
    listener.setScriptSystem(nullptr);
    // Cleared after the script system is taken away, so that a call made by
    // setScriptSystem(nullptr) itself would not count.
    system.clear();
    for (const CommandCase& c : commands)
        listener.dispatch(*test::commandPacket(c.type, c.fields));
    for (const BreakpointCase& c : breakpoints)
        listener.dispatch(*test::commandPacket(TCPDebugProtocol::SetBreakpointPacket, c.fields));
    EXPECT_TRUE(system.calls().empty());
}

TEST(DebuggerProtocolTest, UpdatesSendOneBatchEachAKeepAliveEveryTwoSecondsAndTheLog)
{
    const std::string fullLog = test::framedHex(TCPDebugProtocol::FullLogRequestPacket);
    test::DebuggerToolProcess tool(test::DebuggerProtocolTool, {"record", HookOnly, "5.5", fullLog});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    test::ThreadSafeLogCapture log;
    TCPDebugListener listener;
    ASSERT_TRUE(listener.connect(Loopback, port));

    // These go to the log manager, not to the listener; a connected listener has to pick them up
    // and send them as packets 35, 36 and 37.
    LogManager::getInstance().printInfo("info line\n");
    LogManager::getInstance().printWarning("warning line\n");
    LogManager::getInstance().printError("error line\n");
    // Memory events past the threshold: that batch leaves without its closing 43.
    uint32_t events = 0;
    // At 25 bytes an event this makes 150000 bytes, and the threshold of 131072 is passed after
    // about 5243 events. They are all reported before the first update(), so the split into two
    // batches does not depend on timing.
    for (; events < 6000; ++events)
        listener.onMemoryAllocation(64, 0x1000u + events, 1, 2, 3);
    uint32_t updates = 0;
    const auto start = std::chrono::steady_clock::now();
    // 4.5 seconds hold two keep-alives, at about 2 and 4 seconds, and end well before a third.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4500)) {
        listener.update();
        ++updates;
        Thread::sleepMicroseconds(TCPDebugProtocol::UpdateIntervalMicroseconds);
    }
    listener.disconnect();
    bool closed = false;
    const std::vector<ToolPacket> packets = parseRecord(tool.finish(), &closed);
    EXPECT_TRUE(closed);

    std::vector<ToolPacket> batches, keepAlives;
    std::vector<std::string> texts;
    for (const ToolPacket& p : packets) {
        if (p.type == 7)
            batches.push_back(p);
        if (p.type == 0)
            keepAlives.push_back(p);
        if (p.type >= 35 && p.type <= 37)
            texts.push_back(std::to_string(p.type) + " " + p.head);
    }
    // One batch per update; 6000 events of 25 bytes fill one batch past 131072 bytes,
    // which goes without the closing 43, and leave a rest that closes with it.
    ASSERT_EQ(batches.size(), updates);
    EXPECT_GT(batches[0].length, TCPDebugProtocol::MemoryBatchThreshold);
    EXPECT_NE(batches[0].lastByte, "2b");
    EXPECT_EQ(batches[1].lastByte, "2b");
    EXPECT_GT(batches[1].length, 6u);
    // Without events a batch is just its frame and the closing byte: length 6, type 7, then 2b,
    // which is 43.
    for (size_t i = 2; i < batches.size(); ++i)
        EXPECT_EQ(batches[i].head, "06000000072b") << i;
    // The first batch has 5 bytes of framing, the second has 5 and the closing byte, hence 5 and
    // 6. The rest divided by 25 must give back all 6000 events, so that none is lost or doubled at
    // the split.
    EXPECT_EQ((batches[0].length - 5 + batches[1].length - 6) / 25, events);
    // Keep-alives: 05 00 00 00 00, about every 2 s.
    ASSERT_EQ(keepAlives.size(), 2u);
    EXPECT_EQ(keepAlives[0].head, "0500000000");
    EXPECT_NEAR(keepAlives[1].time - keepAlives[0].time, 2.0, 0.4);
    // Log lines by level, and the answer to packet 38.
    auto has = [&](int type, const std::string& text) {
        // The text is searched for inside the hex because the frame's length and type come before
        // it.
        for (const std::string& t : texts)
            if (t.rfind(std::to_string(type) + " ", 0) == 0 && t.find(textPayloadHex(text)) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has(35, "info line\n"));
    EXPECT_TRUE(has(36, "warning line\n"));
    EXPECT_TRUE(has(37, "error line\n"));
    EXPECT_TRUE(has(35, "TODO: getFullLog\n"));
}

TEST(DebuggerProtocolTest, ConnectionOptionsKeepOneFileLoaderAndDropItWhenCleared)
{
    test::DebuggerToolProcess tool(test::DebuggerProtocolTool, {"record", HookAndFiles, "3"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    test::ThreadSafeLogCapture log;
    FileManager& files = FileManager::getInstance();
    // The file manager is shared by the whole process, so the test counts from what is already
    // there.
    const uint32_t before = files.getNumLoaders();
    TCPDebugListener listener;
    test::RecordingScriptSystem system;
    ASSERT_TRUE(listener.connect(Loopback, port));
    listener.setScriptSystem(&system);
    EXPECT_EQ(files.getNumLoaders(), before + 1);
    EXPECT_NE(log.joined().find("Debugger connected:\n  Debugger hook: true\n  Memory tracker hook: false\n"
                                "  File server attach: true\n"),
              std::string::npos);

    auto options = [](bool hook, bool memory, bool fileServer) {
        return test::commandPacket(TCPDebugProtocol::ConnectionOptionsPacket, [=](BitStream& s) {
            s.writeBool(hook);
            s.writeBool(memory);
            s.writeBool(fileServer);
        });
    };
    struct Step
    {
        bool fileServer;
        uint32_t loaders;
    };
    // A repeated true must not add a second loader, so the count stays at before + 1. False takes
    // it back to before, and a later true adds one again, which disconnect() has to remove.
    for (const Step& step : {Step{true, before + 1}, Step{true, before + 1}, Step{false, before}, Step{true, before + 1}}) {
        system.clear();
        listener.dispatch(*options(true, true, step.fileServer));
        EXPECT_EQ(files.getNumLoaders(), step.loaders);
        EXPECT_EQ(system.calls(), std::vector<std::string>{std::string("setHooks 11") + (step.fileServer ? "1" : "0")});
    }
    listener.disconnect();
    EXPECT_EQ(files.getNumLoaders(), before);
}

TEST(DebuggerProtocolTest, DetachEndsTheConnectionBeforeTheScriptSystemHearsOfIt)
{
    for (uint8_t type : {uint8_t(TCPDebugProtocol::DetachPacket), uint8_t(TCPDebugProtocol::StopPacket)}) {
        test::DebuggerToolProcess tool(test::DebuggerProtocolTool, {"record", HookOnly, "3"});
        const uint16_t port = tool.readPort();
        ASSERT_NE(port, 0);
        TCPDebugListener listener;
        test::RecordingScriptSystem system;
        // Starts as true, so the test also fails if the callback never runs. The callback asks the
        // listener from inside the script system's call, when the connection must already be gone.
        bool connectedAtDetach = true;
        system.onDetach = [&] { connectedAtDetach = listener.isConnected(); };
        ASSERT_TRUE(listener.connect(Loopback, port));
        listener.setScriptSystem(&system);
        // Drops the calls made by setScriptSystem(), leaving those of the dispatch.
        system.clear();
        listener.dispatch(*test::commandPacket(type));
        EXPECT_FALSE(listener.isConnected());
        EXPECT_FALSE(connectedAtDetach);
        EXPECT_EQ(system.calls(), std::vector<std::string>{type == 21 ? "detachDebugger" : "stopDebugging"});
        bool closed = false;
        parseRecord(tool.finish(), &closed);
        EXPECT_TRUE(closed);
        // system is declared after listener and so destroyed before it; the listener has to let go
        // of the pointer first.
        listener.setScriptSystem(nullptr);
    }
}

TEST(DebuggerProtocolTest, ALostConnectionIsTakenDownAndTheScriptSystemDetached)
{
    test::DebuggerToolProcess tool(test::DebuggerProtocolTool, {"record", HookOnly, "0.3"});
    const uint16_t port = tool.readPort();
    ASSERT_NE(port, 0);
    TCPDebugListener listener;
    test::RecordingScriptSystem system;
    ASSERT_TRUE(listener.connect(Loopback, port));
    listener.setScriptSystem(&system);
    system.clear();
    const auto start = std::chrono::steady_clock::now();
    // disconnect() is not called here: the tool's end goes away by itself, and update() has to
    // notice and take the connection down. The 10 second limit keeps a failure from looping for
    // ever.
    while (listener.isConnected() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        listener.update();
        Thread::sleepMicroseconds(TCPDebugProtocol::UpdateIntervalMicroseconds);
    }
    EXPECT_FALSE(listener.isConnected());
    // The loss is reported as a detach, and just once.
    EXPECT_EQ(system.calls(), std::vector<std::string>{"detachDebugger"});
    listener.setScriptSystem(nullptr);
}
