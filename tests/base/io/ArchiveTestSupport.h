#pragma once

// Shared by the archive tests: a log sink that keeps the error lines, and a writer of pak
// files from a list of records.

#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace test
{
using ErrorCapture = LogCapture;

struct PakRecord
{
    std::string path;
    uint32_t flags;
    uint32_t plainSize;
    std::string stored;
    // Written as given when set; otherwise the stored bytes' real offset and size.
    bool rawPlacement = false;
    uint64_t dataOffset = 0;
    uint32_t storedSize = 0;
};

inline void putU32(std::string& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Header, directory and then the entries' bytes in record order.
inline std::string makePak(const std::vector<PakRecord>& records, uint32_t version = 1, int64_t countOverride = -1)
{
    const uint32_t count = countOverride >= 0 ? uint32_t(countOverride) : uint32_t(records.size());
    std::string pak(12 + 512 * records.size(), '\0');
    putU32(pak, 0, 0x4B415021);
    putU32(pak, 4, version);
    putU32(pak, 8, count);
    for (size_t i = 0; i < records.size(); ++i) {
        const PakRecord& r = records[i];
        const size_t at = 12 + 512 * i;
        const uint64_t offset = r.rawPlacement ? r.dataOffset : pak.size();
        putU32(pak, at, uint32_t(offset));
        putU32(pak, at + 4, uint32_t(offset >> 32));
        putU32(pak, at + 8, r.flags);
        putU32(pak, at + 12, r.plainSize);
        putU32(pak, at + 16, r.rawPlacement ? r.storedSize : uint32_t(r.stored.size()));
        pak.replace(at + 20, std::min<size_t>(r.path.size(), 492), r.path.substr(0, 492));
        pak += r.stored;
    }
    return pak;
}
} // namespace test
