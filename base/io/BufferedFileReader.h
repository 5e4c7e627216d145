#pragma once

#include "base/io/File.h"

#include <cstdint>

// A read-only stream over another one that serves small reads from a block buffer and
// refills it a block at a time; reads of at least half the buffer go straight through.
// Over a stream that buffers itself every read passes straight through. The buffer is the
// caller's and must outlive the reader.
class BufferedFileReader : public File
{
public:
    static constexpr uint32_t DefaultCapacity = 64 * 1024;

    // Starts at the wrapped file's position, with its size as it is now.
    BufferedFileReader(File* file, uint8_t* buffer, uint32_t capacity, bool ownsFile);
    ~BufferedFileReader() override;

    bool isOpen() const override;
    bool isEncrypted() const override;
    bool isNativeFile() const override { return false; }
    int32_t read(void* buffer, uint32_t count) override;
    int32_t write(const void* buffer, uint32_t count) override;
    // Clamped to the size; inside the buffered range only the position moves.
    bool seek(uint64_t position) override;
    int64_t tell() override;
    int64_t getSize() override;
    bool isEof() override;
    int64_t getModificationTime() override;
    bool isBuffered() const override { return true; }

    // The bytes delivered, or 0xFFFFFFFF when the wrapped file fails.
    uint32_t readData(void* destination, uint32_t length);
    void setOwnsFile(bool owns) { m_ownsFile = owns; }

private:
    void emptyBuffer(uint64_t position);

    bool m_buffering;
    File* m_file;
    bool m_ownsFile;
    uint8_t* m_buffer;
    uint32_t m_capacity;
    uint32_t m_valid = 0;
    uint64_t m_bufferStart = 0;
    uint64_t m_position = 0;
    uint64_t m_size = 0;
};
