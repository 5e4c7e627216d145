#include "base/scripting/debugger/TCPDebugFileLoader.h"

#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/scripting/debugger/TCPDebugFileServerClient.h"
#include "base/scripting/debugger/TCPDebugProtocol.h"

#include <algorithm>
#include <climits>
#include <cstring>

TCPDebugListener::OurFileLoader::OurFileLoader(std::shared_ptr<TCPDebugUtil::FileServerClient> client)
    : IFileLoader(Priority), m_client(std::move(client))
{
}

bool TCPDebugListener::OurFileLoader::isServedPath(const char* path, std::string& served)
{
    if (path == nullptr)
        return false;
    std::string candidate = path;
    if (!candidate.empty() && candidate[0] == '/') {
        // Without a base path no absolute path is the game's own.
        const std::string& base = FileManager::getInstance().getBasePath();
        if (base.empty() || candidate.compare(0, base.size(), base) != 0)
            return false;
        candidate.erase(0, base.size());
    }
    const size_t dot = candidate.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = candidate.substr(dot);
    if (extension != ".lua" && extension != ".xml")
        return false;
    served = std::move(candidate);
    return true;
}

File* TCPDebugListener::OurFileLoader::openFile(const char* path, FileAccessMode mode, bool)
{
    std::string served;
    if (mode != FileAccessMode::Read || !isServedPath(path, served))
        return nullptr;
    // The handle is used up even when the open fails.
    const uint32_t handle = m_client->allocateHandle();
    const uint32_t id = m_client->requestOpen(handle, served.c_str());
    std::unique_ptr<BitStream> reply = m_client->waitForReply(id, TCPDebugProtocol::FileOpenReplyPacket);
    if (reply == nullptr)
        return nullptr;
    TCPDebugUtil::FileOpenReply fields;
    if (!TCPDebugUtil::readOpenReply(*reply, fields)) {
        LogManager::getInstance().printInfo("FS: refused a malformed open reply for %s\n", path);
        return nullptr;
    }
    if (fields.status < 0)
        return nullptr;
    const uint32_t prefetched = static_cast<uint32_t>(fields.prefetched.size());
    auto* file = new OurFile(m_client, handle, fields.size, fields.modificationTime, std::move(fields.prefetched));
    LogManager::getInstance().printInfo("FS: opened %s handle %u with %u bytes prefetched\n", path, handle,
                                        prefetched);
    return file;
}

void TCPDebugListener::OurFileLoader::listDirectory(const char* path, std::vector<DirectoryEntry>& entries)
{
    const uint32_t id = m_client->requestList(path);
    std::unique_ptr<BitStream> reply = m_client->waitForReply(id, TCPDebugProtocol::FileListReplyPacket);
    if (reply == nullptr)
        return;
    int32_t status = -1;
    const size_t before = entries.size();
    if (!TCPDebugUtil::readListReply(*reply, status, entries) || status < 0)
        return;
    LogManager::getInstance().printInfo("FS: found %u files from %s\n",
                                        static_cast<uint32_t>(entries.size() - before), path != nullptr ? path : "");
}

bool TCPDebugListener::OurFileLoader::fileExists(const char* path, bool)
{
    std::string served;
    if (!isServedPath(path, served))
        return false;
    const uint32_t id = m_client->requestExists(served.c_str());
    std::unique_ptr<BitStream> reply = m_client->waitForReply(id, TCPDebugProtocol::FileExistsReplyPacket);
    bool exists = false;
    if (reply == nullptr || !TCPDebugUtil::readExistsReply(*reply, exists))
        return false;
    LogManager::getInstance().printInfo("FS: file %s %s exist\n", path, exists ? "does" : "does NOT");
    return exists;
}

TCPDebugListener::OurFile::OurFile(std::shared_ptr<TCPDebugUtil::FileServerClient> client, uint32_t handle,
                                   uint64_t size, uint64_t modificationTime, std::vector<uint8_t> prefetched)
    : m_client(std::move(client)), m_handle(handle), m_size(size), m_modificationTime(modificationTime),
      m_prefetched(std::move(prefetched))
{
}

TCPDebugListener::OurFile::~OurFile()
{
    m_client->requestClose(m_handle);
    LogManager::getInstance().printInfo("FS: closed handle %u\n", m_handle);
}

bool TCPDebugListener::OurFile::seek(uint64_t position)
{
    if (position > m_size)
        return false;
    m_position = position;
    return true;
}

int32_t TCPDebugListener::OurFile::read(void* buffer, uint32_t count)
{
    const uint64_t n = std::min<uint64_t>({count, uint64_t(INT32_MAX), m_size - m_position});
    if (n == 0)
        return 0;
    auto* destination = static_cast<uint8_t*>(buffer);
    uint64_t fromPrefetch = 0;
    if (m_position < m_prefetched.size()) {
        fromPrefetch = std::min<uint64_t>(n, m_prefetched.size() - m_position);
        memcpy(destination, m_prefetched.data() + m_position, fromPrefetch);
        m_position += fromPrefetch;
        if (fromPrefetch == n)
            return static_cast<int32_t>(n);
    }

    const uint64_t rest = n - fromPrefetch;
    struct Piece
    {
        uint32_t id;
        uint32_t count;
    };
    std::vector<Piece> pieces;
    uint8_t* out = destination + fromPrefetch;
    for (uint64_t done = 0; done < rest;) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(TCPDebugProtocol::FileReadChunkSize, rest - done));
        const uint32_t id = m_client->requestRead(m_handle, m_position + done, piece, done + piece < rest);
        // The replies' bytes are received straight into place.
        m_client->setReplyTarget(id, out + done, piece);
        pieces.push_back({id, piece});
        done += piece;
    }

    int32_t lastNegative = 0;
    bool failed = false;
    for (const Piece& piece : pieces) {
        // After a lost reply the rest would only wait out the same time limit.
        if (failed) {
            m_client->abandon(piece.id);
            m_client->releaseReplyTarget(piece.id);
            continue;
        }
        std::unique_ptr<BitStream> reply = m_client->waitForReply(piece.id, TCPDebugProtocol::FileReadReplyPacket);
        // Before the destination is touched here or the read returns, nothing else writes there.
        const bool delivered = m_client->releaseReplyTarget(piece.id);
        int32_t status = 0;
        if (reply == nullptr || !TCPDebugUtil::readReadReply(*reply, piece.count, out, status, delivered))
            failed = true;
        else if (status < 0)
            lastNegative = status;
        out += piece.count;
    }
    m_position += rest;
    LogManager::getInstance().printInfo("FS: read %u+%u bytes from handle %u\n", static_cast<uint32_t>(fromPrefetch),
                                        static_cast<uint32_t>(rest), m_handle);
    if (lastNegative < 0)
        return lastNegative;
    if (failed) {
        LogManager::getInstance().printInfo("FS: read from handle %u failed\n", m_handle);
        return -1;
    }
    return static_cast<int32_t>(n);
}
