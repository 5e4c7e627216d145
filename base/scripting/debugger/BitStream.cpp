/*
 * Packs and unpacks fields at arbitrary bit positions in one growing byte buffer. The multi-byte
 * writers turn a value into little-endian bytes for writeBits, which calls reserve and then copies
 * whole bytes, or goes through writeByteAt when the position is off a byte boundary; the readers
 * come back through readBits and readByteAt. Reading and writing keep separate positions, and
 * fields must be read in the order and widths they were written, because nothing in the stream
 * marks them.
 */
#include "base/scripting/debugger/BitStream.h"

#include "base/io/FileReadUtil.h"

#include <cstring>

namespace
{
// Mask of the count most significant bits, for count 1 to 8: 3 gives 0xE0.
uint8_t topBits(uint32_t count)
{
    return static_cast<uint8_t>(0xFFu << (8 - count));
}
} // namespace

BitStream::BitStream() : BitStream(DefaultSize) {}

BitStream::BitStream(uint32_t initialBytes)
    : m_data(new uint8_t[initialBytes]()), m_allocatedBits(initialBytes * 8)
{
}

BitStream::BitStream(const uint8_t* data, uint32_t length, bool copy)
    : m_ownsBuffer(copy), m_allocatedBits(length * 8), m_writtenBits(length * 8)
{
    if (copy) {
        m_data = new uint8_t[length];
        if (length > 0)
            memcpy(m_data, data, length);
    } else {
        // The const is cast away only to store the pointer: reserve replaces a borrowed buffer
        // before any bit is written.
        m_data = const_cast<uint8_t*>(data);
    }
}

BitStream::BitStream(std::unique_ptr<uint8_t[]> data, uint32_t length)
    : m_ownsBuffer(true), m_data(data.release()), m_allocatedBits(length * 8), m_writtenBits(length * 8)
{
}

BitStream::~BitStream()
{
    if (m_ownsBuffer)
        delete[] m_data;
}

void BitStream::reserve(uint32_t bitCount)
{
    const uint64_t needed = uint64_t(m_writtenBits) + bitCount;
    // A borrowed buffer is replaced even when the bits would fit, so the caller's bytes stay
    // unchanged.
    if (needed <= m_allocatedBits && m_ownsBuffer)
        return;
    // The extra DefaultSize bytes spare a reallocation for every small field: a need of 4100 bits
    // gives 513 + 512 = 1025 bytes.
    const uint64_t bytes = (needed + 7) / 8 + DefaultSize;
    const uint32_t size = static_cast<uint32_t>(bytes);
    uint8_t* grown = new uint8_t[size]();
    const uint32_t kept = (m_allocatedBits + 7) / 8;
    if (kept > 0)
        memcpy(grown, m_data, kept);
    if (m_ownsBuffer)
        delete[] m_data;
    m_data = grown;
    m_ownsBuffer = true;
    m_allocatedBits = size * 8;
}

// Puts the top bitCount bits of value at any bit position. The old bits there are cleared first,
// since resetWritePosition leaves earlier data behind. At offset 6, 0xAB puts its top two bits
// (10) at the end of the first byte and the other six at the top of the next, as 0xAC.
void BitStream::writeByteAt(uint32_t bitPosition, uint8_t value, uint32_t bitCount)
{
    const uint32_t index = bitPosition >> 3;
    const uint32_t offset = bitPosition & 7;
    const uint8_t mask = topBits(bitCount);
    value &= mask;
    m_data[index] = static_cast<uint8_t>((m_data[index] & ~(mask >> offset)) | (value >> offset));
    if (offset + bitCount > 8) {
        const uint8_t spill = static_cast<uint8_t>(mask << (8 - offset));
        m_data[index + 1] = static_cast<uint8_t>((m_data[index + 1] & ~spill) | (value << (8 - offset)));
    }
}

uint8_t BitStream::readByteAt(uint32_t bitPosition, uint32_t bitCount) const
{
    const uint32_t index = bitPosition >> 3;
    const uint32_t offset = bitPosition & 7;
    uint32_t window = uint32_t(m_data[index]) << 8;
    // The second byte is touched only if the bits reach into it, since it may lie past the
    // buffer's end.
    if (offset + bitCount > 8)
        window |= m_data[index + 1];
    return static_cast<uint8_t>((window << offset) >> 8) & topBits(bitCount);
}

void BitStream::writeBits(const uint8_t* source, uint32_t bitCount, bool rightAligned)
{
    if (bitCount == 0)
        return;
    reserve(bitCount);
    const uint32_t whole = bitCount / 8;
    const uint32_t rest = bitCount % 8;
    if ((m_writtenBits & 7) == 0) {
        memcpy(m_data + m_writtenBits / 8, source, whole);
        m_writtenBits += whole * 8;
    } else {
        for (uint32_t i = 0; i < whole; ++i, m_writtenBits += 8)
            writeByteAt(m_writtenBits, source[i], 8);
    }
    if (rest != 0) {
        // Moves the partial byte to the top bits that writeByteAt expects: 3 bits of value 5
        // become 0xA0.
        const uint8_t last = rightAligned ? static_cast<uint8_t>(source[whole] << (8 - rest)) : source[whole];
        writeByteAt(m_writtenBits, last, rest);
        m_writtenBits += rest;
    }
}

void BitStream::writeAlignedBytes(const uint8_t* source, uint32_t count)
{
    // The outer & 7 turns 8 into 0 on a boundary: 13 written bits need 3, 16 need none.
    const uint32_t padding = (8 - (m_writtenBits & 7)) & 7;
    reserve(padding + count * 8);
    if (padding != 0) {
        writeByteAt(m_writtenBits, 0, padding);
        m_writtenBits += padding;
    }
    if (count > 0)
        memcpy(m_data + m_writtenBits / 8, source, count);
    m_writtenBits += count * 8;
}

bool BitStream::readBits(uint8_t* destination, uint32_t bitCount, bool rightAligned)
{
    // Tested before anything is copied, so a failed read leaves position and destination alone.
    if (bitCount > getNumberOfUnreadBits())
        return false;
    const uint32_t whole = bitCount / 8;
    const uint32_t rest = bitCount % 8;
    if ((m_readBits & 7) == 0) {
        memcpy(destination, m_data + m_readBits / 8, whole);
        m_readBits += whole * 8;
    } else {
        for (uint32_t i = 0; i < whole; ++i, m_readBits += 8)
            destination[i] = readByteAt(m_readBits, 8);
    }
    if (rest != 0) {
        const uint8_t last = readByteAt(m_readBits, rest);
        destination[whole] = rightAligned ? static_cast<uint8_t>(last >> (8 - rest)) : last;
        m_readBits += rest;
    }
    return true;
}

bool BitStream::readAlignedBytes(uint8_t* destination, uint32_t count)
{
    const uint32_t aligned = (m_readBits + 7) & ~7u;
    // Rounding up can pass the end when the last byte is partial (13 bits written, position 10
    // rounds to 16); unclamped, the unsigned count of unread bits would wrap to a huge number.
    m_readBits = aligned < m_writtenBits ? aligned : m_writtenBits;
    // The product is 64-bit so that a huge count cannot wrap and pass the test.
    if (uint64_t(count) * 8 > getNumberOfUnreadBits())
        return false;
    if (count > 0)
        memcpy(destination, m_data + m_readBits / 8, count);
    m_readBits += count * 8;
    return true;
}

void BitStream::writeBool(bool value)
{
    const uint8_t bit = value ? 1 : 0;
    writeBits(&bit, 1);
}

void BitStream::writeUInt8(uint8_t value)
{
    writeBits(&value, 8);
}

void BitStream::writeUInt16(uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    writeBits(bytes, 16);
}

void BitStream::writeUInt32(uint32_t value)
{
    uint8_t bytes[4];
    FileReadUtil::putUInt32LE(bytes, value);
    writeBits(bytes, 32);
}

void BitStream::writeUInt64(uint64_t value)
{
    uint8_t bytes[8];
    FileReadUtil::putUInt64LE(bytes, value);
    writeBits(bytes, 64);
}

void BitStream::writeDouble(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    writeUInt64(bits);
}

bool BitStream::readBool(bool& value)
{
    uint8_t bit = 0;
    if (!readBits(&bit, 1))
        return false;
    value = bit != 0;
    return true;
}

bool BitStream::readUInt8(uint8_t& value)
{
    // value can be the destination itself because readBits writes nothing on failure.
    return readBits(&value, 8);
}

bool BitStream::readUInt16(uint16_t& value)
{
    uint8_t bytes[2];
    if (!readBits(bytes, 16))
        return false;
    value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

bool BitStream::readUInt32(uint32_t& value)
{
    uint8_t bytes[4];
    if (!readBits(bytes, 32))
        return false;
    value = FileReadUtil::getUInt32LE(bytes);
    return true;
}

bool BitStream::readInt32(int32_t& value)
{
    uint32_t bits;
    if (!readUInt32(bits))
        return false;
    value = static_cast<int32_t>(bits);
    return true;
}

bool BitStream::readUInt64(uint64_t& value)
{
    uint8_t bytes[8];
    if (!readBits(bytes, 64))
        return false;
    value = FileReadUtil::getUInt64LE(bytes);
    return true;
}

bool BitStream::readDouble(double& value)
{
    uint64_t bits;
    if (!readUInt64(bits))
        return false;
    memcpy(&value, &bits, sizeof(value));
    return true;
}
