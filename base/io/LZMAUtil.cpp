/*
 * Wraps the LZMA SDK's single-call coder and decoder around one layout: the coder properties
 * first, then the raw stream. The uncompressed length is not stored, so callers must keep it and
 * pass it to uncompress. Both compressing functions check the size bound, provide a worst-case
 * buffer and share encode; they differ in who may supply the buffer and in whether a result that
 * saves nothing is accepted.
 */
#include "base/io/LZMAUtil.h"

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include <cstdlib>
#include <new>

namespace
{
void* sdkAlloc(void*, size_t size) { return size != 0 ? malloc(size) : nullptr; }
void sdkFree(void*, void* address) { free(address); }
ISzAlloc g_sdkAlloc = {sdkAlloc, sdkFree};

constexpr int HighLevel = 5;
constexpr int NormalLevel = 2;

// Capacity after the header: n + n / 3 + 128, counted wide so that a huge n cannot wrap.
uint64_t streamCapacity(uint32_t length) { return uint64_t(length) + length / 3 + 128; }

// Keeps the bound within int32_t, the type getCompressBound answers in. 3000 input bytes need 3000
// + 1000 + 128, plus 5 for the properties: 4133.
bool fitsBound(uint32_t length) { return streamCapacity(length) + LZMAUtil::PropertiesSize <= INT32_MAX; }

// The SDK's single-call compressor with every setting but the level at its default.
bool encode(const void* input, uint32_t length, uint8_t* output, uint32_t& outputLength, int level)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = level;
    // Goes in as the room available and comes back as the bytes used.
    SizeT streamLength = SizeT(streamCapacity(length));
    SizeT propsLength = LZMAUtil::PropertiesSize;
    static const uint8_t nothing = 0;
    // Empty input may come with a null pointer; the coder is given a real address all the same.
    const uint8_t* source = input != nullptr ? static_cast<const uint8_t*>(input) : &nothing;
    // The 0 after the properties' size asks for no end mark, which is why uncompress expects a
    // stream that finishes without one.
    const SRes result = LzmaEncode(output + LZMAUtil::PropertiesSize, &streamLength, source, length, &props, output,
                                   &propsLength, 0, nullptr, &g_sdkAlloc, &g_sdkAlloc);
    if (result != SZ_OK || propsLength != LZMAUtil::PropertiesSize)
        return false;
    outputLength = uint32_t(streamLength + LZMAUtil::PropertiesSize);
    return true;
}
} // namespace

int32_t LZMAUtil::getCompressBound(const void*, int32_t length)
{
    // 0 means the length is negative or too large to compress.
    if (length < 0 || !fitsBound(uint32_t(length)))
        return 0;
    return int32_t(streamCapacity(uint32_t(length)) + PropertiesSize);
}

bool LZMAUtil::compress(const void* input, uint32_t length, uint8_t*& output, uint32_t& outputLength,
                        bool highCompression)
{
    outputLength = 0;
    if ((input == nullptr && length != 0) || !fitsBound(length))
        return false;
    uint8_t* created = nullptr;
    // A null output asks for a new[] buffer that the caller must delete[]. A buffer passed in must
    // hold getCompressBound bytes, as its size is not checked here.
    if (output == nullptr) {
        created = new (std::nothrow) uint8_t[streamCapacity(length) + PropertiesSize];
        if (created == nullptr)
            return false;
    }
    uint8_t* buffer = created != nullptr ? created : output;
    uint32_t total = 0;
    if (!encode(input, length, buffer, total, highCompression ? HighLevel : NormalLevel)) {
        // Null when the caller's buffer was used, so only a buffer made here is freed; the output
        // pointer is left as it was.
        delete[] created;
        return false;
    }
    output = buffer;
    outputLength = total;
    return true;
}

bool LZMAUtil::compressIfSmaller(const void* input, uint32_t length, uint8_t*& output, uint32_t& outputLength)
{
    output = nullptr;
    outputLength = 0;
    if ((input == nullptr && length != 0) || !fitsBound(length))
        return false;
    uint8_t* buffer = new (std::nothrow) uint8_t[streamCapacity(length) + PropertiesSize];
    if (buffer == nullptr)
        return false;
    uint32_t total = 0;
    // The total includes the properties, so 100 bytes must shrink to 99 or fewer in all. Empty
    // input is therefore refused every time.
    if (!encode(input, length, buffer, total, NormalLevel) || total >= length) {
        delete[] buffer;
        return false;
    }
    output = buffer;
    outputLength = total;
    return true;
}

bool LZMAUtil::uncompress(const void* input, uint32_t length, void* output, uint32_t expectedLength)
{
    // Shorter than the header there is no stream at all (and length - 5 would wrap).
    if (input == nullptr || length < PropertiesSize || (output == nullptr && expectedLength != 0))
        return false;
    // Gives the decoder a valid address when nothing is expected and output is null; with a limit
    // of 0 no byte is stored there.
    static uint8_t nowhere = 0;
    const uint8_t* buffer = static_cast<const uint8_t*>(input);
    const SizeT streamLength = length - PropertiesSize;
    // Both sizes go in as limits and come back as the amounts really used, which the final test
    // compares with what was expected.
    SizeT consumed = streamLength;
    SizeT produced = expectedLength;
    ELzmaStatus status;
    const SRes result = LzmaDecode(output != nullptr ? static_cast<uint8_t*>(output) : &nowhere, &produced,
                                   buffer + PropertiesSize, &consumed, buffer, PropertiesSize, LZMA_FINISH_ANY,
                                   &status, &g_sdkAlloc);
    // A last match cut off by a too small expected length also uses up the whole input; only a
    // decoder that ended cleanly at the limit has seen the stream end there.
    return result == SZ_OK && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK && produced == expectedLength &&
           consumed == streamLength;
}
