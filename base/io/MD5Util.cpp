/*
 * Hashes a message in pieces: input is gathered into 64-byte blocks, each full block is folded
 * into the four chaining words, and padding plus the message length closes the last one. A context
 * goes through init, then update for each piece, then final, whose padding runs through update
 * again. bitCount also tells how full the buffer is.
 */
#include "base/io/MD5Util.h"

#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"

// Must stand before md5.h, which offers the Weak namespace only when this is defined.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cstring>

namespace
{
// The block compression is the library's; the buffering around it is RFC 1321's.
void transform(uint32_t* state, const uint8_t* block)
{
    uint32_t words[16];
    for (uint32_t i = 0; i < 16; ++i)
        words[i] = FileReadUtil::getUInt32LE(block + 4 * i);
    CryptoPP::Weak::MD5::Transform(state, words);
}

void finish(MD5Util::Context& context, uint8_t* digest)
{
    // The length is saved before padding, since update counts the padding bytes too.
    uint8_t length[8];
    FileReadUtil::putUInt32LE(length, context.bitCount[0]);
    FileReadUtil::putUInt32LE(length + 4, context.bitCount[1]);
    const uint32_t used = (context.bitCount[0] >> 3) & 63;
    static const uint8_t padding[64] = {0x80};
    // Fills up to 56 bytes modulo 64, leaving 8 for the length: 3 bytes used take 53 more, 60 used
    // take 60 more.
    MD5Util::update(context, padding, used < 56 ? 56 - used : 120 - used);
    MD5Util::update(context, length, 8);
    for (uint32_t i = 0; i < MD5Util::DigestSize / 4; ++i)
        FileReadUtil::putUInt32LE(digest + 4 * i, context.state[i]);
}
} // namespace

void MD5Util::init(Context& context)
{
    std::memset(&context, 0, sizeof(context));
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
}

void MD5Util::update(Context& context, const uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr && length > 0) {
        LogManager::getInstance().printError("Error: MD5 update without bytes.\n");
        return;
    }
    uint32_t used = (context.bitCount[0] >> 3) & 63;
    // The shift loses the top three bits of length; length >> 29 below brings them into the high
    // word.
    const uint32_t bits = length << 3;
    context.bitCount[0] += bits;
    if (context.bitCount[0] < bits)
        ++context.bitCount[1];
    context.bitCount[1] += length >> 29;

    uint32_t i = 0;
    // With 60 bytes waiting, 10 new ones give 4 to complete the block and leave 6 for the buffer's
    // start.
    if (used + length >= 64) {
        i = 64 - used;
        std::memcpy(context.buffer + used, bytes, i);
        transform(context.state, context.buffer);
        for (; length - i >= 64; i += 64)
            transform(context.state, bytes + i);
        used = 0;
    }
    if (length > i)
        std::memcpy(context.buffer + used, bytes + i, length - i);
}

void MD5Util::final(Context& context, uint8_t* digest)
{
    if (digest == nullptr)
        LogManager::getInstance().printError("Error: MD5 digest without an output.\n");
    else
        finish(context, digest);
    std::memset(&context, 0, sizeof(context));
}

void MD5Util::computeDigest(const uint8_t* bytes, uint32_t length, uint8_t* digest)
{
    Context context;
    init(context);
    update(context, bytes, length);
    final(context, digest);
}
