#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// One 32 x 32 texel chunk of one compression range, in a single block: a header with its
// read and write functions, then 1024 entries of bitsPerEntry bits and 4 bytes of slack, so
// that every entry, and every field inside a raw entry, is one unaligned 32-bit access.
// Palette chunks store 0, 1 or 2 index bits per texel into up to four 16-bit values; raw
// chunks store the range's bits themselves. A write may outgrow the encoding: it then
// returns a new, wider block and frees the old one.
struct ChunkedBitSquareChunk
{
    using ReadFunction = uint32_t (*)(const ChunkedBitSquareChunk* chunk, uint32_t index, uint32_t shift, uint32_t mask);
    using WriteFunction = ChunkedBitSquareChunk* (*)(ChunkedBitSquareChunk* chunk, uint32_t index, uint32_t shift,
                                                     uint32_t mask, uint32_t value);

    static constexpr uint32_t NumTexels = 1024;
    static constexpr uint32_t NumSlackBytes = 4;
    static constexpr uint16_t UnusedPaletteEntry = 0xffff;

    ReadFunction read;
    WriteFunction write;
    uint8_t bitsPerEntry;
    uint8_t indexMask;
    uint8_t paletteCount;
    // Range bits minus bitsPerEntry; 0 marks a raw chunk.
    uint8_t bitsSaved;
    uint16_t palette[4];
    // bitsPerEntry x 128 bytes and the slack follow, from here to the end of the block.
    uint8_t slack[NumSlackBytes];

    // The data starts right after the palette.
    static constexpr size_t HeaderSize = sizeof(ReadFunction) + sizeof(WriteFunction) + 4 + 4 * sizeof(uint16_t);

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this) + HeaderSize; }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this) + HeaderSize; }

    // An index width of 3 or more means raw. Every entry is 0, that is the first palette
    // value (or 0 when raw).
    static ChunkedBitSquareChunk* create(uint32_t indexBits, uint32_t rangeBits, const uint16_t* palette,
                                         uint32_t count);
    static void destroy(ChunkedBitSquareChunk* chunk);
    // The smallest encoding that holds the chunk's values; the chunk itself when it is that
    // already or holds more than four values.
    static ChunkedBitSquareChunk* optimize(ChunkedBitSquareChunk* chunk);
    // The same values with newBitsPerEntry bits per entry (raw when that is the range's width).
    static ChunkedBitSquareChunk* widen(ChunkedBitSquareChunk* chunk, uint32_t newBitsPerEntry);

    static constexpr size_t blockSize(uint32_t bitsPerEntry) { return HeaderSize + bitsPerEntry * 128 + NumSlackBytes; }
    size_t getBlockSize() const { return blockSize(bitsPerEntry); }
    uint32_t getRangeBits() const { return uint32_t(bitsPerEntry) + bitsSaved; }
    bool isRaw() const { return bitsSaved == 0; }

    template <uint32_t A> static uint32_t readValueTemplate(const ChunkedBitSquareChunk* chunk, uint32_t index,
                                                            uint32_t shift, uint32_t mask)
    {
        uint32_t slot = 0;
        if constexpr (A == 1)
            slot = (uint32_t(chunk->bytes()[index >> 3]) >> (index & 7)) & 1;
        else if constexpr (A == 2)
            slot = (uint32_t(chunk->bytes()[index >> 2]) >> ((index & 3) * 2)) & 3;
        return (uint32_t(chunk->palette[slot]) >> shift) & mask;
    }
    static uint32_t readValueNoPalette(const ChunkedBitSquareChunk* chunk, uint32_t index, uint32_t shift,
                                       uint32_t mask)
    {
        const uint32_t p = chunk->bitsPerEntry * index + shift;
        return (loadWord(chunk->bytes() + (p >> 3)) >> (p & 7)) & mask;
    }

    // The write of a palette chunk of 1 or 2 index bits whose new entry is in its palette
    // already: the texel's index is set in place. False, and nothing written, when the entry
    // would be new.
    static bool writeKnownEntry(ChunkedBitSquareChunk* chunk, uint32_t index, uint32_t mask, uint32_t value)
    {
        const uint32_t p = chunk->bitsPerEntry * index;
        uint8_t& byte = chunk->bytes()[p >> 3];
        const uint32_t bit = p & 7;
        const uint32_t old = chunk->palette[(uint32_t(byte) >> bit) & chunk->indexMask];
        const uint32_t entry = newEntry(old, 0, mask, value);
        const uint32_t count = chunk->paletteCount;
        for (uint32_t k = 0; k < count; ++k) {
            if (chunk->palette[k] == entry) {
                byte = uint8_t((byte & ~(uint32_t(chunk->indexMask) << bit)) | (k << bit));
                return true;
            }
        }
        return false;
    }

    // A: the chunk's index bits; B: the widest index a palette of its range class may have.
    template <uint32_t A, uint32_t B>
    static ChunkedBitSquareChunk* writeValueTemplate(ChunkedBitSquareChunk* chunk, uint32_t index, uint32_t shift,
                                                     uint32_t mask, uint32_t value);
    static ChunkedBitSquareChunk* writeValueNoPalette(ChunkedBitSquareChunk* chunk, uint32_t index, uint32_t shift,
                                                      uint32_t mask, uint32_t value)
    {
        const uint32_t p = chunk->bitsPerEntry * index + shift;
        uint8_t* at = chunk->bytes() + (p >> 3);
        const uint32_t bit = p & 7;
        storeWord(at, (loadWord(at) & ~(mask << bit)) | ((value & mask) << bit));
        return chunk;
    }

    static const ReadFunction ReadTable[3];
    static const WriteFunction WriteTable[9];
    // 0 for 1-bit ranges, 1 for 2-bit ranges, 2 for wider ones.
    static uint32_t rangeClass(uint32_t rangeBits) { return rangeBits >= 3 ? 2 : rangeBits - 1; }

private:
    static uint32_t loadWord(const uint8_t* at)
    {
        uint32_t word;
        std::memcpy(&word, at, sizeof(word));
        return word;
    }
    static void storeWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, sizeof(word)); }

    static uint32_t newEntry(uint32_t entry, uint32_t shift, uint32_t mask, uint32_t value)
    {
        return (entry & ~(mask << shift)) | ((value & mask) << shift);
    }
    static void setIndex1(ChunkedBitSquareChunk* chunk, uint32_t index, uint32_t slot)
    {
        uint8_t& byte = chunk->bytes()[index >> 3];
        byte = uint8_t((byte & ~(1u << (index & 7))) | (slot << (index & 7)));
    }
    static void setIndex2(ChunkedBitSquareChunk* chunk, uint32_t index, uint32_t slot)
    {
        uint8_t& byte = chunk->bytes()[index >> 2];
        const uint32_t bit = (index & 3) * 2;
        byte = uint8_t((byte & ~(3u << bit)) | (slot << bit));
    }
    // The raw write of a chunk that outgrew its palette.
    static ChunkedBitSquareChunk* writeWidenedRaw(ChunkedBitSquareChunk* chunk, uint32_t index, uint32_t shift,
                                                  uint32_t mask, uint32_t value);
};

static_assert(offsetof(ChunkedBitSquareChunk, slack) == ChunkedBitSquareChunk::HeaderSize);

template <uint32_t A, uint32_t B>
ChunkedBitSquareChunk* ChunkedBitSquareChunk::writeValueTemplate(ChunkedBitSquareChunk* chunk, uint32_t index,
                                                                 uint32_t shift, uint32_t mask, uint32_t value)
{
    if constexpr (A == 0) {
        const uint32_t entry = newEntry(chunk->palette[0], shift, mask, value);
        if (entry == chunk->palette[0])
            return chunk;
        if constexpr (B == 0) {
            return writeWidenedRaw(chunk, index, shift, mask, value);
        } else {
            ChunkedBitSquareChunk* wide = widen(chunk, 1);
            return writeValueTemplate<1, B>(wide, index, shift, mask, value);
        }
    } else if constexpr (A == 1) {
        const uint32_t old = chunk->palette[(chunk->bytes()[index >> 3] >> (index & 7)) & 1];
        const uint32_t entry = newEntry(old, shift, mask, value);
        if (entry == chunk->palette[0]) {
            setIndex1(chunk, index, 0);
            return chunk;
        }
        if (chunk->paletteCount == 2 && entry == chunk->palette[1]) {
            setIndex1(chunk, index, 1);
            return chunk;
        }
        if (chunk->paletteCount == 1) {
            chunk->palette[1] = uint16_t(entry);
            chunk->paletteCount = 2;
            setIndex1(chunk, index, 1);
            return chunk;
        }
        if constexpr (B == 1) {
            return writeWidenedRaw(chunk, index, shift, mask, value);
        } else {
            ChunkedBitSquareChunk* wide = widen(chunk, 2);
            return writeValueTemplate<2, B>(wide, index, shift, mask, value);
        }
    } else {
        static_assert(A == 2 && B == 2);
        const uint32_t old = chunk->palette[(chunk->bytes()[index >> 2] >> ((index & 3) * 2)) & 3];
        const uint32_t entry = newEntry(old, shift, mask, value);
        const uint32_t count = chunk->paletteCount;
        for (uint32_t k = 0; k < count; ++k) {
            if (chunk->palette[k] == entry) {
                setIndex2(chunk, index, k);
                return chunk;
            }
        }
        if (count < 4) {
            chunk->palette[count] = uint16_t(entry);
            chunk->paletteCount = uint8_t(count + 1);
            setIndex2(chunk, index, count);
            return chunk;
        }
        return writeWidenedRaw(chunk, index, shift, mask, value);
    }
}
