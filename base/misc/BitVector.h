#pragma once

#include <cstdint>

// A large bit array kept in pages of 64 KB, so that no single allocation exceeds 64 KB
// however many bits it holds. Owners address the pages directly: bit i lives in page
// i >> 19, byte (i >> 3) & 0xFFFF of that page, under the mask 1 << (i & 7). Every page
// but the last holds 65536 bytes. With spare bytes the storage has three bytes after the
// last data byte, so a 32-bit access starting at any data byte of the last page stays
// inside it. Not locked: its owners serialise access.
class BitVector
{
public:
    static constexpr uint32_t PageSize = 65536;
    static constexpr uint32_t PageByteMask = PageSize - 1;
    static constexpr uint32_t BitsPerPageShift = 19;
    static constexpr uint32_t NumSpareBytes = 3;

    // An empty vector: no page table, no bits.
    BitVector() = default;
    // Only the lowest bit of initialBit counts: 1 fills every storage byte with 0xFF.
    BitVector(uint32_t numBits, bool spareBytes, uint32_t initialBit);
    ~BitVector();
    BitVector(const BitVector&) = delete;
    BitVector& operator=(const BitVector&) = delete;

    // Creates the storage; a vector that already has storage releases it first. With no
    // bits and no spare bytes there is nothing to store and the vector stays empty, as it
    // does when memory runs out.
    void allocate(uint32_t numBits, bool spareBytes, uint32_t initialBit);
    // Replaces this vector's storage by a copy of the other's (bits, spare flag and bytes).
    void copyFrom(const BitVector& other);
    // Sets every data byte to 0xFF; the spare bytes are left as they are.
    void setAll();
    // Releases every page and the page table; the vector is empty afterwards.
    void release();

    uint32_t getNumBits() const { return m_numBits; }
    bool hasSpareBytes() const { return m_spareBytes; }
    bool isEmpty() const { return m_pages == nullptr; }
    uint8_t** getPages() const { return m_pages; }
    uint32_t getNumPages() const { return m_pages != nullptr ? numPages(storageBytes(m_numBits, m_spareBytes)) : 0; }
    // Bytes held by page `index` (65536 for all but the last).
    uint32_t getPageBytes(uint32_t index) const;

    static uint64_t dataBytes(uint32_t numBits) { return (uint64_t(numBits) + 7) >> 3; }
    static uint64_t storageBytes(uint32_t numBits, bool spareBytes)
    {
        return dataBytes(numBits) + (spareBytes ? NumSpareBytes : 0);
    }
    static uint32_t numPages(uint64_t storageBytes) { return uint32_t((storageBytes + PageByteMask) >> 16); }

    // Single-bit access; the index must be below the bit count.
    bool getBit(uint32_t index) const
    {
        return (m_pages[index >> BitsPerPageShift][(index >> 3) & PageByteMask] >> (index & 7)) & 1;
    }
    void setBit(uint32_t index, bool value)
    {
        uint8_t& byte = m_pages[index >> BitsPerPageShift][(index >> 3) & PageByteMask];
        const uint8_t mask = uint8_t(1u << (index & 7));
        byte = value ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
    }

private:
    bool createStorage(uint32_t numBits, bool spareBytes);

    uint8_t** m_pages = nullptr;
    uint32_t m_numBits = 0;
    bool m_spareBytes = false;
};
