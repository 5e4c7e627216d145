#pragma once

#include "base/os/DirectoryEntry.h"
#include "base/scripting/debugger/BitStream.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"
#include "base/thread/Mutex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace TCPDebugUtil
{
class NetworkServiceThread;
class ReceiveSignal;

// The fields of the replies of the remote file service, read after the request id. Every
// count is the peer's claim: a reply that holds fewer bytes or entries than it announces,
// or more bytes than were asked for, is refused (false).
struct FileOpenReply
{
    int32_t status = -1;
    uint64_t size = 0;
    uint64_t modificationTime = 0;
    std::vector<uint8_t> prefetched;
};
bool readOpenReply(BitStream& packet, FileOpenReply& reply);
// Copies the reply's bytes into destination, which holds asked bytes. A negative status is
// handed back in status with nothing copied; otherwise the byte count must be exactly asked.
// With bytesDelivered the packet holds only the fields: its bytes are in destination already.
bool readReadReply(BitStream& packet, uint32_t asked, uint8_t* destination, int32_t& status,
                   bool bytesDelivered = false);
// Appends the listed entries (only with a status of 0 or more).
bool readListReply(BitStream& packet, int32_t& status, std::vector<DirectoryEntry>& entries);
bool readExistsReply(BitStream& packet, bool& exists);

// The game's side of the remote file service on one connection: numbers handles and
// requests, queues the requests, and pairs the replies of receive queue 1 with the requests
// that wait for them. Replies to requests nobody waits for are dropped. Any thread may
// call; several may wait at once, each for its own request.
class FileServerClient
{
public:
    FileServerClient(NetworkServiceThread* network, uint32_t queue = TCPDebugProtocol::FileServiceQueue,
                     uint32_t replyTimeoutMs = TCPDebugProtocol::FileReplyTimeoutMs);
    ~FileServerClient();
    FileServerClient(const FileServerClient&) = delete;
    FileServerClient& operator=(const FileServerClient&) = delete;

    uint32_t allocateHandle();
    // The request id, or 0 when the connection has ended (nothing is sent).
    uint32_t requestOpen(uint32_t handle, const char* path);
    // A read that is followed at once by another may be sent with it (moreFollow).
    uint32_t requestRead(uint32_t handle, uint64_t offset, uint32_t count, bool moreFollow = false);
    uint32_t requestList(const char* path);
    uint32_t requestExists(const char* path);
    void requestClose(uint32_t handle);

    // The reply of that type to the request, positioned after its id; null when the
    // connection ends, the reply does not come within the time limit or is of another type.
    std::unique_ptr<BitStream> waitForReply(uint32_t requestId, uint8_t replyType);
    // Gives up a request: its reply, should it come, is dropped.
    void abandon(uint32_t requestId);
    // The bytes of the read request's reply go straight into destination (count of them)
    // until releaseReplyTarget, which tells whether they came; see NetworkServiceThread.
    void setReplyTarget(uint32_t requestId, uint8_t* destination, uint32_t count);
    bool releaseReplyTarget(uint32_t requestId);

    // The connection ends: waits fail at once, requests go nowhere. Called before the
    // network threads go.
    void detach();
    bool isAttached();

private:
    // The fields after the id are written by the caller's function; 0 when detached.
    template <typename WriteFields>
    uint32_t sendRequest(uint8_t type, bool deferrable, WriteFields writeFields);
    void collectReplies();

    Mutex m_mutex;
    NetworkServiceThread* m_network;
    // Outlives the connection: a waiter holds it after letting go of the lock.
    std::shared_ptr<ReceiveSignal> m_receiveSignal;
    uint32_t m_queue;
    uint32_t m_replyTimeoutMs;
    uint32_t m_nextHandle = 1;
    uint32_t m_nextRequestId = 1;
    std::set<uint32_t> m_waiting;
    std::map<uint32_t, std::pair<uint8_t, std::unique_ptr<BitStream>>> m_replies;
};
} // namespace TCPDebugUtil
