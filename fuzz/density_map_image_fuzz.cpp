// Density maps come with maps and mods as images (grey or colour, 8 or 16 bits a component),
// read into the channel layout the scene names. The first three bytes choose the layout
// (fuzz/DensityMapFuzzLayout.h), the rest is the image file. A map it takes holds a size its
// storage allows and no texel above its channels; a refused file leaves no storage.
#include "fuzz/DensityMapFuzzLayout.h"
#include "fuzz/FuzzMemoryFile.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceTypeId.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < DensityMapFuzzLayout::Size)
        return 0;
    const DensityMapFuzzLayout layout(data);
    serveNativePaths();
    FuzzMemoryFile file(data + DensityMapFuzzLayout::Size, size - DensityMapFuzzLayout::Size);
    if (!file.isValid())
        return 0;
    DensityMapDesc desc;
    desc.bitVector = layout.bitVector ? 1u : 0u;
    desc.numChannels = layout.numChannels;
    desc.numCompressionRanges = layout.numRanges;
    for (uint32_t r = 1; r < layout.numRanges; ++r)
        desc.compressionRangeFirstChannel[r - 1] = layout.firsts[r - 1];
    DensityMap map("fuzz", ResourceTypeDensityMap, &desc, nullptr);
    const std::string path = file.path();
    if (!map.loadFromFile(path.c_str())) {
        if (map.getStore() != nullptr || map.getBitVector() != nullptr)
            std::abort();
        return 0;
    }
    const uint32_t width = map.getWidth(), height = map.getHeight();
    if (map.isChunked()) {
        const ChunkedBitSquare* store = map.getStore();
        if (store == nullptr || width != height || !std::has_single_bit(width) || width < ChunkedBitSquare::MinSide ||
            store->getSide() != width)
            std::abort();
        for (uint32_t y = 0; y < width; y += 7)
            for (uint32_t x = 0; x < width; x += 5)
                if ((store->readTexel(x, y) & ~map.getChannelMask()) != 0)
                    std::abort();
    } else {
        const BitVector* bits = map.getBitVector();
        if (bits == nullptr || uint64_t(bits->getNumBits()) != uint64_t(width) * height * map.getNumChannels())
            std::abort();
    }
    return 0;
}
