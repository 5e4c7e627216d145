/*
 * Turns File's partial reads into all-or-nothing answers. readExactly does the looping and the
 * other functions build on it; the two that allocate hand their buffer to the caller only once it
 * has been filled completely.
 */
#include "base/io/FileReadUtil.h"

#include <climits>
#include <new>
#include <utility>

namespace
{
// Well inside the signed 32-bit count that File::read answers.
constexpr uint64_t MaxReadPiece = 1u << 30;
} // namespace

bool FileReadUtil::readExactly(File& file, void* buffer, uint64_t count)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // A request of 2.5 GiB is asked for as 1, 1 and 0.5 GiB.
        const uint32_t piece = static_cast<uint32_t>(count < MaxReadPiece ? count : MaxReadPiece);
        const int32_t got = file.read(out, piece);
        // 0 must stop the loop too, or a stream that has ended would be asked forever.
        if (got <= 0)
            return false;
        out += got;
        count -= static_cast<uint64_t>(got);
    }
    return true;
}

bool FileReadUtil::readExactlyAt(File& file, uint64_t position, void* buffer, uint64_t count)
{
    return file.seek(position) && readExactly(file, buffer, count);
}

FileReadUtil::WholeFileResult FileReadUtil::readWholeFile(File& file, uint64_t maxSize, uint32_t extraBytes,
                                                          std::unique_ptr<uint8_t[]>& data, int64_t& size)
{
    // Dropped first, so the caller is left with no stale buffer on any failure.
    data.reset();
    size = file.getSize();
    if (size < 0)
        return WholeFileResult::NoSize;
    const uint64_t bytes = static_cast<uint64_t>(size);
    // The extra bytes must not wrap the allocation below the file's size.
    if (bytes > maxSize || bytes > UINT32_MAX - extraBytes)
        return WholeFileResult::TooLarge;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bytes + extraBytes]);
    if (!buffer)
        return WholeFileResult::TooLarge;
    if (!readExactly(file, buffer.get(), bytes))
        return WholeFileResult::ShortRead;
    data = std::move(buffer);
    return WholeFileResult::Read;
}

bool FileReadUtil::readRest(File& file, std::unique_ptr<uint8_t[]>& data, uint32_t& size)
{
    data.reset();
    size = 0;
    const int64_t total = file.getSize();
    const int64_t position = file.tell();
    // A position past the end would make the difference negative, so it is refused before the cast
    // to unsigned.
    if (total < 0 || position < 0 || position > total || total - position > INT32_MAX)
        return false;
    const uint32_t length = static_cast<uint32_t>(total - position);
    // At least one byte, so an empty rest still gives a pointer to a real buffer.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (bytes == nullptr || !readExactly(file, bytes.get(), length))
        return false;
    data = std::move(bytes);
    size = length;
    return true;
}
