// The BDM reader over arbitrary bytes into a store of the layout the first bytes choose, so
// that range conversion is reached. A file it takes is written and read back unchanged; a
// file it refuses leaves the store as it was.

#include "fuzz/DensityMapFuzzLayout.h"
#include "engine/densitymap/ChunkedBitSquare.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
bool sameTexels(const ChunkedBitSquare& a, const ChunkedBitSquare& b)
{
    if (a.getSide() != b.getSide())
        return false;
    for (uint32_t y = 0; y < a.getSide(); ++y)
        for (uint32_t x = 0; x < a.getSide(); ++x)
            if (a.readTexel(x, y) != b.readTexel(x, y))
                return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < DensityMapFuzzLayout::Size)
        return 0;
    const DensityMapFuzzLayout layout(data);
    data += DensityMapFuzzLayout::Size;
    size -= DensityMapFuzzLayout::Size;
    ChunkedBitSquare store(layout.numChannels, layout.numRanges, layout.firsts);
    if (!store.create(32, true))
        std::abort();
    ChunkedBitSquare before(layout.numChannels, layout.numRanges, layout.firsts);
    before.create(32, true);
    if (!store.readBdm(data, uint32_t(size))) {
        if (!sameTexels(store, before))
            std::abort();
        return 0;
    }
    uint32_t length = 0;
    const std::unique_ptr<uint8_t[]> written = store.writeBdm(length, true);
    ChunkedBitSquare again(layout.numChannels, layout.numRanges, layout.firsts);
    if (!again.readBdm(written.get(), length) || !sameTexels(store, again))
        std::abort();
    return 0;
}
