#pragma once

#include <cstdint>

// Whole memory buffers as zlib streams (RFC 1950), through the zlib library. Nothing is
// logged; failures are the results. Buffers created here are new[] arrays released by the
// caller.
namespace ZlibUtil
{
// zlib's compressBound of the length; the source is not read. 0 for a negative length or
// one whose bound does not fit.
int32_t getCompressBound(const void* source, int32_t sourceLength);

// compress2 at level 9. With a null destination a buffer of the bound is created and used;
// otherwise destLength is the capacity of the caller's buffer. On failure destLength is 0,
// a buffer created here is released and a caller's buffer stays where it is.
bool compress(const void* source, uint32_t sourceLength, uint8_t*& dest, uint32_t& destLength);

// zlib's uncompress into at most destCapacity bytes; true exactly when zlib reports success.
bool uncompress(const void* source, uint32_t sourceLength, void* dest, uint32_t destCapacity);
// The same, also telling how many bytes came out.
bool uncompress(const void* source, uint32_t sourceLength, void* dest, uint32_t destCapacity,
                uint32_t& producedLength);
} // namespace ZlibUtil
