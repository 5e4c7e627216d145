#pragma once

#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/thread/Mutex.h"

#include <cstdint>
#include <memory>
#include <string>

class ScriptDebugInterface;
class TCPDebugListener;
class Thread;

// The one way the engine reaches the remote script debugger: holds the debugger's host and
// port, opens a connection on request, runs the thread that keeps the connection's
// listener working, hands it the current script system, and takes the connection down.
// Everything but the service thread is called on the main thread.
class DebuggerManager
{
public:
    // Told when the debugger wants the game to end; nothing in the protocol asks yet.
    class StopDebuggingListener
    {
    public:
        virtual ~StopDebuggingListener() = default;
        virtual void onStopDebugging() = 0;
    };

    // Where a connect that may wait looks for a debugger when the configured host does not
    // answer: one round of UDP pings, which ends after the time limit.
    struct Discovery
    {
        uint32_t targetAddress = TCPDebugProtocol::BroadcastAddress;
        uint16_t localPort = TCPDebugProtocol::DiscoveryPort;
        uint16_t targetPort = TCPDebugProtocol::DiscoveryPort;
        uint32_t timeLimitMs = TCPDebugProtocol::ConnectTimeoutMs;
    };

    static constexpr char LoopbackHost[] = "127.0.0.1";

    static DebuggerManager& getInstance();

    // Tests make their own.
    DebuggerManager();
    explicit DebuggerManager(const Discovery& discovery);
    ~DebuggerManager();
    DebuggerManager(const DebuggerManager&) = delete;
    DebuggerManager& operator=(const DebuggerManager&) = delete;

    // "hostname[:port]": the text before the last ':' and the decimal port after it (0
    // without digits); without ':' port 61407; null or empty: the loopback host and 61407.
    void setHost(const char* text);
    const std::string& getHost() const { return m_host; }
    uint16_t getPort() const { return m_port; }
    // The profile folder for the "$profile$" token, handed to the listener.
    void setBasePath(const char* path);
    void setStopDebuggingListener(StopDebuggingListener* listener) { m_stopDebuggingListener = listener; }
    StopDebuggingListener* getStopDebuggingListener() const { return m_stopDebuggingListener; }
    void setDebuggingStarted() { m_debuggingStarted = true; }
    bool isDebuggingStarted() const { return m_debuggingStarted; }
    // The script system calls this with none before it goes and with each new one.
    void setScriptSystem(ScriptDebugInterface* scriptSystem);

    // One connection at a time: false while one is open. Address 0 is the configured host.
    // With waitForServer, a failed attempt is followed by one round of discovery and one
    // attempt at the server that answered.
    bool connect(bool waitForServer, uint32_t address);
    // Takes the connection down and joins the service thread.
    void disconnect();
    bool isConnected();

private:
    static void serviceThreadMain(void* self, const std::atomic<bool>& stopFlag);
    void serviceLoop(const std::atomic<bool>& stopFlag);
    void joinServiceThread();

    std::unique_ptr<Thread> m_serviceThread;
    std::unique_ptr<TCPDebugListener> m_listener;
    Mutex m_mutex;
    StopDebuggingListener* m_stopDebuggingListener = nullptr;
    std::string m_basePath;
    bool m_debuggingStarted = false;
    std::string m_host = LoopbackHost;
    uint16_t m_port = TCPDebugProtocol::DefaultPort;
    ScriptDebugInterface* m_scriptSystem = nullptr;
    Discovery m_discovery;
};
