#pragma once

#include <cstdint>
#include <vector>

class ByteReader;
class File;

// The block that the archive's dictionary and its code-tree table are stored as: u32 data
// length, u32 stored length, the stored bytes (plain when both lengths are equal, else an
// LZMAUtil buffer), u32 entry count and that many u32 offsets into the data.
struct ShaderArchiveBlock
{
    std::vector<uint8_t> data;
    std::vector<uint32_t> offsets;

    // False when the block does not fit in what is left of the reader or its data length
    // passes ShaderArchiveFormat::MaxRawSize. Data that does not decompress leaves the
    // block empty, with the reader behind it, and is no failure of the archive.
    bool read(ByteReader& reader);
    // Compresses the data when that makes it smaller. storedBytes and rawBytes receive the
    // block's size with the compressed and with the plain data.
    bool write(File& file, uint32_t& storedBytes, uint32_t& rawBytes) const;
    void clear();
};
