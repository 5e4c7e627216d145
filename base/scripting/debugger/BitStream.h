#pragma once

#include <cstdint>
#include <memory>

// The bit buffer one debugger packet is built in and read from. Fields follow one another
// without alignment: byte k holds stream bits 8k to 8k+7, the first in its most significant
// bit, and an N-bit field is the value's little-endian bytes, 8 bits each, most significant
// first, then the low N mod 8 bits of the next byte. Every byte past the written size is
// zero. Reads never pass the written size.
class BitStream
{
public:
    static constexpr uint32_t DefaultSize = 512;

    // Empty, with DefaultSize zeroed bytes.
    BitStream();
    // Empty, with the given number of zeroed bytes.
    explicit BitStream(uint32_t initialBytes);
    // Over received bytes, all of them written, read from the start: copied into an owned
    // buffer, or used in place (the bytes must then outlive the stream, and a write grows
    // the stream into a buffer of its own).
    BitStream(const uint8_t* data, uint32_t length, bool copy);
    // The same over a buffer that the stream takes over (new[] of exactly length bytes).
    BitStream(std::unique_ptr<uint8_t[]> data, uint32_t length);
    ~BitStream();
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    // The right-aligned flag: the partial last byte is taken from (stored to) its low bits.
    void writeBits(const uint8_t* source, uint32_t bitCount, bool rightAligned = true);
    // Pads to a byte boundary with 0 bits, then appends the bytes.
    void writeAlignedBytes(const uint8_t* source, uint32_t count);
    // False, without moving, when fewer than bitCount bits are left.
    bool readBits(uint8_t* destination, uint32_t bitCount, bool rightAligned = true);
    // Moves to the next byte boundary, then copies; false when fewer bytes are left (the
    // position stays on the boundary).
    bool readAlignedBytes(uint8_t* destination, uint32_t count);

    // Typed fields, in the bit order above.
    void writeBool(bool value);
    void writeUInt8(uint8_t value);
    void writeUInt16(uint16_t value);
    void writeUInt32(uint32_t value);
    void writeInt32(int32_t value) { writeUInt32(static_cast<uint32_t>(value)); }
    void writeUInt64(uint64_t value);
    void writeDouble(double value);
    // Each leaves the destination as it was on failure.
    bool readBool(bool& value);
    bool readUInt8(uint8_t& value);
    bool readUInt16(uint16_t& value);
    bool readUInt32(uint32_t& value);
    bool readInt32(int32_t& value);
    bool readUInt64(uint64_t& value);
    bool readDouble(double& value);

    // Written size 0; the bytes stay.
    void resetWritePosition() { m_writtenBits = 0; }
    uint32_t getNumberOfBitsUsed() const { return m_writtenBits; }
    uint32_t getNumberOfBytesUsed() const { return (m_writtenBits + 7) / 8; }
    uint32_t getNumberOfUnreadBits() const { return m_writtenBits - m_readBits; }
    uint32_t getAllocatedBits() const { return m_allocatedBits; }
    const uint8_t* getData() const { return m_data; }
    uint32_t getReadOffset() const { return m_readBits; }

private:
    // Makes room for bitCount more bits: (written + new + 7) / 8 + 512 zeroed bytes.
    void reserve(uint32_t bitCount);
    void writeByteAt(uint32_t bitPosition, uint8_t value, uint32_t bitCount);
    uint8_t readByteAt(uint32_t bitPosition, uint32_t bitCount) const;

    bool m_ownsBuffer = true;
    uint8_t* m_data = nullptr;
    uint32_t m_allocatedBits = 0;
    uint32_t m_readBits = 0;
    uint32_t m_writtenBits = 0;
};
