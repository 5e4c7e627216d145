#pragma once

// A file loader that serves one in-memory file whose reads stop short of the size it
// reports: what a file that shrinks while it is read looks like to its reader.

#include "base/io/IFileLoader.h"
#include "tests/support/MemoryFile.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test
{
class ShortFileLoader : public IFileLoader
{
public:
    ShortFileLoader(std::string path, std::string bytes, int64_t size)
        : IFileLoader(0), m_path(std::move(path)), m_bytes(std::move(bytes)), m_size(size)
    {
    }
    File* openFile(const char* path, FileAccessMode mode, bool) override
    {
        if (m_path != path || mode != FileAccessMode::Read)
            return nullptr;
        auto* file = new MemoryFile(m_bytes);
        file->reportedSize = m_size;
        return file;
    }
    void listDirectory(const char*, std::vector<DirectoryEntry>&) override {}
    void notifyPathRemoved(const char*, bool) override {}
    bool fileExists(const char* path, bool) override { return m_path == path; }
    void changeBasePath(const char*, const char*) override {}

private:
    std::string m_path;
    std::string m_bytes;
    int64_t m_size;
};
} // namespace test
