#pragma once

#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/ChunkedBitSquareChunk.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// The reads and writes of a run of up to 32 texels of one chunk row, shared by the modifier
// kernels.
namespace DensityMapChunkRuns
{
// Bits 0 to n - 1 set, n below 32.
inline uint32_t lowBitsBelow32(uint32_t n)
{
    return (1u << n) - 1;
}

// One range of count texels of a chunk row from in-chunk index first, decoded by its
// encoding in one loop; the first range stores its bits, the others add theirs.
template <bool First>
inline void decodeChunkRange(const ChunkedBitSquareChunk* c, const ChunkedBitSquare::Range& range, uint32_t first,
                             uint32_t count, uint32_t* out)
{
    const uint32_t shift = range.firstChannel;
    const uint32_t mask = range.mask;
    const auto put = [out](uint32_t k, uint32_t v) {
        if constexpr (First)
            out[k] = v;
        else
            out[k] |= v;
    };
    if (c->isRaw()) {
        // The entry width as a constant, so that a run of whole bytes has fixed offsets.
        const uint8_t* bytes = c->bytes();
        const auto raw = [&](auto width) {
            constexpr uint32_t Bits = decltype(width)::value;
            for (uint32_t k = 0, p = Bits * first; k < count; ++k, p += Bits) {
                uint32_t word;
                std::memcpy(&word, bytes + (p >> 3), sizeof(word));
                put(k, ((word >> (p & 7)) & mask) << shift);
            }
        };
        switch (c->bitsPerEntry) {
        case 1: raw(std::integral_constant<uint32_t, 1>{}); break;
        case 2: raw(std::integral_constant<uint32_t, 2>{}); break;
        case 3: raw(std::integral_constant<uint32_t, 3>{}); break;
        case 4: raw(std::integral_constant<uint32_t, 4>{}); break;
        case 5: raw(std::integral_constant<uint32_t, 5>{}); break;
        case 6: raw(std::integral_constant<uint32_t, 6>{}); break;
        case 7: raw(std::integral_constant<uint32_t, 7>{}); break;
        case 8: raw(std::integral_constant<uint32_t, 8>{}); break;
        case 9: raw(std::integral_constant<uint32_t, 9>{}); break;
        case 10: raw(std::integral_constant<uint32_t, 10>{}); break;
        case 11: raw(std::integral_constant<uint32_t, 11>{}); break;
        case 12: raw(std::integral_constant<uint32_t, 12>{}); break;
        case 13: raw(std::integral_constant<uint32_t, 13>{}); break;
        case 14: raw(std::integral_constant<uint32_t, 14>{}); break;
        case 15: raw(std::integral_constant<uint32_t, 15>{}); break;
        default: raw(std::integral_constant<uint32_t, 16>{}); break;
        }
    } else if (c->bitsPerEntry == 0) {
        const uint32_t v = (uint32_t(c->palette[0]) & mask) << shift;
        for (uint32_t k = 0; k < count; ++k)
            put(k, v);
    } else {
        uint32_t palette[4];
        for (uint32_t k = 0; k < 4; ++k)
            palette[k] = (uint32_t(c->palette[k]) & mask) << shift;
        const uint8_t* bytes = c->bytes();
        if (c->bitsPerEntry == 1) {
            for (uint32_t k = 0, i = first; k < count; ++k, ++i)
                put(k, palette[(bytes[i >> 3] >> (i & 7)) & 1]);
        } else {
            for (uint32_t k = 0, i = first; k < count; ++k, ++i)
                put(k, palette[(bytes[i >> 2] >> ((i & 3) * 2)) & 3]);
        }
    }
}

// Full values of count texels of one chunk row, a range at a time instead of a call per
// texel and range.
inline void decodeChunkRow(const ChunkedBitSquare* store, ChunkedBitSquareChunk* const* slots, uint32_t first,
                           uint32_t count, uint32_t* out)
{
    decodeChunkRange<true>(slots[0], store->getRange(0), first, count, out);
    const uint32_t ranges = store->getNumCompressionRanges();
    for (uint32_t r = 1; r < ranges; ++r)
        decodeChunkRange<false>(slots[r], store->getRange(r), first, count, out);
}

// The whole texel i of the chunks slots of ranges ranges, each range decoded by its
// encoding in place of the chunk's read call: for readers that visit texels here and there.
inline uint32_t readTexelAt(ChunkedBitSquareChunk* const* slots, uint32_t i, uint32_t ranges,
                            const ChunkedBitSquare::Range* range)
{
    uint32_t value = 0;
    for (uint32_t r = 0; r < ranges; ++r) {
        const ChunkedBitSquareChunk* c = slots[r];
        const uint32_t mask = range[r].mask;
        uint32_t v;
        if (c->isRaw())
            v = ChunkedBitSquareChunk::readValueNoPalette(c, i, 0, mask);
        else if (c->bitsPerEntry == 0)
            v = uint32_t(c->palette[0]) & mask;
        else if (c->bitsPerEntry == 1)
            v = ChunkedBitSquareChunk::readValueTemplate<1>(c, i, 0, mask);
        else
            v = ChunkedBitSquareChunk::readValueTemplate<2>(c, i, 0, mask);
        value |= v << range[r].firstChannel;
    }
    return value;
}

inline uint32_t readTexel(const ChunkedBitSquare& store, uint32_t x, uint32_t y)
{
    return readTexelAt(store.getChunkSlots(x, y), ChunkedBitSquare::texelIndex(x, y), store.getNumCompressionRanges(),
                       &store.getRange(0));
}

// The texels of one map row, with the row's chunk slots and the ranges held in locals so
// that stores elsewhere do not make them reloaded for every texel.
struct RowReader
{
    RowReader(const ChunkedBitSquare& store, uint32_t y)
        : slots(store.getChunkSlots(0, y)), rowIndex(ChunkedBitSquare::texelIndex(0, y)),
          ranges(store.getNumCompressionRanges())
    {
        for (uint32_t r = 0; r < ranges; ++r)
            range[r] = store.getRange(r);
    }
    uint32_t read(uint32_t x) const
    {
        return readTexelAt(slots + (x >> ChunkedBitSquare::ChunkSideShift) * ranges, rowIndex | (x & 31), ranges,
                           range);
    }

    ChunkedBitSquareChunk* const* slots;
    uint32_t rowIndex;
    uint32_t ranges;
    ChunkedBitSquare::Range range[ChunkedBitSquare::MaxCompressionRanges];
};

// Stores the fields (values[k] >> shift) of bits bits of count texels in order from bit
// offset bit of bytes, 32 bits per store; the bits before and after the fields keep theirs.
// Whole words, where a store per texel would overlap the last one and stall its load.
inline void packFields(uint8_t* bytes, uint32_t bit, uint32_t bits, const uint32_t* values, uint32_t shift,
                       uint32_t count)
{
    uint8_t* at = bytes + (bit >> 3);
    uint32_t used = bit & 7;
    uint64_t pending = at[0] & lowBitsBelow32(used);
    const uint32_t mask = lowBitsBelow32(bits);
    for (uint32_t k = 0; k < count; ++k) {
        pending |= uint64_t((values[k] >> shift) & mask) << used;
        used += bits;
        if (used >= 32) {
            const auto word = uint32_t(pending);
            std::memcpy(at, &word, sizeof(word));
            at += 4;
            pending >>= 32;
            used -= 32;
        }
    }
    for (; used >= 8; used -= 8, pending >>= 8)
        *at++ = uint8_t(pending);
    if (used > 0)
        *at = uint8_t((*at & ~lowBitsBelow32(used)) | (uint32_t(pending) & lowBitsBelow32(used)));
}

// The run's changed entries of a palette chunk of 1 or 2 index bits, when its palette holds
// every one of them already: the indices are set in one store of the chunk row, each to the
// first slot that holds its entry, as writeKnownEntry texel by texel would set them. False,
// and nothing written, when an entry would be new. The run lies in one chunk row.
inline bool writeKnownEntries(ChunkedBitSquareChunk* c, uint32_t first, const uint32_t* values,
                              const uint32_t* newValues, uint32_t shift, uint32_t mask, uint32_t count)
{
    const uint32_t slots = c->paletteCount;
    // Unused slots never match: entries have at most 16 bits.
    uint32_t palette[4];
    for (uint32_t k = 0; k < 4; ++k)
        palette[k] = k < slots ? c->palette[k] : 0xFFFFFFFFu;
    const uint32_t bits = c->bitsPerEntry;
    const uint64_t entryBits = (uint64_t(1) << bits) - 1;
    // The common run inside a field: every texel changes, to one entry.
    const uint32_t e0 = (newValues[0] >> shift) & mask;
    uint32_t others = 0;
    uint32_t same = 1;
    for (uint32_t k = 0; k < count; ++k) {
        others |= ((newValues[k] >> shift) & mask) ^ e0;
        same &= uint32_t((((newValues[k] ^ values[k]) >> shift) & mask) != 0);
    }
    uint64_t indices = 0;
    uint64_t changed = 0;
    uint32_t missing = 0;
    if (others == 0 && same != 0) {
        const uint32_t slot = e0 == palette[0] ? 0 : e0 == palette[1] ? 1 : e0 == palette[2] ? 2 : 3;
        missing = uint32_t(e0 != palette[slot]);
        const uint64_t width = uint64_t(count) * bits;
        changed = width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
        // The slot in every field: 0, all ones (1 bit), or 0x55.., 0xAA.., all ones (2 bits).
        indices = (bits == 1 ? uint64_t(0) - slot : uint64_t(slot) * 0x5555555555555555ull) & changed;
    } else {
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t e = (newValues[k] >> shift) & mask;
            const bool m0 = e == palette[0];
            const bool m1 = e == palette[1];
            const bool m2 = e == palette[2];
            const bool m3 = e == palette[3];
            const uint64_t slot = m0 ? 0 : m1 ? 1 : m2 ? 2 : 3;
            const bool differs = (((newValues[k] ^ values[k]) >> shift) & mask) != 0;
            missing |= uint32_t(differs && !(m0 || m1 || m2 || m3));
            indices |= slot << (k * bits);
            changed |= (differs ? entryBits : 0) << (k * bits);
        }
    }
    if (missing != 0)
        return false;
    // The chunk row's 32 indices: 4 bytes a bit per entry.
    uint8_t* row = c->bytes() + (first >> 5) * 4 * bits;
    const uint32_t in = (first & 31) * bits;
    uint64_t word = 0;
    std::memcpy(&word, row, 4 * bits);
    word = (word & ~(changed << in)) | ((indices & changed) << in);
    std::memcpy(row, &word, 4 * bits);
    return true;
}

// The writes of a run on chunked storage from in-chunk index first, range by range: a raw
// chunk takes the run's fields in whole words, a palette chunk texel by texel in order (where
// a write may replace the chunk). newValues holds every texel's value, written or not; writes
// the texels that change, diff the bits any write changes.
inline void writeChunkedRun(const ChunkedBitSquare& store, ChunkedBitSquareChunk** slots, uint32_t first,
                            const uint32_t* values, const uint32_t* newValues, uint32_t count, uint32_t writes,
                            uint32_t diff)
{
    const uint32_t ranges = store.getNumCompressionRanges();
    for (uint32_t r = 0; r < ranges; ++r) {
        const ChunkedBitSquare::Range& range = store.getRange(r);
        const uint32_t shift = range.firstChannel;
        const uint32_t mask = range.mask;
        if (((diff >> shift) & mask) == 0)
            continue;
        ChunkedBitSquareChunk* c = slots[r];
        if (c->isRaw()) {
            packFields(c->bytes(), c->bitsPerEntry * first, c->bitsPerEntry, newValues, shift, count);
            continue;
        }
        if (c->bitsPerEntry != 0 && writeKnownEntries(c, first, values, newValues, shift, mask, count))
            continue;
        for (uint32_t bits = writes; bits != 0; bits &= bits - 1) {
            const uint32_t k = uint32_t(__builtin_ctz(bits));
            if ((((newValues[k] ^ values[k]) >> shift) & mask) == 0)
                continue;
            c = slots[r];
            const uint32_t i = first + k;
            const uint32_t v = newValues[k] >> shift;
            if (c->isRaw())
                ChunkedBitSquareChunk::writeValueNoPalette(c, i, 0, mask, v);
            else if (c->bitsPerEntry == 0 || !ChunkedBitSquareChunk::writeKnownEntry(c, i, mask, v))
                slots[r] = c->write(c, i, 0, mask, v);
        }
    }
}
} // namespace DensityMapChunkRuns
