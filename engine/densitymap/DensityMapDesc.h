#pragma once

#include "engine/resource/ResourceDesc.h"

#include <cstdint>

// The load options of a density map: its channel layout and compression. Requests for one
// file with different options get different maps.
class DensityMapDesc : public ResourceDesc
{
public:
    static constexpr uint32_t MaxCompressionValues = 5;

    ResourceDesc* clone() const override { return new DensityMapDesc(*this); }
    // By flags, channels, type-index channels, then the compression values.
    bool isLess(const ResourceDesc& other) const override;

    uint32_t flags = 0;
    uint32_t numChannels = 0;
    uint32_t numTypeIndexChannels = 0;
    // The number of compression values plus one; 0 when none was set.
    uint32_t numCompressionValuesPlusOne = 0;
    uint32_t compressionValues[MaxCompressionValues] = {};
};
