// The digest cache file lies in the profile folder, where anything may have written it.
// Each input is tried as a whole cache file, and once more behind a valid header whose
// check matches, so that the record parsing is reached as well.
#include "base/io/FileDigestCache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        FileDigestCache cache;
        cache.loadFromBuffer(data, size);
    }

    std::vector<uint8_t> file(24 + size);
    memcpy(file.data(), "!NiZ", 4);
    if (size > 0)
        memcpy(file.data() + 24, data, size);
    FileDigestCache::computeCheck(file.data() + 24, size, file.data() + 8);
    FileDigestCache cache;
    const bool accepted = cache.loadFromBuffer(file.data(), file.size());
    if (size >= 4) {
        const uint64_t count = static_cast<uint64_t>(data[0]) | static_cast<uint64_t>(data[1]) << 8 |
                               static_cast<uint64_t>(data[2]) << 16 | static_cast<uint64_t>(data[3]) << 24;
        // A header alone is the empty cache; records must fit in what follows it.
        const bool fits = count * FileDigestCache::RecordSize <= size - 4;
        if (accepted != fits)
            abort();
    } else if (accepted) {
        abort();
    }
    return 0;
}
