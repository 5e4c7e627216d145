#pragma once

#include "engine/resource/ResourceDesc.h"

#include <cstdint>

// How a density map is stored: its channel layout, and for chunked storage the compression
// ranges. Part of the resource cache's key: requests for one file with different layouts
// get different maps.
class DensityMapDesc : public ResourceDesc
{
public:
    static constexpr uint32_t MaxChannels = 16;
    static constexpr uint32_t MaxCompressionRanges = 6;
    static constexpr uint32_t MaxCompressionFirstChannels = MaxCompressionRanges - 1;

    // The layout and, for chunked maps, the ranges; every other entry 0.
    ResourceDesc* clone() const override;
    // By channels, type-index channels, storage form, then (chunked) the ranges.
    bool isLess(const ResourceDesc& other) const override;

    // Nonzero: one bit vector; 0: chunked storage.
    uint32_t bitVector = 0;
    uint32_t numChannels = 0;
    uint32_t numTypeIndexChannels = 0;
    // Chunked only: 1 to 6 ranges; range 0 starts at channel 0, range r at the entry r - 1.
    uint32_t numCompressionRanges = 0;
    uint32_t compressionRangeFirstChannel[MaxCompressionFirstChannels] = {};
};
