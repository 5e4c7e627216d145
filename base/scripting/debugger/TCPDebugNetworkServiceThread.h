#pragma once

#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugPacketFramer.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/thread/Mutex.h"
#include "base/thread/Semaphore.h"
#include "base/thread/Thread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class INetSocket;

namespace TCPDebugUtil
{
// Counts the packets filed into the receive queues (and the end of receiving), so that a
// waiter sleeps until something arrives instead of polling. Shared: a waiter may hold it
// past the connection's end.
class ReceiveSignal
{
public:
    uint64_t current();
    void notify();
    // Waits until the count is no longer seen or timeoutMs have passed.
    void waitForChange(uint64_t seen, uint32_t timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
};

// The two threads of one debugger connection: "LuaDebuggerNetworkRecv" cuts the received
// bytes into packets and files them into receive queues by type; "LuaDebuggerNetworkSend"
// writes the queued packets, each with its length filled in. Owns the socket.
// A round trip through both threads costs four thread hand-offs, so the callers do the
// work themselves where they can: a packet queued while the send thread is not writing goes
// straight into the socket with everything queued before it, in one send (what the socket
// cannot take at once is left to the send thread), and a thread waiting for a reply may
// take over the reading, the receive thread standing aside meanwhile (beginCallerReceive).
// Packets that need no answer may wait a moment to leave with the next one, and the bytes
// of an awaited file piece may be received straight into the reader's memory.
class NetworkServiceThread
{
public:
    // For packet types 0 to 38: the receive queue (0 to 3) or ImmediateRoute.
    using RouteTable = std::array<uint8_t, TCPDebugProtocol::RouteCount>;

    static constexpr uint32_t MaxQueuedSends = 1024;
    static constexpr int32_t ThreadPriorityLevel = 1;
    static constexpr uint32_t ThreadStackSize = 32768;

    // Starts both threads on the connected, non-blocking socket. The routes are fixed
    // before the threads start.
    NetworkServiceThread(std::unique_ptr<INetSocket> socket, const RouteTable& routes);
    // Shuts the socket in both directions, joins both threads, drops what is still queued.
    virtual ~NetworkServiceThread();
    NetworkServiceThread(const NetworkServiceThread&) = delete;
    NetworkServiceThread& operator=(const NetworkServiceThread&) = delete;

    // How long a packet that needs no answer may wait for the next packet, so that both leave
    // in one send and wake the peer once.
    static constexpr uint32_t DeferMicroseconds = 1000;

    // Queues a finished packet (length still 0). Waits while more than MaxQueuedSends are
    // queued and the send thread runs, and logs how long it waited. A deferrable packet (one
    // nobody waits on, such as a close or a log line) leaves with the next packet that is not,
    // or after at most about DeferMicroseconds; order is kept either way.
    void sendPacket(std::unique_ptr<BitStream> packet, bool deferrable = false);
    // sendPacket without the log line: the microseconds it waited, for callers that hold
    // a lock a log sink may need and log once they have let go (logStall).
    uint32_t queuePacket(std::unique_ptr<BitStream> packet, bool deferrable = false);
    static void logStall(uint32_t stalledMicroseconds);
    // The oldest packet of the queue, read from its start; null when there is none.
    std::unique_ptr<BitStream> receivePacket(uint32_t queue);

    // The calling thread takes over the reading of the socket until endCallerReceive; the
    // receive thread waits meanwhile. False when another thread reads for itself already or
    // the connection is being taken down. The object is not destroyed while a caller reads.
    bool beginCallerReceive();
    // Reads and files what has arrived; when nothing has, waits up to timeoutMs for bytes
    // and reads those. False when the stream has ended: the caller then gives the reading back.
    bool receiveOnCaller(uint32_t timeoutMs);
    void endCallerReceive();

    // The bytes of the read reply (12) to the request, when it asks for exactly count bytes
    // with a status of 0 or more, are received straight into destination; its packet then
    // holds only the fields before them.
    void setReplyTarget(uint32_t requestId, uint8_t* destination, uint32_t count);
    // Ends that: true when the reply's bytes were written into the destination. Once it has
    // returned nothing writes there any more.
    bool releaseReplyTarget(uint32_t requestId);
    void releaseAllReplyTargets();

    bool hasReceiveEnded() const { return m_receiveEnded.load(std::memory_order_acquire); }
    // Notified after each packet filed into a receive queue and when receiving ends.
    const std::shared_ptr<ReceiveSignal>& getReceiveSignal() const { return m_receiveSignal; }
    bool hasSendEnded() const { return m_sendEnded.load(std::memory_order_acquire); }
    // Packets queued that no write has taken yet (one a caller wrote in part counts).
    size_t queuedSendCount() const;

protected:
    // Called on the receive thread for types routed to ImmediateRoute; drops the packet.
    virtual void handleImmediatePacket(std::unique_ptr<BitStream> packet);
    // Ends both threads; a class that overrides handleImmediatePacket calls it in its own
    // destructor, so that the receive thread never calls into a half-destroyed object.
    void stopThreads();

private:
    static void receiveThreadMain(void* self, const std::atomic<bool>& stopFlag);
    static void sendThreadMain(void* self, const std::atomic<bool>& stopFlag);
    void receiveLoop(const std::atomic<bool>& stopFlag);
    void sendLoop(const std::atomic<bool>& stopFlag);
    enum class ReceiveStep
    {
        Nothing,
        Received,
        Ended,
    };
    // What a receive found that is logged once the read lock is let go: a log sink may
    // take locks that are held while a thread waits to read.
    struct ReceiveTrouble
    {
        uint32_t badLength = 0;
        bool brokenFrame = false;
        std::vector<uint8_t> droppedTypes;
    };
    // One receive into the framer and the filing of its whole packets; under m_readMutex.
    ReceiveStep receiveAndRoute(ReceiveTrouble& trouble);
    static void logTrouble(const ReceiveTrouble& trouble);
    // False for a type that no queue takes.
    bool route(std::unique_ptr<BitStream> packet);

    struct ReplyTarget
    {
        uint32_t requestId;
        uint8_t* destination;
        uint32_t count;
        bool delivered;
    };
    // A member of its own, whole before the threads start (unlike this object while a derived
    // class is still being built).
    class ReplyTargets final : public TCPDebugPacketFramer::TargetFinder
    {
    public:
        uint8_t* findTarget(const uint8_t* header, uint32_t length) override;
        bool expectsTargets() override { return undelivered > 0; }

        std::vector<ReplyTarget> targets;
        uint32_t undelivered = 0;
    };

    std::unique_ptr<INetSocket> m_socket;
    Thread m_receiveThread;
    std::atomic<bool> m_receiveEnded{false};
    // Guards the framer and the reading of the socket, taken before m_queueMutex.
    std::mutex m_readMutex;
    std::condition_variable m_readerChanged;
    TCPDebugPacketFramer m_framer;
    // Under m_readMutex, like the framer.
    ReplyTargets m_replyTargets;
    bool m_callerReads = false;
    bool m_closing = false;
    // A receive found the end of the stream: callers leave the rest to the receive thread.
    bool m_streamEnded = false;
    Mutex m_queueMutex;
    const RouteTable m_routes;
    std::deque<std::unique_ptr<BitStream>> m_receiveQueues[TCPDebugProtocol::ReceiveQueueCount];
    std::shared_ptr<ReceiveSignal> m_receiveSignal = std::make_shared<ReceiveSignal>();
    // A packet waiting to be sent, its length field filled in; a deferred one is due to
    // leave on its own at due, any other at once.
    struct QueuedPacket
    {
        std::unique_ptr<BitStream> packet;
        uint32_t length = 0;
        std::chrono::steady_clock::time_point due = std::chrono::steady_clock::time_point::min();
    };
    // Writes as much of the queue as the socket takes at once, in one send; under
    // m_sendMutex and only while the send thread does not write. False when something is
    // left (or the send failed).
    bool sendQueuedWithoutWaiting();
    // The send thread writes the whole queue, waiting for the socket; false when a send failed.
    bool sendAllQueued();

    Thread m_sendThread;
    std::atomic<bool> m_sendEnded{false};
    // Plain, so that the send thread can try it rather than wait for a writing caller;
    // never taken twice by one thread.
    mutable std::mutex m_sendMutex;
    Semaphore m_sendSemaphore{0};
    std::deque<QueuedPacket> m_sendQueue;
    // The send thread writes outside the lock: a caller must not write meanwhile.
    bool m_sending = false;
    // The send thread keeps the time of deferred packets: deferring needs no wake-up.
    bool m_flushScheduled = false;
    // Deferred packets queued so far: the send thread stops keeping the time after a wait
    // in which none came.
    uint64_t m_deferrals = 0;
    // Bytes of the first queued packet that are already written.
    uint32_t m_frontSent = 0;
    bool m_stopped = false;
};
} // namespace TCPDebugUtil
