// The brle reader over arbitrary bytes, read from a file as the density maps do, into the
// channels and storage the first bytes choose: a chunked map takes the top-left power-of-two
// square of what was read.

#include "fuzz/DensityMapFuzzLayout.h"
#include "fuzz/FuzzMemoryFile.h"
#include "base/io/RLEUtil.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < DensityMapFuzzLayout::Size)
        return 0;
    const DensityMapFuzzLayout layout(data);
    data += DensityMapFuzzLayout::Size;
    size -= DensityMapFuzzLayout::Size;
    // Headers of huge maps are sound input but make slow runs; the reader sizes them alike.
    if (size >= RLEUtil::HeaderSize) {
        uint32_t width, height;
        std::memcpy(&width, data + RLEUtil::OffsetWidth, 4);
        std::memcpy(&height, data + RLEUtil::OffsetHeight, 4);
        if (uint64_t(width) * height > (1u << 20))
            return 0;
    }
    serveNativePaths();
    FuzzMemoryFile file(data, size);
    if (!file.isValid())
        return 0;
    BitVector* read = nullptr;
    uint32_t width = 0, height = 0, bytesPerValue = 0;
    if (!RLEUtil::readFile(file.path().c_str(), read, layout.numChannels, width, height, bytesPerValue)) {
        if (read != nullptr)
            std::abort();
        return 0;
    }
    std::unique_ptr<BitVector> bits(read);
    if (uint64_t(bits->getNumBits()) != uint64_t(width) * height * layout.numChannels)
        std::abort();
    const uint32_t square = std::min(width, height);
    if (!layout.bitVector && square >= ChunkedBitSquare::MinSide) {
        ChunkedBitSquare store(layout.numChannels, layout.numRanges, layout.firsts);
        const uint32_t side = std::bit_floor(square);
        if (!store.setFromBitVector(side, *bits, width))
            std::abort();
        for (uint32_t y = 0; y < side; y += 7)
            for (uint32_t x = 0; x < side; x += 5)
                if (store.readTexel(x, y) != ChunkedBitSquare::readBitVectorTexel(*bits, width, layout.numChannels, x, y))
                    std::abort();
    }
    return 0;
}
