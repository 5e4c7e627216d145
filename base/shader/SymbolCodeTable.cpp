/*
 * Decodes bytes with one code tree per context of preceding bytes, all kept in an archive block
 * that load fills and save writes; each decoded byte also picks the tree for the next.
 */
#include "base/shader/SymbolCodeTable.h"

#include <bit>

bool SymbolCodeTable::load(ByteReader& reader)
{
    return m_block.read(reader);
}

bool SymbolCodeTable::save(File& file, uint32_t& storedBytes, uint32_t& rawBytes) const
{
    return m_block.write(file, storedBytes, rawBytes);
}

bool SymbolCodeTable::decode(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize) const
{
    const uint64_t contexts = m_block.offsets.size();
    if (!std::has_single_bit(contexts))
        return false;
    const uint8_t* data = m_block.data.data();
    const uint64_t dataSize = m_block.data.size();
    const uint64_t inputBits = uint64_t(inputSize) * 8;
    uint64_t bit = 0;
    uint64_t context = 0;
    for (uint32_t out = 0; out < outputSize; ++out) {
        const uint64_t treeBit = uint64_t(m_block.offsets[context]) * 8;
        uint32_t entry = 0;
        for (;;) {
            // Nine bits always span two bytes.
            const uint64_t position = treeBit + 9 * uint64_t(entry);
            const uint64_t byte = position / 8;
            if (byte + 1 >= dataSize)
                return false;
            const uint32_t value = ((data[byte] | uint32_t(data[byte + 1]) << 8) >> (position % 8)) & 0x1FFu;
            if (value < 256) {
                output[out] = static_cast<uint8_t>(value);
                context = (context * 256 + value) & (contexts - 1);
                break;
            }
            if (bit >= inputBits)
                return false;
            const uint32_t next = (input[bit / 8] >> (7 - bit % 8)) & 1u;
            ++bit;
            // A value of 258 with input bit 1 leads to entry 2 * 2 + 1 + 1 = 6. Each step down
            // uses up one input bit, so the walk ends even if a tree loops back; a root that is
            // itself a leaf uses none.
            entry = 2 * (value - 256) + 1 + next;
        }
    }
    return true;
}
