#pragma once

#include "base/io/File.h"
#include "base/io/FileAccessMode.h"

#include <cstdio>
#include <string>

// A file of the device's own file system behind a stdio stream. Writes are flushed at
// once, so it does not count as buffered.
class NativeFile : public File
{
public:
    NativeFile() = default;
    ~NativeFile() override;

    // Keeps the path even when the open fails, so the modification time still answers.
    bool open(const char* path, FileAccessMode mode);

    bool isOpen() const override { return m_handle != nullptr; }
    bool isNativeFile() const override { return true; }
    int32_t read(void* buffer, uint32_t count) override;
    int32_t write(const void* buffer, uint32_t count) override;
    bool seek(uint64_t position) override;
    int64_t tell() override;
    // Leaves the position where it was.
    int64_t getSize() override;
    bool isEof() override;
    int64_t getModificationTime() override;
    bool isBuffered() const override { return false; }

    const std::string& getPath() const { return m_path; }

private:
    void close();

    FILE* m_handle = nullptr;
    std::string m_path;
};
