/*
 * Reads and writes one length-prefixed block of bytes with its offset table. Equal raw and stored
 * lengths are the only mark of plain data, so both directions rely on compressed data being
 * strictly smaller. Reading fills the members only once the bytes are unpacked. Offsets are taken
 * as they stand; the dictionary checks each one when it follows it.
 */
#include "base/shader/ShaderArchiveBlock.h"

#include "base/io/ByteReader.h"
#include "base/io/File.h"
#include "base/io/FileReadUtil.h"
#include "base/io/LZMAUtil.h"
#include "base/shader/ShaderArchiveFormat.h"

#include <cstring>
#include <memory>

bool ShaderArchiveBlock::read(ByteReader& reader)
{
    clear();
    uint32_t rawSize = 0;
    uint32_t storedSize = 0;
    uint32_t count = 0;
    const uint8_t* stored = nullptr;
    if (!reader.u32(rawSize) || !reader.u32(storedSize) || rawSize > ShaderArchiveFormat::MaxRawSize)
        return false;
    stored = reader.take(storedSize);
    if (stored == nullptr || !reader.u32(count) || !reader.fits(count, 4))
        return false;
    // The product is formed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits.
    const uint8_t* table = reader.take(uint64_t(count) * 4);

    std::vector<uint8_t> bytes(stored, stored + storedSize);
    if (storedSize != rawSize) {
        bytes.assign(rawSize, 0);
        if (!LZMAUtil::uncompress(stored, storedSize, bytes.data(), rawSize))
            return true; // the block is passed, but nothing can be decoded with it
    }
    data = std::move(bytes);
    offsets.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        offsets[i] = FileReadUtil::getUInt32LE(table + 4 * i);
    return true;
}

bool ShaderArchiveBlock::write(File& file, uint32_t& storedBytes, uint32_t& rawBytes) const
{
    const uint32_t rawSize = static_cast<uint32_t>(data.size());
    const uint32_t count = static_cast<uint32_t>(offsets.size());
    uint8_t* packed = nullptr;
    uint32_t packedSize = 0;
    const bool compressed = rawSize > 0 && LZMAUtil::compressIfSmaller(data.data(), rawSize, packed, packedSize);
    // Takes over the packed buffer so that it is released on return; a null pointer is fine here.
    std::unique_ptr<uint8_t[]> packedOwner(packed);
    const uint8_t* stored = compressed ? packed : data.data();
    const uint32_t storedSize = compressed ? packedSize : rawSize;

    std::vector<uint8_t> out(12 + uint64_t(storedSize) + 4 * uint64_t(count));
    FileReadUtil::putUInt32LE(out.data(), rawSize);
    FileReadUtil::putUInt32LE(out.data() + 4, storedSize);
    if (storedSize > 0)
        std::memcpy(out.data() + 8, stored, storedSize);
    uint8_t* tail = out.data() + 8 + storedSize;
    FileReadUtil::putUInt32LE(tail, count);
    for (uint32_t i = 0; i < count; ++i)
        FileReadUtil::putUInt32LE(tail + 4 + 4 * i, offsets[i]);

    // Both totals include the three length fields and the table: 100 bytes packed to 60 with 5
    // offsets give 92 stored and 132 raw.
    storedBytes = storedSize + 8 + 4 * count + 4;
    rawBytes = rawSize + 8 + 4 * count + 4;
    return file.write(out.data(), static_cast<uint32_t>(out.size())) == static_cast<int32_t>(out.size());
}

void ShaderArchiveBlock::clear()
{
    data.clear();
    offsets.clear();
}
