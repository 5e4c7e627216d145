#include "base/scripting/debugger/DebuggerManager.h"

#include "base/log/LogManager.h"
#include "base/os/SystemUtil.h"
#include "base/scripting/debugger/DebuggerDiscovery.h"
#include "base/scripting/debugger/TCPDebugListener.h"
#include "base/thread/Thread.h"

#include <cstring>
#include <mutex>

namespace
{
// Leading digits (after blanks, like atoi), kept in 16 bits.
uint16_t parsePort(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    uint32_t port = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        port = (port * 10 + static_cast<uint32_t>(*text - '0')) & 0xFFFFu;
    return static_cast<uint16_t>(port);
}
} // namespace

DebuggerManager& DebuggerManager::getInstance()
{
    static DebuggerManager instance;
    return instance;
}

DebuggerManager::DebuggerManager() = default;

DebuggerManager::DebuggerManager(const Discovery& discovery) : m_discovery(discovery) {}

DebuggerManager::~DebuggerManager()
{
    disconnect();
}

void DebuggerManager::setHost(const char* text)
{
    if (text == nullptr || text[0] == '\0') {
        m_host = LoopbackHost;
        m_port = TCPDebugProtocol::DefaultPort;
        return;
    }
    const char* colon = strrchr(text, ':');
    if (colon == nullptr) {
        m_host = text;
        m_port = TCPDebugProtocol::DefaultPort;
        return;
    }
    m_host.assign(text, static_cast<size_t>(colon - text));
    m_port = parsePort(colon + 1);
}

void DebuggerManager::setBasePath(const char* path)
{
    m_basePath = path != nullptr ? path : "";
    std::lock_guard<Mutex> lock(m_mutex);
    if (m_listener != nullptr)
        m_listener->setBasePath(m_basePath.c_str());
}

void DebuggerManager::setScriptSystem(ScriptDebugInterface* scriptSystem)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_scriptSystem = scriptSystem;
    if (m_listener != nullptr)
        m_listener->setScriptSystem(scriptSystem);
}

bool DebuggerManager::isConnected()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_listener != nullptr;
}

bool DebuggerManager::connect(bool waitForServer, uint32_t address)
{
    if (isConnected())
        return false;
    // A thread left from an earlier connection has ended, or ends now.
    joinServiceThread();

    LogManager& log = LogManager::getInstance();
    const bool fromHost = address == 0;
    if (fromHost && !SystemUtil::resolveHostIPv4(m_host.c_str(), address)) {
        log.printInfo("Remote Debugger: failed to map '%s' to an IP address.\n", m_host.c_str());
        return false;
    }
    // The peer is named before it can serve a single file.
    if (fromHost)
        log.printInfo("Remote Debugger: connecting (%s:%u)\n", m_host.c_str(), m_port);
    else
        log.printInfo("Remote Debugger: connecting (%8.8X:%u)\n", address, m_port);

    auto listener = std::make_unique<TCPDebugListener>();
    listener->setBasePath(m_basePath.c_str());
    const bool connected = listener->connect(address, m_port);
    log.printInfo("Remote Debugger: ");
    log.printInfo(connected ? "connected " : "connection failed ");
    if (fromHost)
        log.printInfo("(%s:%u)\n", m_host.c_str(), m_port);
    else
        log.printInfo("(%8.8X:%u)\n", address, m_port);

    if (connected) {
        std::lock_guard<Mutex> lock(m_mutex);
        m_debuggingStarted = true;
        listener->setScriptSystem(m_scriptSystem);
        m_listener = std::move(listener);
        m_serviceThread = std::make_unique<Thread>();
        if (m_serviceThread->start(&DebuggerManager::serviceThreadMain, this, -1, TCPDebugProtocol::ManagerThreadName,
                                   TCPDebugProtocol::ManagerThreadPriorityLevel,
                                   TCPDebugProtocol::ManagerThreadStackSize))
            return true;
        // Nobody would ever update the connection: take it down again.
        m_serviceThread.reset();
        m_listener->stop();
        m_listener.reset();
        return false;
    }

    listener.reset();
    if (!waitForServer)
        return false;
    // One bounded round: a silent network must not hang the game.
    DebuggerDiscovery discovery(TCPDebugProtocol::DiscoveryServerName, m_discovery.localPort,
                                m_discovery.targetAddress, m_discovery.targetPort, m_discovery.timeLimitMs);
    uint32_t found = 0;
    if (!discovery.waitForServer(found))
        return false;
    return connect(false, found);
}

void DebuggerManager::disconnect()
{
    {
        std::lock_guard<Mutex> lock(m_mutex);
        if (m_listener != nullptr)
            m_listener->stop();
    }
    // Not under the mutex: the thread needs it to finish.
    joinServiceThread();
    std::unique_ptr<TCPDebugListener> left;
    {
        std::lock_guard<Mutex> lock(m_mutex);
        left = std::move(m_listener);
    }
}

void DebuggerManager::joinServiceThread()
{
    if (m_serviceThread == nullptr)
        return;
    m_serviceThread->join();
    m_serviceThread.reset();
}

void DebuggerManager::serviceThreadMain(void* self, const std::atomic<bool>& stopFlag)
{
    static_cast<DebuggerManager*>(self)->serviceLoop(stopFlag);
}

void DebuggerManager::serviceLoop(const std::atomic<bool>& stopFlag)
{
    for (;;) {
        TCPDebugListener* listener = nullptr;
        {
            std::lock_guard<Mutex> lock(m_mutex);
            listener = m_listener.get();
        }
        // Only this thread deletes the listener, so it stays valid outside the lock.
        if (listener == nullptr || !listener->isConnected() || stopFlag.load(std::memory_order_relaxed))
            break;
        listener->update();
        Thread::sleepMicroseconds(TCPDebugProtocol::UpdateIntervalMicroseconds);
    }
    std::unique_ptr<TCPDebugListener> ended;
    {
        std::lock_guard<Mutex> lock(m_mutex);
        ended = std::move(m_listener);
    }
    // Deleted outside the lock: taking the file loader out waits for the file manager.
    ended.reset();
    LogManager::getInstance().printInfo("Remote Debugger: connection closed\n");
}
