#pragma once

// One configurable in-memory File for the tests: bytes to read, reads in pieces or failing,
// writes taken in part, failing or sent to a string of the test's, a size of its own, the
// seek rules of the stream it stands for, and a record of every read and write request.

#include "base/io/File.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test
{
class MemoryFile : public File
{
public:
    // How seek answers a position past the end.
    enum class Seeking
    {
        Clamp,        // moves to the end
        PastEndFails, // refuses it, stays
        Free,         // goes there; reads there deliver nothing
        Refused,      // every seek fails (a pure stream)
    };

    explicit MemoryFile(std::string bytes = {}) : data(std::move(bytes)) {}
    // Writes go to the end of sink, which outlives the file.
    explicit MemoryFile(std::string* writeSink) : sink(writeSink) {}
    ~MemoryFile() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    bool isOpen() const override { return open; }
    bool isEncrypted() const override { return encrypted; }
    bool isNativeFile() const override { return native; }

    int32_t read(void* buffer, uint32_t count) override
    {
        ++reads;
        readRequests.push_back(count);
        if (failReads || (readsBeforeFailing >= 0 && reads > static_cast<uint32_t>(readsBeforeFailing)))
            return -1;
        const size_t start = std::min(position, data.size());
        const size_t n = std::min<size_t>({count, pieceSize, data.size() - start});
        if (n > 0)
            std::memcpy(buffer, data.data() + start, n);
        position = start + n;
        return static_cast<int32_t>(n);
    }

    int32_t write(const void* buffer, uint32_t count) override
    {
        writeRequests.push_back(count);
        if (failWrites)
            return count > 0 ? -1 : 0;
        const uint32_t taken = std::min(count, writeLimit);
        const char* bytes = static_cast<const char*>(buffer);
        if (sink != nullptr) {
            sink->append(bytes, taken);
        } else {
            if (position > data.size())
                data.resize(position, '\0');
            data.replace(position, std::min<size_t>(taken, data.size() - position), bytes, taken);
        }
        position += taken;
        return static_cast<int32_t>(taken);
    }

    bool seek(uint64_t to) override
    {
        const size_t size = sink != nullptr ? sink->size() : data.size();
        switch (seeking) {
        case Seeking::Clamp: position = std::min<size_t>(to, size); return true;
        case Seeking::PastEndFails:
            if (to > size)
                return false;
            position = static_cast<size_t>(to);
            return true;
        case Seeking::Free: position = static_cast<size_t>(to); return true;
        case Seeking::Refused: return false;
        }
        return false;
    }
    int64_t tell() override { return static_cast<int64_t>(position); }
    int64_t getSize() override
    {
        if (reportedSize >= -1)
            return reportedSize;
        return static_cast<int64_t>(sink != nullptr ? sink->size() : data.size());
    }
    bool isEof() override { return position >= data.size(); }
    int64_t getModificationTime() override { return modificationTime; }
    bool isBuffered() const override { return buffered; }

    // The content, and where the next read or write starts.
    std::string data;
    size_t position = 0;
    std::string* sink = nullptr;

    bool open = true;
    bool encrypted = false;
    bool native = false;
    bool buffered = true;
    int64_t modificationTime = 0;
    // What getSize answers; -2 is the real size.
    int64_t reportedSize = -2;
    Seeking seeking = Seeking::Clamp;
    // The most bytes one read delivers, and one write takes.
    uint32_t pieceSize = UINT32_MAX;
    uint32_t writeLimit = UINT32_MAX;
    bool failReads = false;
    // Reads that succeed before every later one fails; -1 never.
    int32_t readsBeforeFailing = -1;
    bool failWrites = false;
    // Set to true when the file is destroyed.
    bool* destroyed = nullptr;

    uint32_t reads = 0;
    std::vector<uint32_t> readRequests;
    std::vector<uint32_t> writeRequests;
};
} // namespace test
