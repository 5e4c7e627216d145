/*
 * Turns the files of a folder into one compressed buffer and writes such a buffer back as files.
 * pack goes over the listing twice: the first pass adds up the exact payload size, the second
 * fills the payload, so both must count the fields alike. unpack checks the header, inflates the
 * stream, then walks the records, checking lengths against what is left and writing each file
 * before it looks at the next record.
 */
#include "platform/ios/SaveGameBundle.h"

#include "base/io/ByteReader.h"
#include "base/io/FileReadUtil.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/io/ZlibUtil.h"
#include "base/os/FileUtil.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <new>
#include <vector>

namespace
{
using namespace SaveGameBundleFormat;

uint64_t roundDown(uint64_t value) { return value / RecordAlignment * RecordAlignment; }
// With an alignment of 4, 5 rounds up to 8 and 8 stays 8.
uint64_t roundUp(uint64_t value) { return roundDown(value + RecordAlignment - 1); }

// "%s/%s" of folder and name; false when the path would be cut, so nothing is done under a
// name that is not the file's.
bool filePath(const char* folder, const std::string& name, std::string& out)
{
    out.assign(folder);
    out += '/';
    out += name;
    return out.size() <= MaxPathLength;
}

void putWord(uint8_t* at, uint32_t value)
{
    // Low byte first whatever the host's byte order, so Magic comes out as the letters BXSG.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A plain file name: no zero byte, no separator, and not one of the two folder links.
bool isPlainName(const uint8_t* name, uint32_t length)
{
    if (length == 0 || std::memchr(name, 0, length) != nullptr || std::memchr(name, '/', length) != nullptr)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(name), length);
    // With separators already refused, this keeps each unpacked file directly inside the folder.
    // Only the exact names are refused: "..a" passes.
    return text != "." && text != "..";
}
} // namespace

bool SaveGameBundle::pack(const std::string& folder, std::unique_ptr<uint8_t[]>& out, uint32_t& outSize)
{
    std::vector<DirectoryEntry> entries;
    FileUtil::listDirectory(folder.c_str(), entries);
    return pack(folder, std::move(entries), out, outSize);
}

bool SaveGameBundle::pack(const std::string& folder, std::vector<DirectoryEntry> entries,
                          std::unique_ptr<uint8_t[]>& out, uint32_t& outSize)
{
    std::erase_if(entries, [](const DirectoryEntry& entry) { return entry.type == DirectoryEntry::TypeDirectory; });

    uint64_t payloadSize = 4;
    for (const DirectoryEntry& entry : entries) {
        if (entry.size < 0 || entry.name.size() > UINT32_MAX || uint64_t(entry.size) > UINT32_MAX)
            return false;
        // The 12 is the two length words plus four bytes of the name field. A 5-letter name with
        // 10 bytes of data takes 4 + 8 + 4 + 12 = 28 bytes, summed here as 12 + 4 + 12.
        payloadSize += 12 + roundDown(entry.name.size()) + roundUp(uint64_t(entry.size));
        if (payloadSize > UINT32_MAX)
            return false;
    }
    std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[payloadSize]);
    if (payload == nullptr)
        return false;
    // The padding and the zero after each name are not written below, so they have to be zero from
    // here.
    std::memset(payload.get(), 0, payloadSize);
    putWord(payload.get(), static_cast<uint32_t>(entries.size()));

    uint64_t at = 4;
    std::string path;
    for (const DirectoryEntry& entry : entries) {
        if (!filePath(folder.c_str(), entry.name, path))
            return false;
        uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!FileUtil::readFile(path.c_str(), data, length, 0))
            return false;
        const std::unique_ptr<uint8_t[]> owned(data);
        // A file that changed since the listing would not fit the sizes counted above.
        if (length != uint64_t(entry.size))
            return false;
        const uint32_t nameLength = static_cast<uint32_t>(entry.name.size());
        putWord(payload.get() + at, nameLength);
        at += 4;
        std::memcpy(payload.get() + at, entry.name.data(), nameLength);
        // At least one zero follows the name even at a multiple of 4: 5 letters take 8 bytes, 8
        // letters take 12.
        at += roundDown(uint64_t{nameLength} + 4);
        putWord(payload.get() + at, length);
        at += 4;
        if (length != 0)
            std::memcpy(payload.get() + at, data, length);
        at += roundUp(length);
    }

    const uint32_t size = static_cast<uint32_t>(payloadSize);
    // The size is passed to getCompressBound as a signed 32-bit value.
    if (size > INT32_MAX)
        return false;
    const int32_t bound = ZlibUtil::getCompressBound(nullptr, int32_t(size));
    if (bound <= 0 || uint64_t(bound) + HeaderSize > UINT32_MAX)
        return false;
    std::unique_ptr<uint8_t[]> bundle(new (std::nothrow) uint8_t[uint64_t(bound) + HeaderSize]);
    if (bundle == nullptr)
        return false;
    putWord(bundle.get(), Magic);
    putWord(bundle.get() + 4, size);
    uint8_t* stream = bundle.get() + HeaderSize;
    // Goes in as the room behind the header and comes back as the compressed length.
    uint32_t streamSize = static_cast<uint32_t>(bound);
    if (!ZlibUtil::compress(payload.get(), size, stream, streamSize))
        return false;
    // Handed out only now, so a failure leaves out and outSize as they were.
    out = std::move(bundle);
    outSize = streamSize + HeaderSize;
    return true;
}

bool SaveGameBundle::unpack(const char* folder, const uint8_t* bundle, uint32_t size)
{
    if (folder == nullptr || bundle == nullptr || size < HeaderSize)
        return false;
    ByteReader header(bundle, size);
    uint32_t magic = 0;
    uint32_t payloadSize = 0;
    if (!header.u32(magic) || magic != Magic || !header.u32(payloadSize) || payloadSize == 0)
        return false;
    // The stated size is checked against what the stream can yield before memory is taken for it.
    const uint64_t streamSize = size - HeaderSize;
    // Computed in 64 bits, so the product cannot wrap: a stream of 100 bytes may state at most
    // 104224 bytes.
    if (payloadSize > MaxPayloadSize || payloadSize > MaxInflateRatio * streamSize + MaxInflateSlack)
        return false;
    std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[payloadSize]);
    uint32_t produced = 0;
    if (payload == nullptr ||
        !ZlibUtil::uncompress(bundle + HeaderSize, static_cast<uint32_t>(streamSize), payload.get(), payloadSize,
                              produced) ||
        produced <= 3)
        return false;

    // Bounded by the bytes produced, not by the stated size. At least 4 are there, so the count
    // can be read without a check.
    ByteReader records(payload.get(), produced);
    uint32_t count = 0;
    records.u32(count);
    std::string path;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameLength = 0;
        // Widened before the addition, as a length at the 32-bit limit would otherwise wrap to 0.
        if (!records.u32(nameLength) || uint64_t{nameLength} + 1 > records.left())
            return false;
        const uint8_t* name = records.take(roundDown(uint64_t{nameLength} + 4));
        uint32_t dataLength = 0;
        if (name == nullptr || !isPlainName(name, nameLength) || !records.u32(dataLength))
            return false;
        const uint8_t* data = records.take(dataLength);
        if (data == nullptr)
            return false;
        if (!filePath(folder, std::string(reinterpret_cast<const char*>(name), nameLength), path) ||
            !FileUtil::writeFileAtomically(path.c_str(), [&](const char* temporary) {
                return FileUtil::writeFile(temporary, data, dataLength);
            }))
            return false;
        // Padding cut off by the payload's end is no fault: only the data had to fit.
        records.skip(std::min<uint64_t>(roundUp(dataLength) - dataLength, records.left()));
    }
    // A count of 0 gets here with nothing written. Bytes after the last record are ignored.
    return true;
}
