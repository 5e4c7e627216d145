#include "base/scripting/debugger/TCPDebugFileServerClient.h"

#include "base/log/LogManager.h"
#include "base/os/Stopwatch.h"
#include "base/scripting/debugger/TCPDebugNetworkServiceThread.h"
#include "base/scripting/debugger/TCPDebugUtil.h"
#include "base/thread/Thread.h"

#include <cstring>
#include <mutex>

namespace TCPDebugUtil
{
namespace
{
// Longest sleep between looks at the replies when nothing wakes the waiter earlier.
constexpr uint32_t ReplyWaitSliceMs = 10;
// A list entry takes at least its empty name, its kind and the two 64-bit values.
constexpr uint32_t MinListEntryBits = 16 + 8 + 64 + 64;
} // namespace

bool readOpenReply(BitStream& packet, FileOpenReply& reply)
{
    int32_t status = 0;
    uint64_t size = 0;
    uint64_t modificationTime = 0;
    uint32_t prefetchedCount = 0;
    if (!packet.readInt32(status) || !packet.readUInt64(size) || !packet.readUInt64(modificationTime) ||
        !packet.readUInt32(prefetchedCount))
        return false;
    reply.status = status;
    reply.size = size;
    reply.modificationTime = modificationTime;
    reply.prefetched.clear();
    if (status < 0)
        return true;
    // The prefetch is the file's first bytes: never more than the file or the packet holds.
    if (prefetchedCount > size || uint64_t(prefetchedCount) * 8 > packet.getNumberOfUnreadBits())
        return false;
    reply.prefetched.resize(prefetchedCount);
    return packet.readAlignedBytes(reply.prefetched.data(), prefetchedCount);
}

bool readReadReply(BitStream& packet, uint32_t asked, uint8_t* destination, int32_t& status, bool bytesDelivered)
{
    uint32_t count = 0;
    uint64_t unused = 0;
    if (!packet.readInt32(status) || !packet.readUInt32(count) || !packet.readUInt64(unused))
        return false;
    if (status < 0)
        return true;
    // A shorter piece would put every later one at the wrong place.
    if (count != asked)
        return false;
    return bytesDelivered || packet.readAlignedBytes(destination, count);
}

bool readListReply(BitStream& packet, int32_t& status, std::vector<DirectoryEntry>& entries)
{
    uint32_t count = 0;
    if (!packet.readInt32(status) || !packet.readUInt32(count))
        return false;
    if (status < 0)
        return true;
    if (count > packet.getNumberOfUnreadBits() / MinListEntryBits)
        return false;
    std::vector<DirectoryEntry> listed;
    listed.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        DirectoryEntry entry;
        uint8_t kind = 0;
        uint64_t size = 0;
        uint64_t modificationTime = 0;
        if (!readString(packet, entry.name) || !packet.readUInt8(kind) || !packet.readUInt64(size) ||
            !packet.readUInt64(modificationTime))
            return false;
        entry.type = kind == TCPDebugProtocol::FileEntryDirectory ? DirectoryEntry::TypeDirectory
                                                                  : DirectoryEntry::TypeFile;
        entry.size = static_cast<int64_t>(size);
        entry.modificationTime = static_cast<int64_t>(modificationTime);
        listed.push_back(std::move(entry));
    }
    entries.insert(entries.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    return true;
}

bool readExistsReply(BitStream& packet, bool& exists)
{
    uint8_t flag = 0;
    if (!packet.readUInt8(flag))
        return false;
    exists = flag != 0;
    return true;
}

FileServerClient::FileServerClient(NetworkServiceThread* network, uint32_t queue, uint32_t replyTimeoutMs)
    : m_network(network),
      m_receiveSignal(network != nullptr ? network->getReceiveSignal() : nullptr),
      m_queue(queue),
      m_replyTimeoutMs(replyTimeoutMs)
{
}

FileServerClient::~FileServerClient() = default;

uint32_t FileServerClient::allocateHandle()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_nextHandle++;
}

template <typename WriteFields>
uint32_t FileServerClient::sendRequest(uint8_t type, bool deferrable, WriteFields writeFields)
{
    uint32_t id = 0;
    uint32_t stalled = 0;
    {
        std::lock_guard<Mutex> lock(m_mutex);
        if (m_network == nullptr)
            return 0;
        id = m_nextRequestId++;
        std::unique_ptr<BitStream> packet = createPacket(type);
        packet->writeUInt32(id);
        writeFields(*packet);
        m_waiting.insert(id);
        stalled = m_network->queuePacket(std::move(packet), deferrable);
    }
    // Logging needs the listener's connection mutex, which is taken before this one.
    NetworkServiceThread::logStall(stalled);
    return id;
}

uint32_t FileServerClient::requestOpen(uint32_t handle, const char* path)
{
    return sendRequest(TCPDebugProtocol::FileOpenRequestPacket, false, [&](BitStream& packet) {
        packet.writeUInt32(handle);
        writeString(packet, path != nullptr ? path : "");
    });
}

uint32_t FileServerClient::requestRead(uint32_t handle, uint64_t offset, uint32_t count, bool moreFollow)
{
    return sendRequest(TCPDebugProtocol::FileReadRequestPacket, moreFollow, [&](BitStream& packet) {
        packet.writeUInt32(handle);
        packet.writeUInt64(offset);
        packet.writeUInt32(count);
    });
}

uint32_t FileServerClient::requestList(const char* path)
{
    return sendRequest(TCPDebugProtocol::FileListRequestPacket, false,
                       [&](BitStream& packet) { writeString(packet, path != nullptr ? path : ""); });
}

uint32_t FileServerClient::requestExists(const char* path)
{
    return sendRequest(TCPDebugProtocol::FileExistsRequestPacket, false,
                       [&](BitStream& packet) { writeString(packet, path != nullptr ? path : ""); });
}

void FileServerClient::requestClose(uint32_t handle)
{
    uint32_t stalled = 0;
    {
        std::lock_guard<Mutex> lock(m_mutex);
        if (m_network == nullptr)
            return;
        std::unique_ptr<BitStream> packet = createPacket(TCPDebugProtocol::FileClosePacket);
        packet->writeUInt32(handle);
        // Nothing waits for a close: it leaves with the next request.
        stalled = m_network->queuePacket(std::move(packet), true);
    }
    NetworkServiceThread::logStall(stalled);
}

void FileServerClient::collectReplies()
{
    while (std::unique_ptr<BitStream> packet = m_network->receivePacket(m_queue)) {
        uint32_t length = 0;
        uint8_t type = 0;
        uint32_t id = 0;
        if (!packet->readUInt32(length) || !packet->readUInt8(type) || !packet->readUInt32(id))
            continue;
        // Only requests somebody waits for are kept, so a peer cannot fill the map.
        if (m_waiting.count(id) == 0)
            continue;
        m_replies[id] = {type, std::move(packet)};
    }
}

std::unique_ptr<BitStream> FileServerClient::waitForReply(uint32_t requestId, uint8_t replyType)
{
    Stopwatch waited;
    waited.start();
    // While this thread reads the socket for itself the network object stays alive, even
    // after a detach: it waits for the reading to be given back before it goes.
    NetworkServiceThread* reading = nullptr;
    const auto stopReading = [&reading] {
        if (reading != nullptr)
            reading->endCallerReceive();
        reading = nullptr;
    };
    for (;;) {
        uint64_t seen = 0;
        {
            std::unique_lock<Mutex> lock(m_mutex);
            if (m_network == nullptr || m_waiting.count(requestId) == 0) {
                lock.unlock();
                stopReading();
                return nullptr;
            }
            // Reading the reply on this thread saves the hand-off from the receive thread. It
            // is taken over before the queue is looked at: what the receive thread filed until
            // then is found below, and after it only this thread's own receives file anything.
            // Taken after the look, a reply filed in between would leave the socket quiet for
            // the whole slice.
            if (reading == nullptr && m_network->beginCallerReceive())
                reading = m_network;
            // Read before collecting: a packet filed after this wakes the wait below.
            if (m_receiveSignal != nullptr)
                seen = m_receiveSignal->current();
            collectReplies();
            auto found = m_replies.find(requestId);
            if (found != m_replies.end()) {
                std::unique_ptr<BitStream> packet = std::move(found->second.second);
                const uint8_t type = found->second.first;
                m_replies.erase(found);
                m_waiting.erase(requestId);
                lock.unlock();
                stopReading();
                return type == replyType ? std::move(packet) : nullptr;
            }
            // Everything that arrived has been filed: no reply can come any more.
            if (m_network->hasReceiveEnded() || waited.getRunningMs() > m_replyTimeoutMs) {
                m_waiting.erase(requestId);
                lock.unlock();
                stopReading();
                return nullptr;
            }
        }
        if (reading != nullptr) {
            if (!reading->receiveOnCaller(ReplyWaitSliceMs))
                stopReading();
        } else if (m_receiveSignal != nullptr) {
            m_receiveSignal->waitForChange(seen, ReplyWaitSliceMs);
        } else {
            Thread::sleepMicroseconds(ReplyWaitSliceMs * 1000);
        }
    }
}

void FileServerClient::abandon(uint32_t requestId)
{
    std::lock_guard<Mutex> lock(m_mutex);
    m_waiting.erase(requestId);
    m_replies.erase(requestId);
}

void FileServerClient::setReplyTarget(uint32_t requestId, uint8_t* destination, uint32_t count)
{
    std::lock_guard<Mutex> lock(m_mutex);
    if (m_network != nullptr && requestId != 0)
        m_network->setReplyTarget(requestId, destination, count);
}

bool FileServerClient::releaseReplyTarget(uint32_t requestId)
{
    // After a detach no target is left (detach released them all).
    std::lock_guard<Mutex> lock(m_mutex);
    return m_network != nullptr && m_network->releaseReplyTarget(requestId);
}

void FileServerClient::detach()
{
    {
        std::lock_guard<Mutex> lock(m_mutex);
        // No reader may write into a destination once its read has returned.
        if (m_network != nullptr)
            m_network->releaseAllReplyTargets();
        m_network = nullptr;
        m_waiting.clear();
        m_replies.clear();
    }
    // Waiters see the end at once instead of at their next look.
    if (m_receiveSignal != nullptr)
        m_receiveSignal->notify();
}

bool FileServerClient::isAttached()
{
    std::lock_guard<Mutex> lock(m_mutex);
    return m_network != nullptr;
}
} // namespace TCPDebugUtil
