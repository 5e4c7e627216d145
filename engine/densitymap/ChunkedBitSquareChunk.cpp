/*
 * Allocates chunks and moves them between encodings. A chunk is one heap block that holds the
 * struct and its texel entries, either palette indices or raw values. On creation it gets read and
 * write functions that fit its encoding, so callers can go through those pointers whatever form it
 * has. Growing or shrinking builds a new block, carries the texels over and frees the old one, so
 * a caller must keep the pointer it gets back.
 */
#include "engine/densitymap/ChunkedBitSquareChunk.h"

#include <new>

static_assert(ChunkedBitSquareChunk::blockSize(0) == 32, "a uniform chunk is one 32-byte block");
static_assert(ChunkedBitSquareChunk::blockSize(0) >= sizeof(ChunkedBitSquareChunk));

const ChunkedBitSquareChunk::ReadFunction ChunkedBitSquareChunk::ReadTable[3] = {
    &ChunkedBitSquareChunk::readValueTemplate<0u>,
    &ChunkedBitSquareChunk::readValueTemplate<1u>,
    &ChunkedBitSquareChunk::readValueTemplate<2u>,
};

// By range class x 3 + index bits; the empty entries are encodings kept raw.
const ChunkedBitSquareChunk::WriteFunction ChunkedBitSquareChunk::WriteTable[9] = {
    &ChunkedBitSquareChunk::writeValueTemplate<0u, 0u>,
    nullptr,
    nullptr,
    &ChunkedBitSquareChunk::writeValueTemplate<0u, 1u>,
    &ChunkedBitSquareChunk::writeValueTemplate<1u, 1u>,
    nullptr,
    &ChunkedBitSquareChunk::writeValueTemplate<0u, 2u>,
    &ChunkedBitSquareChunk::writeValueTemplate<1u, 2u>,
    &ChunkedBitSquareChunk::writeValueTemplate<2u, 2u>,
};

namespace
{
ChunkedBitSquareChunk* allocate(uint32_t bitsPerEntry, uint32_t rangeBits)
{
    const size_t size = ChunkedBitSquareChunk::blockSize(bitsPerEntry);
    void* block = ::operator new(size);
    // widen ORs indices into these bytes and so needs them zero; in a fresh palette chunk every
    // texel then selects entry 0, which is all a uniform chunk needs.
    std::memset(block, 0, size);
    auto* chunk = new (block) ChunkedBitSquareChunk;
    chunk->bitsPerEntry = uint8_t(bitsPerEntry);
    chunk->bitsSaved = uint8_t(rangeBits - bitsPerEntry);
    for (uint16_t& entry : chunk->palette)
        entry = ChunkedBitSquareChunk::UnusedPaletteEntry;
    if (chunk->bitsSaved > 0) {
        chunk->indexMask = uint8_t((1u << bitsPerEntry) - 1);
        chunk->read = ChunkedBitSquareChunk::ReadTable[bitsPerEntry];
        // Class 1 with one index bit gives entry 1 x 3 + 1 = 4, the <1, 1> writer.
        chunk->write = ChunkedBitSquareChunk::WriteTable[ChunkedBitSquareChunk::rangeClass(rangeBits) * 3 + bitsPerEntry];
    } else {
        chunk->indexMask = 0;
        chunk->paletteCount = 0;
        chunk->read = &ChunkedBitSquareChunk::readValueNoPalette;
        chunk->write = &ChunkedBitSquareChunk::writeValueNoPalette;
    }
    return chunk;
}
} // namespace

ChunkedBitSquareChunk* ChunkedBitSquareChunk::create(uint32_t indexBits, uint32_t rangeBits, const uint16_t* values,
                                                     uint32_t count)
{
    // An index as wide as the range saves nothing: two index bits stay a palette for a 7-bit range
    // but become raw for a 2-bit one, and values is then ignored.
    const uint32_t bits = indexBits >= 3 || indexBits >= rangeBits ? rangeBits : indexBits;
    ChunkedBitSquareChunk* chunk = allocate(bits, rangeBits);
    if (!chunk->isRaw()) {
        chunk->paletteCount = uint8_t(count);
        for (uint32_t k = 0; k < count && k < 4; ++k)
            chunk->palette[k] = values[k];
    }
    return chunk;
}

void ChunkedBitSquareChunk::destroy(ChunkedBitSquareChunk* chunk)
{
    if (chunk != nullptr)
        ::operator delete(chunk);
}

// Takes over chunk and frees it; the result holds the same texels. newBitsPerEntry must be a wider
// index of at most two bits, or the range width itself for raw.
ChunkedBitSquareChunk* ChunkedBitSquareChunk::widen(ChunkedBitSquareChunk* chunk, uint32_t newBitsPerEntry)
{
    const uint32_t rangeBits = chunk->getRangeBits();
    ChunkedBitSquareChunk* wide = allocate(newBitsPerEntry, rangeBits);
    if (!wide->isRaw()) {
        wide->paletteCount = chunk->paletteCount;
        for (uint32_t k = 0; k < 4; ++k)
            wide->palette[k] = chunk->palette[k];
        // Indices keep their values; the old ones are at most as wide.
        const uint32_t oldBits = chunk->bitsPerEntry;
        const uint8_t* from = chunk->bytes();
        uint8_t* to = wide->bytes();
        // From a uniform chunk every index is 0, as the fresh block already has it. From one bit
        // to two, texel 5 moves from bit 5 of byte 0 to bit 2 of byte 1; such entries never cross
        // a byte.
        if (oldBits > 0) {
            for (uint32_t i = 0; i < NumTexels; ++i) {
                const uint32_t p = oldBits * i;
                const uint32_t slot = (uint32_t(from[p >> 3]) >> (p & 7)) & chunk->indexMask;
                const uint32_t q = newBitsPerEntry * i;
                to[q >> 3] = uint8_t(to[q >> 3] | (slot << (q & 7)));
            }
        }
    } else {
        const uint32_t mask = (1u << rangeBits) - 1;
        for (uint32_t i = 0; i < NumTexels; ++i)
            writeValueNoPalette(wide, i, 0, mask, chunk->read(chunk, i, 0, mask));
    }
    destroy(chunk);
    return wide;
}

ChunkedBitSquareChunk* ChunkedBitSquareChunk::writeWidenedRaw(ChunkedBitSquareChunk* chunk, uint32_t index,
                                                              uint32_t shift, uint32_t mask, uint32_t value)
{
    // widen frees chunk, so it must not be touched afterwards. The whole value of each texel was
    // carried over, so a write through a partial mask finds the other bits in place.
    ChunkedBitSquareChunk* raw = widen(chunk, chunk->getRangeBits());
    return writeValueNoPalette(raw, index, shift, mask, value);
}

ChunkedBitSquareChunk* ChunkedBitSquareChunk::optimize(ChunkedBitSquareChunk* chunk)
{
    const uint32_t rangeBits = chunk->getRangeBits();
    const uint32_t mask = (1u << rangeBits) - 1;
    uint16_t values[4];
    uint32_t count = 0;
    // Only the first four distinct values matter: a fifth keeps the chunk as it is.
    uint16_t texels[NumTexels];
    for (uint32_t i = 0; i < NumTexels; ++i) {
        const uint16_t value = uint16_t(chunk->read(chunk, i, 0, mask));
        texels[i] = value;
        uint32_t k = 0;
        while (k < count && values[k] != value)
            ++k;
        if (k == count) {
            if (count == 4)
                return chunk;
            values[count++] = value;
        }
    }
    const uint32_t indexBits = count == 1 ? 0 : count == 2 ? 1 : 2;
    // The same rule as in create, applied beforehand so that a chunk already in its best form is
    // returned without an allocation.
    const uint32_t bitsPerEntry = indexBits >= rangeBits ? rangeBits : indexBits;
    // Equal width is not enough for a palette: one with four entries of which three are in use is
    // rebuilt, which leaves an entry free for the next new value.
    if (chunk->bitsPerEntry == bitsPerEntry && (chunk->isRaw() || chunk->paletteCount == count))
        return chunk;
    ChunkedBitSquareChunk* fresh = create(indexBits, rangeBits, values, count);
    for (uint32_t i = 0; i < NumTexels; ++i)
        fresh = fresh->write(fresh, i, 0, mask, texels[i]);
    destroy(chunk);
    return fresh;
}
