#include "base/scripting/debugger/TCPDebugNetworkServiceThread.h"

#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"
#include "base/os/INetSocket.h"
#include "base/scripting/debugger/TCPDebugPacketFramer.h"

#include <chrono>
#include <mutex>

namespace TCPDebugUtil
{
namespace
{
// Longest wait on the socket before the stop flag is read again (a shutdown wakes it).
constexpr uint32_t IdleWaitMs = 20;
constexpr uint32_t StallSleepMicroseconds = 100;
} // namespace

uint64_t ReceiveSignal::current()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

void ReceiveSignal::notify()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    m_changed.notify_all();
}

void ReceiveSignal::waitForChange(uint64_t seen, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_count != seen; });
}

NetworkServiceThread::NetworkServiceThread(std::unique_ptr<INetSocket> socket, const RouteTable& routes)
    : m_socket(std::move(socket)), m_routes(routes)
{
    if (!m_receiveThread.start(&NetworkServiceThread::receiveThreadMain, this, -1, "LuaDebuggerNetworkRecv",
                               ThreadPriorityLevel, ThreadStackSize)) {
        m_receiveEnded.store(true, std::memory_order_release);
        m_receiveSignal->notify();
    }
    if (!m_sendThread.start(&NetworkServiceThread::sendThreadMain, this, -1, "LuaDebuggerNetworkSend",
                            ThreadPriorityLevel, ThreadStackSize))
        m_sendEnded.store(true, std::memory_order_release);
}

NetworkServiceThread::~NetworkServiceThread()
{
    stopThreads();
}

void NetworkServiceThread::stopThreads()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // Both directions: a send blocked on a peer that stopped reading must return too.
    m_socket->shutdownBoth();
    m_receiveThread.requestStop();
    m_receiveThread.join();
    m_sendThread.requestStop();
    m_sendSemaphore.signal();
    m_sendThread.join();
}

void NetworkServiceThread::sendPacket(std::unique_ptr<BitStream> packet)
{
    // Logged outside the lock: a log sink may queue a packet of its own.
    logStall(queuePacket(std::move(packet)));
}

void NetworkServiceThread::logStall(uint32_t stalledMicroseconds)
{
    if (stalledMicroseconds != 0)
        LogManager::getInstance().printInfo("sendPacket stalled for %f ms\n", stalledMicroseconds / 1000.0);
}

uint32_t NetworkServiceThread::queuePacket(std::unique_ptr<BitStream> packet)
{
    uint32_t stalledMicroseconds = 0;
    {
        std::unique_lock<Mutex> lock(m_sendMutex);
        while (m_sendQueue.size() > MaxQueuedSends && !hasSendEnded()) {
            lock.unlock();
            Thread::sleepMicroseconds(StallSleepMicroseconds);
            stalledMicroseconds += StallSleepMicroseconds;
            lock.lock();
        }
        // Also after the send thread has ended: the packet then waits for the destructor.
        m_sendQueue.push_back(std::move(packet));
    }
    m_sendSemaphore.signal();
    return stalledMicroseconds;
}

std::unique_ptr<BitStream> NetworkServiceThread::receivePacket(uint32_t queue)
{
    if (queue >= TCPDebugProtocol::ReceiveQueueCount)
        return nullptr;
    std::lock_guard<Mutex> lock(m_queueMutex);
    std::deque<std::unique_ptr<BitStream>>& packets = m_receiveQueues[queue];
    if (packets.empty())
        return nullptr;
    std::unique_ptr<BitStream> packet = std::move(packets.front());
    packets.pop_front();
    return packet;
}

void NetworkServiceThread::handleImmediatePacket(std::unique_ptr<BitStream>) {}

void NetworkServiceThread::receiveThreadMain(void* self, const std::atomic<bool>& stopFlag)
{
    static_cast<NetworkServiceThread*>(self)->receiveLoop(stopFlag);
}

void NetworkServiceThread::sendThreadMain(void* self, const std::atomic<bool>& stopFlag)
{
    static_cast<NetworkServiceThread*>(self)->sendLoop(stopFlag);
}

void NetworkServiceThread::receiveLoop(const std::atomic<bool>& stopFlag)
{
    TCPDebugPacketFramer framer;
    for (;;) {
        uint32_t space = 0;
        uint8_t* destination = framer.getReceiveSpace(space);
        uint32_t received = 0;
        if (!m_socket->receive(destination, space, received))
            break; // the peer closed the connection, or it failed
        if (received == 0) {
            m_socket->waitReadable(IdleWaitMs);
        } else {
            framer.commit(received);
            std::unique_ptr<BitStream> packet;
            TCPDebugPacketFramer::Result result;
            while ((result = framer.takePacket(packet)) == TCPDebugPacketFramer::Result::Packet)
                route(std::move(packet));
            if (result == TCPDebugPacketFramer::Result::BadLength) {
                // Nothing after a broken frame can be trusted: end the connection.
                LogManager::getInstance().printError(
                    "Error: Remote debugger sent a packet length of %u bytes, closing the connection\n",
                    framer.getBadLength());
                m_socket->shutdownBoth();
                break;
            }
        }
        if (stopFlag.load(std::memory_order_relaxed))
            break;
    }
    m_receiveEnded.store(true, std::memory_order_release);
    m_receiveSignal->notify();
}

void NetworkServiceThread::route(std::unique_ptr<BitStream> packet)
{
    const uint8_t type = packet->getData()[4];
    const uint8_t target = type < m_routes.size() ? m_routes[type] : TCPDebugProtocol::NoRoute;
    if (target == TCPDebugProtocol::ImmediateRoute) {
        handleImmediatePacket(std::move(packet));
    } else if (target < TCPDebugProtocol::ReceiveQueueCount) {
        {
            std::lock_guard<Mutex> lock(m_queueMutex);
            m_receiveQueues[target].push_back(std::move(packet));
        }
        m_receiveSignal->notify();
    } else {
        LogManager::getInstance().printWarning("Warning: Remote debugger packet of unknown type %u dropped\n", type);
    }
}

void NetworkServiceThread::sendLoop(const std::atomic<bool>& stopFlag)
{
    for (;;) {
        m_sendSemaphore.wait();
        if (stopFlag.load(std::memory_order_relaxed))
            return;
        std::unique_ptr<BitStream> packet;
        {
            std::lock_guard<Mutex> lock(m_sendMutex);
            if (m_sendQueue.empty())
                continue;
            packet = std::move(m_sendQueue.front());
            m_sendQueue.pop_front();
        }
        const uint32_t length = packet->getNumberOfBytesUsed();
        packet->resetWritePosition();
        packet->writeUInt32(length);
        if (!m_socket->send(packet->getData(), length))
            break;
    }
    m_sendEnded.store(true, std::memory_order_release);
}
} // namespace TCPDebugUtil
