#pragma once

#include "base/io/CompressedFileArchive.h"
#include "base/io/File.h"

#include <cstdint>
#include <memory>

// One entry of a pak archive. Its first read loads the stored bytes through the calling
// thread's handle on the pak and decompresses them into a buffer of the plain size; after
// that reads are copies. An entry that cannot be loaded (pak not readable, data outside
// the file, short read, failed decompression) logs once and answers every read with -1.
class CompressedFile : public File
{
public:
    CompressedFile(std::shared_ptr<CompressedFileArchive::Source> source, const CompressedFileArchive::Entry& entry);
    ~CompressedFile() override;

    bool isOpen() const override { return true; }
    int32_t read(void* buffer, uint32_t count) override;
    int32_t write(const void* buffer, uint32_t count) override;
    bool seek(uint64_t position) override;
    int64_t tell() override { return m_position; }
    int64_t getSize() override { return m_size; }
    bool isEof() override { return m_position >= m_size; }
    int64_t getModificationTime() override { return 0; }
    bool isBuffered() const override { return false; }

private:
    enum class State { Unloaded, Loaded, Failed };

    bool load();
    bool fail(const char* reason);

    std::shared_ptr<CompressedFileArchive::Source> m_source;
    CompressedFileArchive::Entry m_entry;
    uint8_t* m_data = nullptr;
    State m_state = State::Unloaded;
    uint32_t m_size = 0;
    uint32_t m_position = 0;
};
