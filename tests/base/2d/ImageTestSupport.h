#pragma once

// Shared pieces of the image codec tests: a temporary folder served through the global file
// manager, a loader of in-memory write targets (recording or failing), and records that
// release their pixels.

#include "base/2d/ImageData.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFileLoader.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace test
{
// A record that frees its pixels; `take` hands them to the caller's own check.
struct OwnedImage : ImageData
{
    OwnedImage() = default;
    explicit OwnedImage(uint32_t flip) { flipRequest = flip; }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    ~OwnedImage() { delete[] data; }

    std::string bytes() const { return data != nullptr ? std::string(reinterpret_cast<char*>(data), dataSize) : ""; }
    // Points the record at a copy of the bytes.
    void setBytes(const std::string& pixels)
    {
        delete[] data;
        data = new uint8_t[pixels.size()];
        memcpy(data, pixels.data(), pixels.size());
        dataSize = static_cast<uint32_t>(pixels.size());
    }
};

// A write target kept in memory: every write is recorded; a failing one takes nothing.
class MemoryWriteFile : public File
{
public:
    MemoryWriteFile(std::string& bytes, std::vector<uint32_t>& writes, bool buffered, bool failing)
        : m_bytes(bytes), m_writes(writes), m_buffered(buffered), m_failing(failing)
    {
    }
    bool isOpen() const override { return true; }
    int32_t read(void*, uint32_t) override { return -1; }
    int32_t write(const void* buffer, uint32_t count) override
    {
        m_writes.push_back(count);
        if (m_failing)
            return count > 0 ? -1 : 0;
        m_bytes.append(static_cast<const char*>(buffer), count);
        return static_cast<int32_t>(count);
    }
    bool seek(uint64_t) override { return false; }
    int64_t tell() override { return static_cast<int64_t>(m_bytes.size()); }
    int64_t getSize() override { return static_cast<int64_t>(m_bytes.size()); }
    bool isEof() override { return true; }
    int64_t getModificationTime() override { return 0; }
    bool isBuffered() const override { return m_buffered; }

private:
    std::string& m_bytes;
    std::vector<uint32_t>& m_writes;
    bool m_buffered;
    bool m_failing;
};

// Serves, for writing only, paths beginning with "mem/" (buffered targets), "raw/" (targets
// that do not buffer) and "fail/" (unbuffered targets that take nothing).
class MemoryWriteLoader : public IFileLoader
{
public:
    MemoryWriteLoader() : IFileLoader(1) {}
    File* openFile(const char* path, FileAccessMode mode, bool) override
    {
        if (mode != FileAccessMode::Write)
            return nullptr;
        const std::string name = path;
        const bool failing = name.rfind("fail/", 0) == 0;
        const bool buffered = name.rfind("mem/", 0) == 0;
        if (!failing && !buffered && name.rfind("raw/", 0) != 0)
            return nullptr;
        files[name].clear();
        writes[name].clear();
        return new MemoryWriteFile(files[name], writes[name], buffered, failing);
    }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char*, bool) override { return false; }
    void changeBasePath(const char*, const char*) override {}

    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<uint32_t>> writes;
};

// Absolute paths go to the disk (a fresh folder for the test), "mem/...", "raw/..." and
// "fail/..." to the in-memory targets.
class ImageFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FileManager::getInstance().addLoader(&m_memory);
        FileManager::getInstance().addLoader(&m_native);
    }
    void TearDown() override
    {
        FileManager::getInstance().removeLoader(&m_native);
        FileManager::getInstance().removeLoader(&m_memory);
    }
    std::string path(const std::string& name) const { return m_dir.file(name); }

    TempDir m_dir;
    MemoryWriteLoader m_memory;
    NativeFileLoader m_native{"", "", 10};
};

inline std::string repeatPattern(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return bytes;
}
} // namespace test
