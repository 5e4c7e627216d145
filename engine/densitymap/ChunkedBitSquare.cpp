/*
 * Sets up, fills and recompresses the store, whose content hangs on one table of chunk pointers,
 * with the entry for position p and range r at p x ranges + r. Both ways of filling go through
 * size, which empties the store, derives the geometry and makes a table of nulls; they then put a
 * chunk into every entry. Writing to a chunk or optimising it may hand back a different pointer,
 * so the result goes back where the old one was kept.
 */
#include "engine/densitymap/ChunkedBitSquare.h"

#include <bit>

// A range's mask covers its width from bit 0, not its place in the texel: 10 channels with
// firstChannels {7} give {0, 127} and {7, 7}, and channels 7 to 9 map to range 1.
ChunkedBitSquare::ChunkedBitSquare(uint32_t numChannels, uint32_t numCompressionRanges, const uint32_t* firstChannels)
    : m_numChannels(numChannels), m_numCompressionRanges(numCompressionRanges)
{
    for (uint32_t r = 0; r < numCompressionRanges; ++r) {
        const uint32_t first = r == 0 ? 0 : firstChannels[r - 1];
        const uint32_t end = r + 1 < numCompressionRanges ? firstChannels[r] : numChannels;
        m_ranges[r] = {first, (1u << (end - first)) - 1};
        for (uint32_t c = first; c < end; ++c)
            m_rangeOfChannel[c] = r;
    }
}

ChunkedBitSquare::~ChunkedBitSquare()
{
    clear();
}

bool ChunkedBitSquare::isValidLayout(uint32_t numChannels, uint32_t numCompressionRanges, const uint32_t* firstChannels)
{
    if (numChannels == 0 || numChannels > MaxChannels || numCompressionRanges == 0 ||
        numCompressionRanges > MaxCompressionRanges)
        return false;
    uint32_t previous = 0;
    for (uint32_t r = 1; r < numCompressionRanges; ++r) {
        // As previous starts at 0, a first channel of 0 or a repeated one is refused; either would
        // leave a range without channels.
        const uint32_t first = firstChannels[r - 1];
        if (first <= previous || first >= numChannels)
            return false;
        previous = first;
    }
    return true;
}

void ChunkedBitSquare::clear()
{
    if (m_chunks == nullptr)
        return;
    const uint32_t count = m_numChunks * m_numCompressionRanges;
    for (uint32_t k = 0; k < count; ++k)
        ChunkedBitSquareChunk::destroy(m_chunks[k]);
    delete[] m_chunks;
    m_chunks = nullptr;
}

// The old chunks go first, so a refused side leaves the store empty; clear also counts the entries
// by the old geometry and must run before setGeometry. A side of 100 has bit width 7 and gives
// shift 6, hence 64 texels.
bool ChunkedBitSquare::size(uint32_t side)
{
    clear();
    if (side < MinSide)
        return false;
    // The largest power of two not above the side asked for.
    const uint32_t sizeShift = uint32_t(std::bit_width(side)) - 1;
    if (sizeShift > MaxSizeShift)
        return false;
    setGeometry(sizeShift);
    m_chunks = new ChunkedBitSquareChunk*[size_t(m_numChunks) * m_numCompressionRanges]();
    return true;
}

// Needs a shift of at least 5, or the chunk shift would wrap. Shift 6 gives side 64, two chunks a
// row and four in all. The compact cursor returns to 0 because its old position may lie outside
// the new table.
void ChunkedBitSquare::setGeometry(uint32_t sizeShift)
{
    m_sizeShift = sizeShift;
    m_side = 1u << m_sizeShift;
    m_sideMask = m_side - 1;
    m_chunkShift = m_sizeShift - ChunkSideShift;
    m_chunksPerRow = 1u << m_chunkShift;
    m_chunksPerRowMask = m_chunksPerRow - 1;
    m_numChunks = 1u << (2 * m_chunkShift);
    m_numChunksMask = m_numChunks - 1;
    m_compactCursor = 0;
}

bool ChunkedBitSquare::create(uint32_t side, bool fillWithOnes)
{
    if (!size(side))
        return false;
    for (uint32_t p = 0; p < m_numChunks; ++p) {
        for (uint32_t r = 0; r < m_numCompressionRanges; ++r) {
            const uint16_t value = fillWithOnes ? uint16_t(m_ranges[r].mask) : 0;
            m_chunks[p * m_numCompressionRanges + r] =
                ChunkedBitSquareChunk::create(0, uint32_t(std::popcount(m_ranges[r].mask)), &value, 1);
        }
    }
    return true;
}

bool ChunkedBitSquare::setFromBitVector(uint32_t side, const BitVector& bitVector, uint32_t sourceWidth)
{
    if (!size(side))
        return false;
    for (uint32_t p = 0; p < m_numChunks; ++p) {
        const uint32_t x0 = (p & m_chunksPerRowMask) << ChunkSideShift;
        const uint32_t y0 = (p >> m_chunkShift) << ChunkSideShift;
        for (uint32_t r = 0; r < m_numCompressionRanges; ++r) {
            const Range range = m_ranges[r];
            const uint32_t rangeBits = uint32_t(std::popcount(range.mask));
            uint16_t texels[ChunkedBitSquareChunk::NumTexels];
            for (uint32_t i = 0; i < ChunkedBitSquareChunk::NumTexels; ++i)
                texels[i] = uint16_t((readBitVectorTexel(bitVector, sourceWidth, m_numChannels, x0 + (i & 31),
                                                         y0 + (i >> 5)) >>
                                      range.firstChannel) &
                                     range.mask);
            // Distinct values in order of first appearance; four known at a row's end, or a
            // fifth, make the chunk raw.
            uint16_t values[5];
            uint32_t count = 0;
            for (uint32_t i = 0; i < ChunkedBitSquareChunk::NumTexels && count < 5; ++i) {
                if ((i & 31) == 0 && count >= 4)
                    break;
                uint32_t k = 0;
                while (k < count && values[k] != texels[i])
                    ++k;
                if (k == count)
                    values[count++] = texels[i];
            }
            // Four values go raw here although two index bits could number them; compact can later
            // bring such a chunk back to a palette if its range has more than two bits.
            const uint32_t indexBits = count == 1 ? 0 : count == 2 ? 1 : count == 3 ? 2 : rangeBits;
            ChunkedBitSquareChunk* chunk =
                ChunkedBitSquareChunk::create(indexBits, rangeBits, values, count > 4 ? 4 : count);
            for (uint32_t i = 0; i < ChunkedBitSquareChunk::NumTexels; ++i)
                chunk = chunk->write(chunk, i, 0, range.mask, texels[i]);
            m_chunks[p * m_numCompressionRanges + r] = chunk;
        }
    }
    return true;
}

// A replaced chunk is freed, so chunk pointers taken before this call must not be used after it.
// The number of positions is a power of two, so the mask wraps the cursor, and a larger count goes
// round again.
void ChunkedBitSquare::compact(uint32_t count)
{
    if (m_chunks == nullptr)
        return;
    for (uint32_t n = 0; n < count; ++n) {
        ChunkedBitSquareChunk** slots = m_chunks + m_compactCursor * m_numCompressionRanges;
        for (uint32_t r = 0; r < m_numCompressionRanges; ++r)
            slots[r] = ChunkedBitSquareChunk::optimize(slots[r]);
        m_compactCursor = (m_compactCursor + 1) & m_numChunksMask;
    }
}
