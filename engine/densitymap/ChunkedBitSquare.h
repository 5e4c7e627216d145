#pragma once

#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquareChunk.h"
#include "engine/densitymap/DensityMapModifier.h"

#include <cstdint>
#include <cstring>
#include <memory>

// A square density map of a power-of-two side, in 32 x 32 texel chunks; each texel's bits
// are split into up to six compression ranges of adjacent channels, and every (chunk, range)
// keeps the smallest encoding that holds its values. Writes grow encodings; compact shrinks
// them back one chunk position at a time. Texel operations check no bounds.
class ChunkedBitSquare
{
public:
    static constexpr uint32_t MaxChannels = 16;
    static constexpr uint32_t MaxCompressionRanges = 6;
    static constexpr uint32_t ChunkSideShift = 5;
    static constexpr uint32_t MinSide = 1u << ChunkSideShift;
    // Coordinates stay 16-bit and the chunk table addressable.
    static constexpr uint32_t MaxSizeShift = 16;

    struct Range
    {
        uint32_t firstChannel;
        uint32_t mask;
    };

    // The layout must be valid (isValidLayout); the store is empty.
    ChunkedBitSquare(uint32_t numChannels, uint32_t numCompressionRanges, const uint32_t* firstChannels);
    ~ChunkedBitSquare();
    ChunkedBitSquare(const ChunkedBitSquare&) = delete;
    ChunkedBitSquare& operator=(const ChunkedBitSquare&) = delete;

    // 1 to 16 channels in 1 to 6 ranges whose first channels rise strictly inside (0, numChannels).
    static bool isValidLayout(uint32_t numChannels, uint32_t numCompressionRanges, const uint32_t* firstChannels);

    void clear();
    // side x side texels (the largest power of two not above side), each 0 or all ones;
    // false, and empty, below 32 texels or above 65536.
    bool create(uint32_t side, bool fillWithOnes);
    // From the top-left square of a bit vector whose rows are sourceWidth texels.
    bool setFromBitVector(uint32_t side, const BitVector& bitVector, uint32_t sourceWidth);
    // Recompresses the next count chunk positions, round-robin in row-major order.
    void compact(uint32_t count);

    // The BDM file: the header, then one record per (chunk position, range) in row-major order.
    struct Bdm
    {
        static constexpr uint32_t Magic = 0x46444D21; // "!MDF"
        static constexpr uint32_t HeaderSize = 8;      // before the m - 1 first channels
        static constexpr uint32_t ChunkSizeExponent = 5;
        static constexpr uint32_t MaxIndexBits = 2;
        // The largest side a store holds (a side of 32 << 27 would not even be a u32).
        static constexpr uint32_t MaxSizeExponent = MaxSizeShift - ChunkSideShift;
        static constexpr uint32_t RecordHeaderSize = 2;
        static constexpr uint32_t DataBytesPerEntryBit = 128;
    };
    // Serialises the store, every chunk first recompressed when asked; null when empty.
    std::unique_ptr<uint8_t[]> writeBdm(uint32_t& length, bool recompress);
    // writeBdm with recompression, then writeBdmBuffer.
    bool saveToFile(const char* path);
    // Writes a serialised file through a flushed temporary sibling renamed over the target,
    // so that a failed write leaves the old file whole. Safe on any thread.
    static bool writeBdmBuffer(const char* path, const uint8_t* buffer, uint32_t length);
    bool loadFromFile(const char* path);
    // Parses a file image; the store keeps its channels and ranges and converts a file of
    // other ranges. Every record is checked against the bytes left before it is read; on
    // failure the store is as it was.
    bool readBdm(const uint8_t* data, uint32_t length);

    // Writes the ranges of texel index (in the chunk of slots) in which value differs from
    // held, the full value the texel holds now; a write that outgrows a range's encoding puts
    // the new chunk into slots. Raw chunks, and palettes that hold the new entry already, are
    // written in place without the chunk's call.
    void writeTexelRanges(ChunkedBitSquareChunk** slots, uint32_t index, uint32_t held, uint32_t value) const
    {
        const uint32_t differing = value ^ held;
        for (uint32_t k = 0; k < m_numCompressionRanges; ++k) {
            const Range& range = m_ranges[k];
            if (((differing >> range.firstChannel) & range.mask) == 0)
                continue;
            ChunkedBitSquareChunk* c = slots[k];
            const uint32_t v = value >> range.firstChannel;
            if (c->isRaw())
                ChunkedBitSquareChunk::writeValueNoPalette(c, index, 0, range.mask, v);
            else if (c->bitsPerEntry == 0 || !ChunkedBitSquareChunk::writeKnownEntry(c, index, range.mask, v))
                slots[k] = c->write(c, index, 0, range.mask, v);
        }
    }

    // The whole texel through a handle: chunked, bit vector, or 0 when the map is gone.
    static uint32_t readValue(const DensityMapModifier& handle, uint32_t x, uint32_t y)
    {
        if (handle.chunkedStorage != nullptr)
            return handle.chunkedStorage->readTexel(x, y);
        if (handle.bitVectorStorage != nullptr)
            return readBitVectorTexel(*handle.bitVectorStorage, handle.width, handle.numChannels, x, y);
        return 0;
    }
    // Channels [firstChannel, firstChannel + numChannels) of the texel, at bit 0.
    static uint32_t readChannels(const ChunkedBitSquare* store, uint32_t x, uint32_t y, uint32_t firstChannel,
                                 uint32_t numChannels);
    // The low numChannels bits of value into those channels; the others keep theirs.
    static void writeValue(ChunkedBitSquare* store, uint32_t x, uint32_t y, uint32_t firstChannel,
                           uint32_t numChannels, uint32_t value);

    uint32_t readTexel(uint32_t x, uint32_t y) const
    {
        ChunkedBitSquareChunk* const* slots = m_chunks + chunkPosition(x, y) * m_numCompressionRanges;
        const uint32_t i = texelIndex(x, y);
        const ChunkedBitSquareChunk* c = slots[0];
        uint32_t value = c->read(c, i, 0, m_ranges[0].mask);
        for (uint32_t r = 1; r < m_numCompressionRanges; ++r) {
            c = slots[r];
            value |= c->read(c, i, 0, m_ranges[r].mask) << m_ranges[r].firstChannel;
        }
        return value;
    }
    // The numChannels bits at bit numChannels x (x + y x width); one 32-bit load unless the
    // texel's bytes cross the end of a 64 KB page.
    static uint32_t readBitVectorTexel(const BitVector& bits, uint32_t width, uint32_t numChannels, uint32_t x,
                                       uint32_t y)
    {
        const uint32_t address = numChannels * (x + y * width);
        const uint32_t byte = address >> 3;
        uint8_t* const* pages = bits.getPages();
        const uint32_t inPage = byte & BitVector::PageByteMask;
        uint32_t word;
        if (inPage <= BitVector::PageSize - 4) {
            std::memcpy(&word, pages[byte >> 16] + inPage, sizeof(word));
        } else {
            // At most 16 bits from bit 7: three bytes, within the data and the spare bytes.
            word = 0;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t b = byte + k;
                word |= uint32_t(pages[b >> 16][b & BitVector::PageByteMask]) << (8 * k);
            }
        }
        return (word >> (address & 7)) & ((1u << numChannels) - 1);
    }

    bool isEmpty() const { return m_chunks == nullptr; }
    uint32_t getSide() const { return m_side; }
    uint32_t getNumChannels() const { return m_numChannels; }
    uint32_t getNumCompressionRanges() const { return m_numCompressionRanges; }
    const Range& getRange(uint32_t r) const { return m_ranges[r]; }
    uint32_t getRangeOfChannel(uint32_t channel) const { return m_rangeOfChannel[channel]; }
    uint32_t getChunkShift() const { return m_chunkShift; }
    uint32_t getNumChunks() const { return m_numChunks; }
    uint32_t getCompactCursor() const { return m_compactCursor; }
    const ChunkedBitSquareChunk* getChunk(uint32_t position, uint32_t range) const
    {
        return m_chunks[position * m_numCompressionRanges + range];
    }
    uint32_t chunkPosition(uint32_t x, uint32_t y) const
    {
        return ((y >> ChunkSideShift) << m_chunkShift) + (x >> ChunkSideShift);
    }
    static uint32_t texelIndex(uint32_t x, uint32_t y) { return ((y & 31) << 5) | (x & 31); }
    // The chunk of every compression range at a texel, for writers that replace them.
    ChunkedBitSquareChunk** getChunkSlots(uint32_t x, uint32_t y)
    {
        return m_chunks + chunkPosition(x, y) * m_numCompressionRanges;
    }
    ChunkedBitSquareChunk* const* getChunkSlots(uint32_t x, uint32_t y) const
    {
        return m_chunks + chunkPosition(x, y) * m_numCompressionRanges;
    }

private:
    bool size(uint32_t side);
    void setGeometry(uint32_t sizeShift);

    uint32_t m_chunkShift = 0;
    uint32_t m_chunksPerRow = 0;
    uint32_t m_chunksPerRowMask = 0;
    uint32_t m_numChunks = 0;
    uint32_t m_numChunksMask = 0;
    uint32_t m_sizeShift = 0;
    uint32_t m_side = 0;
    uint32_t m_sideMask = 0;
    uint32_t m_numChannels;
    ChunkedBitSquareChunk** m_chunks = nullptr;
    uint32_t m_compactCursor = 0;
    uint32_t m_numCompressionRanges;
    Range m_ranges[MaxCompressionRanges] = {};
    uint32_t m_rangeOfChannel[MaxChannels] = {};
};

inline uint32_t ChunkedBitSquare::readChannels(const ChunkedBitSquare* store, uint32_t x, uint32_t y,
                                               uint32_t firstChannel, uint32_t numChannels)
{
    if (numChannels == 0)
        return 0;
    const uint32_t ra = store->m_rangeOfChannel[firstChannel];
    const uint32_t rb = store->m_rangeOfChannel[firstChannel + numChannels - 1];
    ChunkedBitSquareChunk* const* slots = store->m_chunks + store->chunkPosition(x, y) * store->m_numCompressionRanges;
    const uint32_t i = texelIndex(x, y);
    const uint32_t d = firstChannel - store->m_ranges[ra].firstChannel;
    const ChunkedBitSquareChunk* c = slots[ra];
    if (ra == rb)
        return c->read(c, i, d, (1u << numChannels) - 1);
    uint32_t value = c->read(c, i, d, store->m_ranges[ra].mask >> d);
    for (uint32_t r = ra + 1; r < rb; ++r) {
        c = slots[r];
        value |= c->read(c, i, 0, store->m_ranges[r].mask) << (store->m_ranges[r].firstChannel - firstChannel);
    }
    const uint32_t last = store->m_ranges[rb].firstChannel;
    c = slots[rb];
    value |= c->read(c, i, 0, (1u << (firstChannel + numChannels - last)) - 1) << (last - firstChannel);
    return value;
}

inline void ChunkedBitSquare::writeValue(ChunkedBitSquare* store, uint32_t x, uint32_t y, uint32_t firstChannel,
                                         uint32_t numChannels, uint32_t value)
{
    if (numChannels == 0)
        return;
    const uint32_t ra = store->m_rangeOfChannel[firstChannel];
    const uint32_t rb = store->m_rangeOfChannel[firstChannel + numChannels - 1];
    ChunkedBitSquareChunk** slots = store->m_chunks + store->chunkPosition(x, y) * store->m_numCompressionRanges;
    const uint32_t i = texelIndex(x, y);
    const uint32_t d = firstChannel - store->m_ranges[ra].firstChannel;
    ChunkedBitSquareChunk* c = slots[ra];
    if (ra == rb) {
        slots[ra] = c->write(c, i, d, (1u << numChannels) - 1, value);
        return;
    }
    slots[ra] = c->write(c, i, d, store->m_ranges[ra].mask >> d, value);
    for (uint32_t r = ra + 1; r < rb; ++r) {
        c = slots[r];
        slots[r] = c->write(c, i, 0, store->m_ranges[r].mask, value >> (store->m_ranges[r].firstChannel - firstChannel));
    }
    const uint32_t last = store->m_ranges[rb].firstChannel;
    c = slots[rb];
    slots[rb] = c->write(c, i, 0, (1u << (firstChannel + numChannels - last)) - 1, value >> (last - firstChannel));
}
