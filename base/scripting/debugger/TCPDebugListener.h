#pragma once

#include "base/os/Stopwatch.h"
#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugNetworkServiceThread.h"
#include "base/thread/Mutex.h"

#include <cstdint>
#include <memory>
#include <string>

// The game's end of a remote debugging connection: opens it (the opening words, the state
// packet, the debugger's connection options), queues packets on it and takes it down.
class TCPDebugListener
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

    TCPDebugListener();
    ~TCPDebugListener();
    TCPDebugListener(const TCPDebugListener&) = delete;
    TCPDebugListener& operator=(const TCPDebugListener&) = delete;

    // Connects to the debugger (address in network byte order), sends the opening words and
    // the state, and waits up to ConnectTimeoutMs for the connection options. False at once
    // when already connected; on any failure the connection is taken down again.
    bool connect(uint32_t address, uint16_t port);
    // Takes the connection down: shuts the socket, joins both network threads, drops what
    // is queued. The connection mutex is released while the threads are joined.
    void disconnect(bool callerHoldsMutex = false);
    bool isConnected();
    // The network threads exist and both have ended: the connection is lost.
    bool isConnectionLost();
    // Queues a finished packet, or drops it when not connected.
    void sendPacket(std::unique_ptr<BitStream> packet);

    // The profile folder that "$profile$" stands for.
    void setBasePath(const char* path);
    std::string getBasePath();

    // The connection options of the last packet 33.
    bool getDebuggerHook() const { return m_debuggerHook; }
    bool getMemoryTrackerHook() const { return m_memoryTrackerHook; }
    bool getFileServerAttach() const { return m_fileServerAttach; }

private:
    void readConnectionOptions(BitStream& packet);
    void applyConnectionOptions();

    Mutex m_connectionMutex;
    Stopwatch m_keepAliveStopwatch;
    std::unique_ptr<OurNetworkServiceThread> m_networkThread;
    Mutex m_pathMutex;
    std::string m_basePath;
    bool m_debuggerHook = true;
    bool m_memoryTrackerHook = true;
    bool m_fileServerAttach = false;
};
