#pragma once

#include "base/io/File.h"
#include "base/io/IFileLoader.h"
#include "base/scripting/debugger/TCPDebugListener.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TCPDebugUtil
{
class FileServerClient;
}

// Asked before every other loader while the debugger serves files: ".lua" and ".xml" files
// come from the debugger's host. Everything else, and every write, is left to the others.
class TCPDebugListener::OurFileLoader : public IFileLoader
{
public:
    static constexpr uint32_t Priority = 0;

    explicit OurFileLoader(std::shared_ptr<TCPDebugUtil::FileServerClient> client);

    File* openFile(const char* path, FileAccessMode mode, bool isAbsolute) override;
    void listDirectory(const char* path, std::vector<DirectoryEntry>& entries) override;
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char* path, bool isAbsolute) override;
    void changeBasePath(const char*, const char*) override {}

    // The path the debugger is asked for: relative paths as they are, absolute ones below
    // the file manager's base path without it; false for paths it does not serve.
    static bool isServedPath(const char* path, std::string& served);

private:
    std::shared_ptr<TCPDebugUtil::FileServerClient> m_client;
};

// A file read from the debugger's host. Its first bytes came with the open reply; the rest
// is asked for in 64 KB pieces, all of them before the first reply is awaited, and their
// bytes are received straight into the caller's buffer. Once the connection has ended,
// reads fail and closing sends nothing.
class TCPDebugListener::OurFile : public File
{
public:
    OurFile(std::shared_ptr<TCPDebugUtil::FileServerClient> client, uint32_t handle, uint64_t size,
            uint64_t modificationTime, std::vector<uint8_t> prefetched);
    ~OurFile() override;

    bool isOpen() const override { return m_open; }
    bool isEncrypted() const override { return false; }
    bool isNativeFile() const override { return false; }
    int32_t read(void* buffer, uint32_t count) override;
    int32_t write(const void*, uint32_t) override { return -1; }
    bool seek(uint64_t position) override;
    int64_t tell() override { return static_cast<int64_t>(m_position); }
    int64_t getSize() override { return static_cast<int64_t>(m_size); }
    bool isEof() override { return m_position == m_size; }
    int64_t getModificationTime() override { return static_cast<int64_t>(m_modificationTime); }
    bool isBuffered() const override { return false; }

private:
    std::shared_ptr<TCPDebugUtil::FileServerClient> m_client;
    bool m_open = true;
    uint32_t m_handle;
    uint64_t m_size;
    uint64_t m_position = 0;
    uint64_t m_modificationTime;
    std::vector<uint8_t> m_prefetched;
};
