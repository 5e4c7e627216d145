// Constant-buffer layouts are read from the shader cache in the user's profile. A record
// that is accepted must serialise back to exactly the bytes it was read from.
#include "base/render/ConstantBufferLayout.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the fuzzer's bytes, so that any read past them is seen.
    std::vector<uint8_t> input(data, data + size);
    const uint32_t available = uint32_t(size);
    ConstantBufferLayout layout("before");
    const uint32_t consumed = layout.deserialize(input.empty() ? nullptr : input.data(), available);
    if (consumed == 0) {
        if (layout.getName() != "before" || layout.getNumEntries() != 0)
            __builtin_trap();
        return 0;
    }
    if (consumed > available || layout.getSerializedSize() != consumed)
        __builtin_trap();
    std::vector<uint8_t> out(consumed);
    if (layout.serialize(out.data()) != consumed || memcmp(out.data(), data, consumed) != 0)
        __builtin_trap();
    layout.finalize();
    return 0;
}
