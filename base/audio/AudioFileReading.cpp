/*
 * Turns the File's possibly partial reads into all-or-nothing ones; readRest uses readExact to
 * load everything from the current position into a fresh buffer.
 */
#include "base/audio/AudioFileReading.h"

#include "base/io/File.h"

#include <algorithm>
#include <climits>
#include <new>

namespace AudioFileReading
{
bool readExact(File& file, void* buffer, uint64_t count)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // The count comes back in an int32_t, so one request stays within INT32_MAX.
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count, INT32_MAX));
        const int32_t got = file.read(out, piece);
        if (got <= 0)
            return false;
        out += got;
        count -= static_cast<uint64_t>(got);
    }
    return true;
}

bool readRest(File& file, std::unique_ptr<uint8_t[]>& data, uint32_t& size)
{
    // Cleared first, so a failure below leaves no data and size 0.
    data.reset();
    size = 0;
    const int64_t total = file.getSize();
    const int64_t position = file.tell();
    if (total < 0 || position < 0 || position > total || total - position > INT32_MAX)
        return false;
    const uint32_t length = static_cast<uint32_t>(total - position);
    // At the end of the file one byte is still allocated, so success gives a non-null pointer.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (bytes == nullptr || !readExact(file, bytes.get(), length))
        return false;
    data = std::move(bytes);
    size = length;
    return true;
}
} // namespace AudioFileReading
