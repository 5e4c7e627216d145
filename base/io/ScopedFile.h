#pragma once

#include "base/io/File.h"

#include <cstdint>
#include <vector>

// One file opened for reading through the FileManager, deleted with the holder. The
// forwarding calls do not test for a missing file: test isOpen first.
class ScopedFile
{
public:
    explicit ScopedFile(const char* path);
    ~ScopedFile() { delete m_file; }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    int64_t getSize() { return m_file->getSize(); }
    int32_t read(void* buffer, uint32_t count) { return m_file->read(buffer, count); }
    bool seek(uint64_t position) { return m_file->seek(position); }
    // The modification time in seconds.
    int64_t getFileInfo() { return m_file->getModificationTime(); }
    File* getFile() const { return m_file; }
    // The whole file from the start; false (and out emptied) when it is not open, too large
    // or reads short.
    bool readAll(std::vector<uint8_t>& out);

private:
    File* m_file;
};
