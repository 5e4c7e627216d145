#include "base/scripting/debugger/TCPDebugListener.h"

#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"
#include "base/os/INetSocket.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/scripting/debugger/TCPDebugUtil.h"
#include "base/thread/Thread.h"

#include <mutex>

namespace
{
constexpr uint32_t ConnectPollMicroseconds = 100;

const char* toText(bool flag)
{
    return flag ? "true" : "false";
}
} // namespace

TCPDebugListener::OurNetworkServiceThread::OurNetworkServiceThread(std::unique_ptr<INetSocket> socket)
    : NetworkServiceThread(std::move(socket), makeRoutes())
{
}

TCPDebugListener::OurNetworkServiceThread::RouteTable TCPDebugListener::OurNetworkServiceThread::makeRoutes()
{
    using namespace TCPDebugProtocol;
    RouteTable routes;
    routes.fill(DebugQueue);
    for (uint8_t type : {FileOpenReplyPacket, FileReadReplyPacket, FileListReplyPacket, FileExistsReplyPacket})
        routes[type] = FileServiceQueue;
    return routes;
}

TCPDebugListener::TCPDebugListener() = default;

TCPDebugListener::~TCPDebugListener()
{
    disconnect();
}

bool TCPDebugListener::connect(uint32_t address, uint16_t port)
{
    if (isConnected())
        return false;

    auto socket = std::make_unique<INetSocket>();
    if (!socket->create(false) || !socket->connect(address, port) || !socket->setNonBlocking(true))
        return false;

    uint8_t opening[8];
    FileReadUtil::putUInt32LE(opening, TCPDebugProtocol::OpeningMagic);
    FileReadUtil::putUInt32LE(opening + 4, TCPDebugProtocol::ProtocolVersion);
    if (!socket->send(opening, sizeof(opening)))
        return false;

    {
        std::lock_guard<Mutex> lock(m_connectionMutex);
        m_networkThread = std::make_unique<OurNetworkServiceThread>(std::move(socket));
    }

    std::unique_ptr<BitStream> state = TCPDebugUtil::createPacket(TCPDebugProtocol::StatePacket);
    state->writeUInt8(TCPDebugProtocol::StateConnected);
    sendPacket(std::move(state));

    Stopwatch waited;
    waited.start();
    std::unique_ptr<BitStream> reply;
    while (!reply) {
        {
            std::lock_guard<Mutex> lock(m_connectionMutex);
            if (m_networkThread == nullptr || isConnectionLost() ||
                waited.getRunningMs() > TCPDebugProtocol::ConnectTimeoutMs) {
                disconnect(true);
                return false;
            }
            reply = m_networkThread->receivePacket(TCPDebugProtocol::DebugQueue);
        }
        if (!reply)
            Thread::sleepMicroseconds(ConnectPollMicroseconds);
    }

    uint32_t length = 0;
    uint8_t type = 0;
    reply->readUInt32(length);
    reply->readUInt8(type);
    if (type != TCPDebugProtocol::ConnectionOptionsPacket) {
        disconnect();
        return false;
    }
    readConnectionOptions(*reply);
    applyConnectionOptions();
    m_keepAliveStopwatch.reset();
    m_keepAliveStopwatch.start();
    return true;
}

void TCPDebugListener::disconnect(bool callerHoldsMutex)
{
    std::unique_ptr<OurNetworkServiceThread> detached;
    {
        std::lock_guard<Mutex> lock(m_connectionMutex);
        detached = std::move(m_networkThread);
    }
    if (detached == nullptr)
        return;
    // Joining the threads may take a moment; nobody waits on the mutex meanwhile.
    if (callerHoldsMutex)
        m_connectionMutex.unlock();
    detached.reset();
    if (callerHoldsMutex)
        m_connectionMutex.lock();
}

bool TCPDebugListener::isConnected()
{
    std::lock_guard<Mutex> lock(m_connectionMutex);
    return m_networkThread != nullptr;
}

bool TCPDebugListener::isConnectionLost()
{
    std::lock_guard<Mutex> lock(m_connectionMutex);
    return m_networkThread != nullptr && m_networkThread->hasReceiveEnded() && m_networkThread->hasSendEnded();
}

void TCPDebugListener::sendPacket(std::unique_ptr<BitStream> packet)
{
    std::lock_guard<Mutex> lock(m_connectionMutex);
    if (m_networkThread != nullptr)
        m_networkThread->sendPacket(std::move(packet));
}

void TCPDebugListener::setBasePath(const char* path)
{
    std::lock_guard<Mutex> lock(m_pathMutex);
    m_basePath = path != nullptr ? path : "";
}

std::string TCPDebugListener::getBasePath()
{
    std::lock_guard<Mutex> lock(m_pathMutex);
    return m_basePath;
}

void TCPDebugListener::readConnectionOptions(BitStream& packet)
{
    // A short packet leaves the flags it lacks as they were.
    packet.readBool(m_debuggerHook);
    packet.readBool(m_memoryTrackerHook);
    packet.readBool(m_fileServerAttach);
}

void TCPDebugListener::applyConnectionOptions()
{
    LogManager& log = LogManager::getInstance();
    log.printInfo("Debugger connected:\n");
    log.printInfo("  Debugger hook: %s\n", toText(m_debuggerHook));
    log.printInfo("  Memory tracker hook: %s\n", toText(m_memoryTrackerHook));
    log.printInfo("  File server attach: %s\n", toText(m_fileServerAttach));
}
