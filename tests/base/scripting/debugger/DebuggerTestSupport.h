/*
 * Calls arriving at the log capture and at the script system are turned into plain strings under a
 * mutex, so a test can compare text while another thread is still adding to it. Readers get
 * copies, never a reference to the guarded vector. The packet builders let a callback append the
 * payload, then go back and write the finished length over the start of the packet. One returns a
 * stream to read from, the other hex text that a python tool can decode and send.
 */
#pragma once

// What the debugger tests share: a log capture that any thread may print to, a script
// system stand-in that records the commands it gets, and packet builders.

#include "base/log/ILogSink.h"
#include "base/log/LogManager.h"
#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugUtil.h"
#include "base/scripting/lua/ScriptDebugInterface.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test
{
class ThreadSafeLogCapture : public ILogSink
{
public:
    ThreadSafeLogCapture() { LogManager::getInstance().addLogSink(this); }
    ~ThreadSafeLogCapture() override { LogManager::getInstance().removeLogSink(this); }
    // The log manager holds this object's address from construction to destruction, so a copy
    // would remove a sink that was never added.
    ThreadSafeLogCapture(const ThreadSafeLogCapture&) = delete;
    ThreadSafeLogCapture& operator=(const ThreadSafeLogCapture&) = delete;

    void logInfo(const char* text, uint32_t length) override { add("I", text, length); }
    void logWarning(const char* text, uint32_t length) override { add("W", text, length); }
    void logError(const char* text, uint32_t length) override { add("E", text, length); }

    // Every message in order, each as it was printed.
    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    // Takes no lock itself: messages() locks, and std::mutex is not recursive, so holding it here
    // too would deadlock. The messages are glued with nothing between them.
    std::string joined()
    {
        std::string all;
        for (const std::string& message : messages())
            all += message;
        return all;
    }
    // Counts matches that do not overlap, since the search resumes behind each hit: "aa" in "aaaa"
    // gives 2. A match may span two neighbouring messages. The part must not be empty, or the
    // search would never advance.
    size_t count(const std::string& part)
    {
        const std::string all = joined();
        size_t n = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + part.size()))
            ++n;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }

private:
    // The level letter is dropped, so a test can tell a warning from an error by its text alone.
    // The length bounds the copy, so the text needs no terminator.
    void add(const char*, const char* text, uint32_t length)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(text, length);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// Records each command as one line of text.
class RecordingScriptSystem : public ScriptDebugInterface
{
public:
    void setBreakpoint(const ScriptDebugBreakpoint& b) override
    {
        // Line breakpoint 7 at a.lua:12 with the other fields 0 gives "setBreakpoint 7 line
        // a.lua:12 cond 0 hit 0/0"; a data breakpoint leaves out file and line: "setBreakpoint 7
        // data cond 0 hit 0/0".
        add("setBreakpoint " + std::to_string(b.id) + (b.isData ? " data" : " line ") +
            (b.isData ? std::string() : b.fileName + ":" + std::to_string(b.line)) + " cond " +
            std::to_string(b.conditionOperator) + " hit " + std::to_string(b.hitCountOperator) + "/" +
            std::to_string(b.hitCountTarget));
    }
    void removeBreakpoint(int32_t id) override { add("removeBreakpoint " + std::to_string(id)); }
    void continueExecution() override { add("continueExecution"); }
    void detachDebugger() override
    {
        // Recorded before the callback runs and with the lock already released, so onDetach may
        // itself call calls() or clear().
        add("detachDebugger");
        if (onDetach)
            onDetach();
    }
    void pauseExecution() override { add("pauseExecution"); }
    void stopDebugging() override
    {
        add("stopDebugging");
        if (onDetach)
            onDetach();
    }
    void stepInto() override { add("stepInto"); }
    void stepOver() override { add("stepOver"); }
    void stepOut() override { add("stepOut"); }
    void reloadFile(const char* fileName) override { add(std::string("reloadFile ") + fileName); }
    void requestLocals(int32_t level, const ScriptDebugKey& path) override
    {
        add("requestLocals " + std::to_string(level) + " kind " + std::to_string(path.kind));
    }
    void requestGlobals(const ScriptDebugKey& path) override { add("requestGlobals kind " + std::to_string(path.kind)); }
    void setLocal(int32_t level, const ScriptDebugVariable& v) override
    {
        add("setLocal " + std::to_string(level) + " value " + std::to_string(v.value.kind));
    }
    void setGlobal(const ScriptDebugVariable& v) override { add("setGlobal value " + std::to_string(v.value.kind)); }
    void requestWatchValues(int32_t id, uint32_t count, const ScriptDebugKey*, int32_t maxDepth) override
    {
        add("requestWatchValues " + std::to_string(id) + " " + std::to_string(count) + " " + std::to_string(maxDepth));
    }
    void evaluateExpression(int32_t id, const char* text) override
    {
        add("evaluateExpression " + std::to_string(id) + " " + text);
    }
    void setHooks(bool debugHook, bool memoryTracker, bool fileServer) override
    {
        // One digit per flag in parameter order: debug hook and file server without the memory
        // tracker gives "setHooks 101".
        add(std::string("setHooks ") + (debugHook ? "1" : "0") + (memoryTracker ? "1" : "0") + (fileServer ? "1" : "0"));
    }
    void requestScriptList() override { add("requestScriptList"); }
    void setDebugListener(ScriptDebugListener* listener) override
    {
        add(listener != nullptr ? "setDebugListener this" : "setDebugListener none");
    }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    // Called inside detachDebugger and stopDebugging.
    std::function<void()> onDetach;

private:
    void add(std::string call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A received packet as the dispatcher reads it: length and type, then the payload.
inline std::unique_ptr<BitStream> commandPacket(uint8_t type, const std::function<void(BitStream&)>& fields = {})
{
    std::unique_ptr<BitStream> built = TCPDebugUtil::createPacket(type);
    if (fields)
        fields(*built);
    // Measured before the write position goes back, because the length must cover the whole
    // packet, its own four bytes included: with the 5-byte header, a 4-byte payload gives 9.
    const uint32_t length = built->getNumberOfBytesUsed();
    built->resetWritePosition();
    built->writeUInt32(length);
    auto packet = std::make_unique<BitStream>(built->getData(), length, true);
    uint32_t skipped = 0;
    // Moves the read position past the length, so the caller's next read yields the type.
    packet->readUInt32(skipped);
    return packet;
}

inline std::string bytesHex(const BitStream& packet)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t i = 0; i < packet.getNumberOfBytesUsed(); ++i) {
        hex += digits[packet.getData()[i] >> 4];
        hex += digits[packet.getData()[i] & 15];
    }
    return hex;
}

// The framed packet (length filled in) as hex, for the tool to send.
inline std::string framedHex(uint8_t type, const std::function<void(BitStream&)>& fields = {})
{
    std::unique_ptr<BitStream> built = TCPDebugUtil::createPacket(type);
    if (fields)
        fields(*built);
    const uint32_t length = built->getNumberOfBytesUsed();
    built->resetWritePosition();
    built->writeUInt32(length);
    // The write position of the first stream now stands just behind the length, so a second one is
    // given the full size outright for bytesHex to go by.
    BitStream whole(built->getData(), length, true);
    return bytesHex(whole);
}
} // namespace test
