#pragma once

#include <cstdint>

// Whole memory buffers compressed with LZMA. A buffer is the 5 property bytes as the LZMA
// SDK writes them (byte 0 = (pb * 5 + lp) * 9 + lc, bytes 1-4 the little-endian dictionary
// size) followed by the raw stream without end marker. The buffer does not record the
// plain size: callers keep it and pass it back to uncompress. Nothing is logged; failures
// are the results. Buffers created here are new[] arrays released by the caller.
namespace LZMAUtil
{
constexpr uint32_t PropertiesSize = 5;

// n + n / 3 + 133: what a caller's output buffer for compress needs; the input is not
// read. 0 for a negative length or one whose bound does not fit.
int32_t getCompressBound(const void* input, int32_t length);

// Compresses at SDK level 5 (high) or 2. `output` is a caller buffer of at least the bound,
// or null to have one created. On failure the output length is 0 and a buffer created here
// is released again.
bool compress(const void* input, uint32_t length, uint8_t*& output, uint32_t& outputLength, bool highCompression);

// Level 2 into a new buffer that is handed out only when it is strictly smaller than the
// input; otherwise output is null, the length 0 and the result false.
bool compressIfSmaller(const void* input, uint32_t length, uint8_t*& output, uint32_t& outputLength);

// True only when exactly `expectedLength` bytes came out of exactly the whole buffer.
bool uncompress(const void* input, uint32_t length, void* output, uint32_t expectedLength);
} // namespace LZMAUtil
