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
    {
        // A caller reading for itself wakes from the shutdown and gives the reading back.
        std::unique_lock<std::mutex> lock(m_readMutex);
        m_closing = true;
        m_readerChanged.wait(lock, [this] { return !m_callerReads; });
    }
    m_readerChanged.notify_all();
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
        // Nothing before it waits to be sent: the packet goes out at once, as far as the
        // socket takes it without waiting.
        if (m_sendQueue.empty() && !m_sending && !hasSendEnded()) {
            const uint32_t length = packet->getNumberOfBytesUsed();
            packet->resetWritePosition();
            packet->writeUInt32(length);
            uint32_t sent = 0;
            if (m_socket->trySend(packet->getData(), length, sent) && sent == length)
                return stalledMicroseconds;
            // The rest (or, after a failed send, the whole packet) is the send thread's.
            m_frontSent = sent;
            m_frontLength = length;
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

bool NetworkServiceThread::beginCallerReceive()
{
    std::lock_guard<std::mutex> lock(m_readMutex);
    if (m_callerReads || m_closing || m_streamEnded || hasReceiveEnded())
        return false;
    m_callerReads = true;
    return true;
}

bool NetworkServiceThread::receiveOnCaller(uint32_t timeoutMs)
{
    // The framer holds no whole packet between receives, and only this thread reads now:
    // waiting first saves the receive that a reply not yet sent would find empty.
    if (!m_socket->waitReadable(timeoutMs))
        return true;
    ReceiveTrouble trouble;
    ReceiveStep step;
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        step = receiveAndRoute(trouble);
    }
    logTrouble(trouble);
    return step != ReceiveStep::Ended;
}

void NetworkServiceThread::endCallerReceive()
{
    std::shared_ptr<ReceiveSignal> signal;
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        m_callerReads = false;
        signal = m_receiveSignal;
        // A teardown waits for this; once the lock is let go the object may be gone. The
        // receive thread itself is not woken: it looks again within its idle wait, and
        // waking it after every reply would only compete with the next caller.
        if (m_closing)
            m_readerChanged.notify_all();
    }
    // Another waiter may take the reading over.
    signal->notify();
}

void NetworkServiceThread::receiveLoop(const std::atomic<bool>& stopFlag)
{
    for (;;) {
        ReceiveTrouble trouble;
        ReceiveStep step;
        {
            std::unique_lock<std::mutex> lock(m_readMutex);
            if (m_callerReads) {
                m_readerChanged.wait_for(lock, std::chrono::milliseconds(IdleWaitMs));
                if (m_callerReads) {
                    if (stopFlag.load(std::memory_order_relaxed))
                        break;
                    continue;
                }
            }
            step = receiveAndRoute(trouble);
        }
        logTrouble(trouble);
        if (step == ReceiveStep::Ended)
            break; // the peer closed the connection, it failed, or a frame was broken
        if (step == ReceiveStep::Nothing)
            m_socket->waitReadable(IdleWaitMs);
        if (stopFlag.load(std::memory_order_relaxed))
            break;
    }
    m_receiveEnded.store(true, std::memory_order_release);
    m_receiveSignal->notify();
}

NetworkServiceThread::ReceiveStep NetworkServiceThread::receiveAndRoute(ReceiveTrouble& trouble)
{
    uint32_t space = 0;
    uint8_t* destination = m_framer.getReceiveSpace(space);
    uint32_t received = 0;
    if (!m_socket->receive(destination, space, received)) {
        m_streamEnded = true;
        return ReceiveStep::Ended;
    }
    if (received == 0)
        return ReceiveStep::Nothing;
    m_framer.commit(received);
    std::unique_ptr<BitStream> packet;
    TCPDebugPacketFramer::Result result;
    while ((result = m_framer.takePacket(packet)) == TCPDebugPacketFramer::Result::Packet) {
        const uint8_t type = packet->getData()[4];
        if (!route(std::move(packet)))
            trouble.droppedTypes.push_back(type);
    }
    if (result == TCPDebugPacketFramer::Result::BadLength) {
        // Nothing after a broken frame can be trusted: end the connection.
        trouble.brokenFrame = true;
        trouble.badLength = m_framer.getBadLength();
        m_socket->shutdownBoth();
        m_streamEnded = true;
        return ReceiveStep::Ended;
    }
    return ReceiveStep::Received;
}

void NetworkServiceThread::logTrouble(const ReceiveTrouble& trouble)
{
    LogManager& log = LogManager::getInstance();
    for (const uint8_t type : trouble.droppedTypes)
        log.printWarning("Warning: Remote debugger packet of unknown type %u dropped\n", type);
    if (trouble.brokenFrame)
        log.printError("Error: Remote debugger sent a packet length of %u bytes, closing the connection\n",
                       trouble.badLength);
}

bool NetworkServiceThread::route(std::unique_ptr<BitStream> packet)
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
        return false;
    }
    return true;
}

void NetworkServiceThread::sendLoop(const std::atomic<bool>& stopFlag)
{
    for (;;) {
        m_sendSemaphore.wait();
        if (stopFlag.load(std::memory_order_relaxed))
            return;
        std::unique_ptr<BitStream> packet;
        uint32_t sent = 0;
        uint32_t length = 0;
        {
            std::lock_guard<Mutex> lock(m_sendMutex);
            if (m_sendQueue.empty())
                continue;
            packet = std::move(m_sendQueue.front());
            m_sendQueue.pop_front();
            sent = m_frontSent;
            length = m_frontLength;
            m_frontSent = 0;
            m_frontLength = 0;
            m_sending = true;
        }
        // A packet that a caller began has its length filled in already.
        if (length == 0) {
            length = packet->getNumberOfBytesUsed();
            packet->resetWritePosition();
            packet->writeUInt32(length);
        }
        const bool ok = m_socket->send(packet->getData() + sent, length - sent);
        {
            std::lock_guard<Mutex> lock(m_sendMutex);
            m_sending = false;
        }
        if (!ok)
            break;
    }
    m_sendEnded.store(true, std::memory_order_release);
}
} // namespace TCPDebugUtil
