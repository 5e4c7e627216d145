// LZMA and zlib buffers come from pak entries, shader archives and saved crop state.
// The first four bytes give the expected plain length (kept small), the rest is the buffer.
#include "base/io/LZMAUtil.h"
#include "base/io/ZlibUtil.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t expected = 0;
    memcpy(&expected, data, 4);
    expected &= 0x3FFFF;
    const uint8_t* buffer = data + 4;
    const uint32_t length = uint32_t(size - 4);
    std::vector<uint8_t> out(expected);
    LZMAUtil::uncompress(buffer, length, out.data(), expected);
    uint32_t produced = 0;
    ZlibUtil::uncompress(buffer, length, out.data(), expected, produced);
    if (produced > expected)
        __builtin_trap();
    return 0;
}
