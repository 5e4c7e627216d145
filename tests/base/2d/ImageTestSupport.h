#pragma once

// Shared pieces of the image codec tests: a temporary folder served through the global file
// manager, a loader of in-memory write targets (recording or failing), and records that
// release their pixels.

#include "base/2d/ImageData.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFileLoader.h"
#include "tests/support/MemoryFile.h"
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
struct MemoryWriteFile : test::MemoryFile
{
    MemoryWriteFile(std::string& bytes, std::vector<uint32_t>& writes, bool isBuffered, bool failing)
        : MemoryFile(&bytes), m_writes(writes)
    {
        buffered = isBuffered;
        failWrites = failing;
        failReads = true;
        seeking = Seeking::Refused;
    }
    // The codecs' caller deletes the file: its writes go to the test's list.
    int32_t write(const void* buffer, uint32_t count) override
    {
        m_writes.push_back(count);
        return MemoryFile::write(buffer, count);
    }

private:
    std::vector<uint32_t>& m_writes;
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
