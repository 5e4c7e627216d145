#pragma once

#include "base/log/ILogSink.h"
#include "base/os/Stopwatch.h"
#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugNetworkServiceThread.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/scripting/lua/ScriptDebugListener.h"
#include "base/thread/Mutex.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class ScriptDebugInterface;

namespace TCPDebugUtil
{
class FileServerClient;
}

// The game's end of a remote debugging connection: opens it (the opening words, the state
// packet, the debugger's connection options), turns the script system's events and every
// log line into packets, and drives the attached script system with the debugger's
// commands. While the debugger asks for it, its files are read from the debugger's host.
//
// Lock order: script system, then connection; nothing logs while it holds the connection
// mutex (a thread that logs holds the log relay's lock first). The path mutex is held only
// while fields are encoded or decoded, the batch mutex only around the memory batches, and
// no lock is held while the file manager is asked to add or drop the file loader.
class TCPDebugListener : public ScriptDebugListener, public ILogSink
{
public:
    // The network threads of a listener: the file-service replies (9, 12, 14, 16) go to
    // receive queue 1, every other type to queue 0.
    class OurNetworkServiceThread : public TCPDebugUtil::NetworkServiceThread
    {
    public:
        explicit OurNetworkServiceThread(std::unique_ptr<INetSocket> socket);
        static RouteTable makeRoutes();
    };
    class OurFileLoader;
    class OurFile;

    TCPDebugListener();
    ~TCPDebugListener() override;
    TCPDebugListener(const TCPDebugListener&) = delete;
    TCPDebugListener& operator=(const TCPDebugListener&) = delete;

    // Connects to the debugger (address in network byte order), sends the opening words and
    // the state, and waits up to ConnectTimeoutMs for the connection options. False at once
    // when already connected; on any failure the connection is taken down again.
    bool connect(uint32_t address, uint16_t port);
    // Takes the connection down: drops the file loader and the file client, shuts the
    // socket, joins both network threads, drops what is queued. The connection mutex is
    // released while the threads are joined.
    void disconnect(bool callerHoldsMutex = false);
    bool isConnected();
    // The network threads exist and both have ended: the connection is lost.
    bool isConnectionLost();
    // Queues a finished packet, or drops it when not connected. A deferrable one may wait
    // briefly to leave with the next (NetworkServiceThread::queuePacket).
    void sendPacket(std::unique_ptr<BitStream> packet, bool deferrable = false);
    // Takes the connection down, then detaches the script system.
    void stop();
    // One round of the manager's thread: the memory batch, the keep-alive, the commands.
    void update();

    // The profile folder that "$profile$" stands for.
    void setBasePath(const char* path);
    std::string getBasePath();
    // Detaches the old one, hands the connection options and this listener to the new one.
    void setScriptSystem(ScriptDebugInterface* scriptSystem);
    // How long a file request waits for its reply.
    void setFileReplyTimeoutMs(uint32_t timeoutMs) { m_fileReplyTimeoutMs = timeoutMs; }

    // The connection options of the last packet 33.
    bool getDebuggerHook() const { return m_debuggerHook.load(); }
    bool getMemoryTrackerHook() const { return m_memoryTrackerHook.load(); }
    bool getFileServerAttach() const { return m_fileServerAttach.load(); }
    bool hasFileLoader();

    // ScriptDebugListener.
    void onStateChanged(uint8_t state) override;
    void onBreak(const char* source, int32_t line) override;
    void onLocals(int32_t level, const ScriptDebugVariable& answer) override;
    void onCallstack(uint32_t count, const ScriptDebugStackEntry* entries) override;
    void onGlobals(const ScriptDebugVariable& answer) override;
    void onWatchValues(int32_t requestId, uint32_t count, const ScriptDebugVariable* answers) override;
    void onMemoryString(int32_t id, const char* text) override;
    void onMemoryAllocation(uint32_t size, uint64_t block, int32_t sourceId, int32_t line,
                            int32_t functionNameId) override;
    void onMemoryReallocation(uint64_t oldBlock, uint32_t newSize, uint64_t newBlock) override;
    void onMemoryFrameEnd() override;
    void onScriptsLoaded(const std::vector<ScriptDebugFileInfo>& files) override;

    // ILogSink: each line goes out as packet 35, 36 or 37 while connected.
    void logInfo(const char* text, uint32_t length) override;
    void logWarning(const char* text, uint32_t length) override;
    void logError(const char* text, uint32_t length) override;

    // Reads one packet of queue 0 after its length field and acts on it.
    void dispatch(BitStream& packet);

private:
    void readConnectionOptions(BitStream& packet);
    void applyConnectionOptions();
    void sendMemoryBatch();
    void sendText(uint8_t type, const char* text, uint32_t length, bool deferrable = false);
    void finishMemoryEvent();
    void dispatchSetBreakpoint(BitStream& packet, const std::string& basePath);
    void dispatchWatch(BitStream& packet);

    Mutex m_connectionMutex;
    Mutex m_scriptSystemMutex;
    ScriptDebugInterface* m_scriptSystem = nullptr;
    Stopwatch m_keepAliveStopwatch;
    std::unique_ptr<OurNetworkServiceThread> m_networkThread;
    Mutex m_pathMutex;
    std::string m_basePath;
    // Guards the loader while it joins or leaves the file manager.
    Mutex m_loaderMutex;
    std::unique_ptr<OurFileLoader> m_fileLoader;
    std::atomic<bool> m_debuggerHook{true};
    std::atomic<bool> m_memoryTrackerHook{true};
    std::atomic<bool> m_fileServerAttach{false};
    Mutex m_batchMutex;
    std::unique_ptr<BitStream> m_openBatch;
    std::deque<std::unique_ptr<BitStream>> m_fullBatches;
    std::shared_ptr<TCPDebugUtil::FileServerClient> m_fileClient;
    uint32_t m_fileReplyTimeoutMs = TCPDebugProtocol::FileReplyTimeoutMs;
};
