#pragma once

#include <cstdint>

class File;

// A byte-at-a-time output over a File for writers of many small pieces (PNG streams, run-
// length density maps). Bytes are staged in a 128 KB buffer unless the File buffers itself.
// The File stays the caller's; the buffer goes out when flushed.
class CompressedFileOutput
{
public:
    static constexpr uint32_t BufferSize = 131072;

    explicit CompressedFileOutput(File* file);
    CompressedFileOutput(const CompressedFileOutput&) = delete;
    CompressedFileOutput& operator=(const CompressedFileOutput&) = delete;
    // Releases the buffer; bytes not flushed are dropped.
    ~CompressedFileOutput();

    void writeChar(uint8_t value)
    {
        ++m_byteCount;
        if (m_buffer == nullptr) {
            writeOut(&value, 1);
            return;
        }
        m_buffer[m_fill++] = value;
        if (m_fill == BufferSize)
            flush();
    }
    // The same as writeChar of each byte in turn, staged by blocks.
    void write(const uint8_t* data, uint32_t count);
    // Writes the staged bytes, if any.
    void flush();

    // A write took fewer bytes than it was given.
    bool hasFailed() const { return m_failed; }
    uint32_t getByteCount() const { return m_byteCount; }
    bool isStaged() const { return m_buffer != nullptr; }

private:
    void writeOut(const uint8_t* data, uint32_t count);

    uint32_t m_byteCount = 0;
    File* m_file;
    uint8_t* m_buffer = nullptr;
    uint32_t m_fill = 0;
    bool m_failed = false;
};
