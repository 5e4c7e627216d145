#pragma once

#include "base/io/File.h"

// A read-only stream over bytes held in memory. It never allocates, grows or writes its
// buffer; subclasses fill the four members themselves. An owned buffer is released with
// delete[].
class MemoryBufferedFile : public File
{
public:
    MemoryBufferedFile() = default;
    MemoryBufferedFile(const uint8_t* data, uint32_t size, uint32_t position, bool ownsData);
    ~MemoryBufferedFile() override;

    bool isOpen() const override { return m_data != nullptr; }
    int32_t read(void* buffer, uint32_t count) override;
    int32_t write(const void* buffer, uint32_t count) override;
    bool seek(uint64_t position) override;
    int64_t tell() override;
    int64_t getSize() override { return m_size; }
    bool isEof() override { return m_position >= m_size; }
    int64_t getModificationTime() override { return 0; }
    bool isBuffered() const override { return true; }

protected:
    const uint8_t* m_data = nullptr;
    bool m_ownsData = false;
    uint32_t m_size = 0;
    // Always at most m_size.
    uint32_t m_position = 0;
};
