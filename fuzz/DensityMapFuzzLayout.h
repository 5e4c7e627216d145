#pragma once

// The density-map layout the first three bytes of a fuzz input choose: channels - 1 in the
// low nibble, bit vector storage in bit 4, then a mask of the channels that start a range.

#include <cstddef>
#include <cstdint>

struct DensityMapFuzzLayout
{
    static constexpr size_t Size = 3;

    uint32_t numChannels = 1;
    bool bitVector = false;
    uint32_t numRanges = 1;
    uint32_t firsts[5] = {};

    DensityMapFuzzLayout(const uint8_t* data)
    {
        numChannels = (data[0] & 15u) + 1;
        bitVector = (data[0] & 0x10) != 0;
        const uint32_t mask = uint32_t(data[1]) | uint32_t(data[2]) << 8;
        for (uint32_t c = 1; c < numChannels && numRanges < 6; ++c)
            if ((mask >> c) & 1)
                firsts[numRanges++ - 1] = c;
    }
};
