#pragma once

#include "base/shader/ShaderArchiveBlock.h"

#include <cstdint>

class ByteReader;
class File;

// The byte strings that CT_DICT entries of a shader archive refer to, carried once per
// archive and written back unchanged.
class ShaderArchiveDictionary
{
public:
    ShaderArchiveDictionary() = default;
    ShaderArchiveDictionary(const ShaderArchiveDictionary&) = delete;
    ShaderArchiveDictionary& operator=(const ShaderArchiveDictionary&) = delete;

    // Replaces the contents with the block at the reader. False when the block is damaged
    // (the archive is corrupt); a block that does not decompress leaves the dictionary empty.
    bool read(ByteReader& reader);
    bool write(File& file, uint32_t& storedBytes, uint32_t& rawBytes) const;

    // Expands a CT_DICT entry: a byte a >= 128 copies the next a - 127 bytes; a byte a < 128
    // and two more b1, b2 copy (a & 31) + 4 bytes from the data at
    // offsets[((a >> 5) & 3) * 65536 + b2 * 256 + b1]. True only when the input ends exactly
    // with the output full and every reference lies inside the table and the data.
    bool decode(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize) const;

    uint32_t getDataSize() const { return static_cast<uint32_t>(m_block.data.size()); }
    uint32_t getNumOffsets() const { return static_cast<uint32_t>(m_block.offsets.size()); }

private:
    ShaderArchiveBlock m_block;
};
