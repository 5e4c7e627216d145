#pragma once

#include "base/shader/ShaderArchiveBlock.h"

#include <cstdint>

class ByteReader;
class File;

// The code trees of CT_MARKOV_HUFFMAN entries: one tree per context of preceding bytes,
// each a string of 9-bit entries (least significant bit first) at its context's offset.
// Entry 0 is the root; a value below 256 is a leaf with that byte, a value v >= 256 an inner
// node whose children are entries 2 (v - 256) + 1 and 2 (v - 256) + 2.
class SymbolCodeTable
{
public:
    SymbolCodeTable() = default;
    SymbolCodeTable(const SymbolCodeTable&) = delete;
    SymbolCodeTable& operator=(const SymbolCodeTable&) = delete;

    // As ShaderArchiveDictionary::read.
    bool load(ByteReader& reader);
    bool save(File& file, uint32_t& storedBytes, uint32_t& rawBytes) const;

    // Writes exactly outputSize bytes, taking input bits from the most significant bit down;
    // the context after byte b is (context * 256 + b) & (contexts - 1). False when the
    // input runs out, a tree passes the end of the data or the context count is no power
    // of two.
    bool decode(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize) const;

    uint32_t getDataSize() const { return static_cast<uint32_t>(m_block.data.size()); }
    uint32_t getNumContexts() const { return static_cast<uint32_t>(m_block.offsets.size()); }

private:
    ShaderArchiveBlock m_block;
};
