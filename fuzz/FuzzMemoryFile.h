#pragma once

// The fuzz input as a file the engine opens by path, held in memory (no disk I/O).

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzMemoryFile
{
public:
    FuzzMemoryFile(const uint8_t* data, size_t size) : m_fd(memfd_create("fuzz", 0))
    {
        if (m_fd >= 0 && write(m_fd, data, size) != ssize_t(size)) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FuzzMemoryFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FuzzMemoryFile(const FuzzMemoryFile&) = delete;
    FuzzMemoryFile& operator=(const FuzzMemoryFile&) = delete;

    bool isValid() const { return m_fd >= 0; }
    static std::string directory() { return "/proc/self/fd/"; }
    std::string path() const { return directory() + std::to_string(m_fd); }

private:
    int m_fd;
};

// Lets the engine open the input's path through the FileManager (a native loader, added once).
inline void serveNativePaths()
{
    static const bool added = (FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10)), true);
    (void)added;
}
