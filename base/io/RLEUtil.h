#pragma once

#include <cstdint>

class BitVector;
class File;

// The brle density-map file: a 21-byte header ("BRLE", version 1, width, height,
// bytesPerValue, runDataLength) and run-length coded texel values of one or two bytes.
// A literal that repeats the one before it is followed by a run count of further copies;
// the largest count of the width chains to another count; after a count the next literal
// starts afresh.
namespace RLEUtil
{
constexpr uint32_t HeaderSize = 21;
constexpr uint32_t Version = 1;
constexpr uint8_t Magic[4] = {'B', 'R', 'L', 'E'};
constexpr uint32_t OffsetVersion = 4;
constexpr uint32_t OffsetWidth = 5;
constexpr uint32_t OffsetHeight = 9;
constexpr uint32_t OffsetBytesPerValue = 13;
constexpr uint32_t OffsetRunDataLength = 17;
constexpr uint32_t ReadBufferSize = 8192;
// A bit vector addresses its bits in 32 bits.
constexpr uint64_t MaxBits = 0xFFFFFFFFull;

// Writes the file through a flushed temporary sibling renamed over the target; false, with
// the old file whole, when it cannot be opened or any byte of it was not written.
bool writeFile(const char* path, const BitVector& bitVector, uint32_t width, uint32_t height, uint32_t numChannels);
// Codes numValues values (value j: valueBits bits at bit j x bitStride) into the file from
// its position; the bytes produced. Nothing for more than 16 bits. failed tells whether a
// write fell short.
uint32_t encode(const BitVector& bitVector, uint32_t numValues, uint32_t bitStride, uint32_t valueBits, File* file,
                bool* failed = nullptr);
// A new all-zero bit vector of width x height texels of numChannels bits, filled from the
// file; the caller owns it. The out sizes are set once the header is read, also when the
// file is then refused (another version, too many bits, a value width other than 1 or 2).
bool readFile(const char* path, BitVector*& bitVector, uint32_t numChannels, uint32_t& width, uint32_t& height,
              uint32_t& bytesPerValue);
// Decodes runDataLength bytes of values of bytesPerValue bytes into value j at bit
// j x bitStride, at most numValues values: literals and runs past the last one are cut.
void decode(File& reader, uint32_t runDataLength, uint32_t bytesPerValue, uint32_t bitStride, uint32_t valueBits,
            uint32_t numValues, BitVector& bitVector);
} // namespace RLEUtil
