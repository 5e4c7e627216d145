/*
 * Manages the page table behind the bit array. Both allocate and copyFrom go through
 * createStorage, which drops the old pages and makes uninitialised new ones that the caller then
 * fills. Page count and page sizes are not stored but derived from the bit count and spare flag,
 * so those two fields must match the pages whenever they are walked.
 */
#include "base/misc/BitVector.h"

#include <cstring>
#include <new>

BitVector::BitVector(uint32_t numBits, bool spareBytes, uint32_t initialBit)
{
    allocate(numBits, spareBytes, initialBit);
}

BitVector::~BitVector()
{
    release();
}

uint32_t BitVector::getPageBytes(uint32_t index) const
{
    const uint64_t total = storageBytes(m_numBits, m_spareBytes);
    const uint32_t count = getNumPages();
    if (index >= count)
        return 0;
    // With 524288 bits and spare bytes the total is 65539, so page 0 holds 65536 bytes and page 1
    // only the 3 spare ones.
    return index + 1 < count ? PageSize : uint32_t(total - uint64_t(count - 1) * PageSize);
}

bool BitVector::createStorage(uint32_t numBits, bool spareBytes)
{
    release();
    const uint64_t total = storageBytes(numBits, spareBytes);
    if (total == 0)
        return false;
    const uint32_t count = numPages(total);
    // The () zeroes the table, so release can delete a partly filled one: the entries not reached
    // are null.
    m_pages = new (std::nothrow) uint8_t*[count]();
    if (m_pages == nullptr)
        return false;
    // Set before the loop, because getPageBytes and release compute from them.
    m_numBits = numBits;
    m_spareBytes = spareBytes;
    for (uint32_t i = 0; i < count; ++i) {
        m_pages[i] = new (std::nothrow) uint8_t[getPageBytes(i)];
        if (m_pages[i] == nullptr) {
            release();
            return false;
        }
    }
    return true;
}

void BitVector::allocate(uint32_t numBits, bool spareBytes, uint32_t initialBit)
{
    if (!createStorage(numBits, spareBytes))
        return;
    const int fill = (initialBit & 1) ? 0xFF : 0x00;
    const uint32_t count = getNumPages();
    for (uint32_t i = 0; i < count; ++i)
        memset(m_pages[i], fill, getPageBytes(i));
}

void BitVector::copyFrom(const BitVector& other)
{
    // Without this check createStorage would free the very pages to be copied.
    if (&other == this)
        return;
    if (other.isEmpty()) {
        release();
        return;
    }
    if (!createStorage(other.m_numBits, other.m_spareBytes))
        return;
    const uint32_t count = getNumPages();
    for (uint32_t i = 0; i < count; ++i)
        memcpy(m_pages[i], other.m_pages[i], getPageBytes(i));
}

void BitVector::setAll()
{
    if (m_pages == nullptr)
        return;
    // Whole pages first, then the data part of the last page holding data.
    uint64_t remaining = dataBytes(m_numBits);
    // Ends with the data bytes, so a last page holding only spare bytes isn't touched.
    for (uint32_t i = 0; remaining > 0; ++i) {
        const uint32_t n = remaining < PageSize ? uint32_t(remaining) : PageSize;
        memset(m_pages[i], 0xFF, n);
        remaining -= n;
    }
}

void BitVector::release()
{
    if (m_pages != nullptr) {
        // Must be read before the fields below are reset, since it depends on them.
        const uint32_t count = getNumPages();
        for (uint32_t i = 0; i < count; ++i)
            delete[] m_pages[i];
        delete[] m_pages;
    }
    m_pages = nullptr;
    m_numBits = 0;
    m_spareBytes = false;
}
