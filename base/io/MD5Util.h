#pragma once

#include <cstdint>

// MD5 digests (RFC 1321), used as names and keys, never for security. A digest is 16 bytes.
namespace MD5Util
{
static constexpr uint32_t DigestSize = 16;

struct Context
{
    uint32_t state[4];     // chaining words A, B, C, D
    uint32_t bitCount[2];  // message length in bits, low word first
    uint8_t buffer[64];    // the incomplete block
};

void init(Context& context);
void update(Context& context, const uint8_t* bytes, uint32_t length);
// Writes the digest, then clears the whole context: init it again before reuse.
void final(Context& context, uint8_t* digest);
void computeDigest(const uint8_t* bytes, uint32_t length, uint8_t* digest);
} // namespace MD5Util
