#include "base/scripting/debugger/TCPDebugNetworkServiceThread.h"

#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"
#include "base/os/INetSocket.h"
#include "base/scripting/debugger/TCPDebugPacketFramer.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace TCPDebugUtil
{
namespace
{
// Longest wait on the socket before the stop flag is read again (a shutdown wakes it).
constexpr uint32_t IdleWaitMs = 20;
constexpr uint32_t StallSleepMicroseconds = 100;
// How long the send thread puts off a look at the queue that a caller holds.
constexpr uint32_t BusyLookMicroseconds = 100;
// Longest wait at a stop for the packet the send thread is writing (a peer that stopped
// reading must not hold the stop).
constexpr uint32_t StopSendMilliseconds = 250;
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
    m_framer.setTargetFinder(&m_replyTargets);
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
    {
        // What still waits (deferred packets above all) leaves as far as the socket takes it.
        // A packet the send thread has taken from the queue is let finish first, for a short
        // while: the shutdown below would cut it off, and what waits behind it.
        std::unique_lock<std::mutex> lock(m_sendMutex);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(StopSendMilliseconds);
        while (m_sending && !hasSendEnded() && std::chrono::steady_clock::now() < giveUp) {
            lock.unlock();
            Thread::sleepMicroseconds(StallSleepMicroseconds);
            lock.lock();
        }
        if (!m_sending && !hasSendEnded() && !m_sendQueue.empty())
            sendQueuedWithoutWaiting();
    }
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

void NetworkServiceThread::sendPacket(std::unique_ptr<BitStream> packet, bool deferrable)
{
    // Logged outside the lock: a log sink may queue a packet of its own.
    logStall(queuePacket(std::move(packet), deferrable));
}

void NetworkServiceThread::logStall(uint32_t stalledMicroseconds)
{
    if (stalledMicroseconds != 0)
        LogManager::getInstance().printInfo("sendPacket stalled for %f ms\n", stalledMicroseconds / 1000.0);
}

size_t NetworkServiceThread::queuedSendCount() const
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_sendQueue.size();
}

uint32_t NetworkServiceThread::queuePacket(std::unique_ptr<BitStream> packet, bool deferrable)
{
    uint32_t stalledMicroseconds = 0;
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(m_sendMutex);
        while (m_sendQueue.size() > MaxQueuedSends && !hasSendEnded()) {
            lock.unlock();
            Thread::sleepMicroseconds(StallSleepMicroseconds);
            stalledMicroseconds += StallSleepMicroseconds;
            lock.lock();
        }
        const uint32_t length = packet->getNumberOfBytesUsed();
        packet->resetWritePosition();
        packet->writeUInt32(length);
        // Also after the send thread has ended: the packet then waits for the destructor.
        QueuedPacket& queued = m_sendQueue.emplace_back();
        queued.packet = std::move(packet);
        queued.length = length;
        if (deferrable) {
            queued.due = std::chrono::steady_clock::now() + std::chrono::microseconds(DeferMicroseconds);
            ++m_deferrals;
        }
        if (hasSendEnded()) {
            wake = true;
        } else if (deferrable) {
            // A writing send thread takes it with the rest, one that keeps the time of the
            // deferred packets sends it when it is due; otherwise it is woken to do that.
            if (!m_sending && !m_flushScheduled) {
                m_flushScheduled = true;
                wake = true;
            }
        } else if (m_sending) {
            wake = true;
        } else {
            // Nothing is being written: the queue goes out at once with this packet, as far
            // as the socket takes it without waiting; the rest is the send thread's.
            wake = !sendQueuedWithoutWaiting();
        }
    }
    if (wake)
        m_sendSemaphore.signal();
    return stalledMicroseconds;
}

bool NetworkServiceThread::sendQueuedWithoutWaiting()
{
    // A send of this much keeps a loopback or LAN socket busy without holding the lock long.
    constexpr uint64_t MaxBytesAtOnce = 4u << 20;
    INetSocket::Piece pieces[INetSocket::MaxPieces];
    uint32_t count = 0;
    uint64_t total = 0;
    for (const QueuedPacket& queued : m_sendQueue) {
        if (count == INetSocket::MaxPieces || (count > 0 && total + queued.length > MaxBytesAtOnce))
            break;
        const uint32_t skip = count == 0 ? m_frontSent : 0;
        pieces[count++] = {queued.packet->getData() + skip, queued.length - skip};
        total += queued.length - skip;
    }
    if (count == 0)
        return true;
    uint32_t sent = 0;
    if (!m_socket->trySend(pieces, count, sent))
        return false;
    // Whole packets leave the queue; a partly written one stays in front.
    for (uint32_t i = 0; i < count && sent > 0; ++i) {
        if (sent < pieces[i].length) {
            m_frontSent += sent;
            break;
        }
        sent -= pieces[i].length;
        m_frontSent = 0;
        m_sendQueue.pop_front();
    }
    return m_sendQueue.empty();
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

void NetworkServiceThread::setReplyTarget(uint32_t requestId, uint8_t* destination, uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_readMutex);
    m_replyTargets.targets.push_back({requestId, destination, count, false});
    ++m_replyTargets.undelivered;
}

bool NetworkServiceThread::releaseReplyTarget(uint32_t requestId)
{
    std::lock_guard<std::mutex> lock(m_readMutex);
    std::vector<ReplyTarget>& targets = m_replyTargets.targets;
    for (size_t i = 0; i < targets.size(); ++i) {
        const ReplyTarget target = targets[i];
        if (target.requestId != requestId)
            continue;
        if (m_framer.getCurrentTarget() == target.destination)
            m_framer.dropTarget();
        if (!target.delivered)
            --m_replyTargets.undelivered;
        targets.erase(targets.begin() + static_cast<long>(i));
        return target.delivered;
    }
    return false;
}

void NetworkServiceThread::releaseAllReplyTargets()
{
    std::lock_guard<std::mutex> lock(m_readMutex);
    m_framer.dropTarget();
    m_replyTargets.targets.clear();
    m_replyTargets.undelivered = 0;
}

uint8_t* NetworkServiceThread::ReplyTargets::findTarget(const uint8_t* header, uint32_t length)
{
    using namespace TCPDebugProtocol;
    if (targets.empty() || header[4] != FileReadReplyPacket)
        return nullptr;
    // Read reply: length, type, request id, status, byte count, a 64-bit value, the bytes.
    const uint32_t id = FileReadUtil::getUInt32LE(header + 5);
    const int32_t status = static_cast<int32_t>(FileReadUtil::getUInt32LE(header + 9));
    const uint32_t count = FileReadUtil::getUInt32LE(header + 13);
    static_assert(TCPDebugPacketFramer::TargetHeaderSize == 25, "the bytes of a read reply start at byte 25");
    for (const ReplyTarget& target : targets)
        if (target.requestId == id)
            return !target.delivered && status >= 0 && count == target.count &&
                           length == TCPDebugPacketFramer::TargetHeaderSize + count
                       ? target.destination
                       : nullptr;
    return nullptr;
}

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
    // A near peer has mostly answered by the time its caller comes to read: receiving first
    // saves the wait on the socket then, and costs one empty receive when the reply is
    // still on its way. Only this thread reads now, so nothing is missed in between.
    ReceiveTrouble trouble;
    ReceiveStep step = ReceiveStep::Nothing;
    for (int attempt = 0; attempt < 2 && step == ReceiveStep::Nothing; ++attempt) {
        if (attempt > 0 && !m_socket->waitReadable(timeoutMs))
            break;
        std::lock_guard<std::mutex> lock(m_readMutex);
        step = receiveAndRoute(trouble);
        // The rest of a packet that is arriving is mostly there already: read on without
        // waiting, up to the packet's end, where the caller looks for its reply.
        constexpr uint32_t MaxReadsOn = 64;
        for (uint32_t i = 0; i < MaxReadsOn && step == ReceiveStep::Received && m_framer.getHeldBytes() > 0; ++i)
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
        if (m_framer.wasLastPacketTargeted()) {
            const uint32_t id = FileReadUtil::getUInt32LE(packet->getData() + 5);
            for (ReplyTarget& target : m_replyTargets.targets)
                if (target.requestId == id && !target.delivered) {
                    target.delivered = true;
                    --m_replyTargets.undelivered;
                }
        }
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

bool NetworkServiceThread::sendAllQueued()
{
    for (;;) {
        std::unique_ptr<BitStream> packet;
        uint32_t sent = 0;
        uint32_t length = 0;
        {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            if (m_sendQueue.empty()) {
                m_sending = false;
                return true;
            }
            packet = std::move(m_sendQueue.front().packet);
            length = m_sendQueue.front().length;
            m_sendQueue.pop_front();
            sent = m_frontSent;
            m_frontSent = 0;
            m_sending = true;
        }
        if (!m_socket->send(packet->getData() + sent, length - sent)) {
            std::lock_guard<std::mutex> lock(m_sendMutex);
            m_sending = false;
            return false;
        }
    }
}

void NetworkServiceThread::sendLoop(const std::atomic<bool>& stopFlag)
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        m_sendSemaphore.wait();
        if (stopFlag.load(std::memory_order_relaxed))
            return;
        // Deferred packets wait for a caller's packet to take them along, each until its own
        // time has come. Callers that keep deferring (a log line here, a close there) mostly
        // send them along themselves: this thread keeps the time while deferrals keep coming,
        // so that only the first of a run needs to wake it, and it lets go after a whole wait
        // without one.
        uint64_t deferralsSeen = 0;
        bool firstLook = true;
        for (;;) {
            Clock::time_point due = Clock::time_point::max();
            {
                // A caller that holds the lock is mostly writing, and takes the deferred
                // packets along: a look that would wait for it is put off by a wait instead.
                std::unique_lock<std::mutex> lock(m_sendMutex, std::try_to_lock);
                if (!lock.owns_lock()) {
                    Thread::sleepMicroseconds(BusyLookMicroseconds);
                    if (stopFlag.load(std::memory_order_relaxed))
                        return;
                    continue;
                }
                if (!m_flushScheduled && m_sendQueue.empty())
                    break;
                if (m_sendQueue.empty() && !firstLook && m_deferrals == deferralsSeen) {
                    m_flushScheduled = false;
                    break;
                }
                deferralsSeen = m_deferrals;
                firstLook = false;
                // Packets behind a deferred one are younger; one that is not deferred, or
                // the rest of a packet a caller could not write whole, is due at once.
                if (m_frontSent > 0)
                    due = Clock::time_point::min();
                for (const QueuedPacket& queued : m_sendQueue)
                    due = std::min(due, queued.due);
                if (m_sendQueue.empty())
                    due = Clock::now() + std::chrono::microseconds(DeferMicroseconds);
            }
            const Clock::time_point now = Clock::now();
            if (due > now) {
                const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(due - now).count();
                Thread::sleepMicroseconds(static_cast<uint32_t>(std::min<int64_t>(wait + 1, DeferMicroseconds)));
                if (stopFlag.load(std::memory_order_relaxed))
                    return;
                continue;
            }
            if (!sendAllQueued()) {
                m_sendEnded.store(true, std::memory_order_release);
                return;
            }
        }
    }
}
} // namespace TCPDebugUtil
