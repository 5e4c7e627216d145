#pragma once

#include <cstdint>
#include <vector>

class DensityMapModifier;

// One state range of a crop type: the crop texel's state bits in place, inclusive bounds at
// the same place, and the ground bits one of which must be set for it to apply (0: always).
struct FieldCropsQueryRange
{
    uint32_t stateMask = 0;
    uint32_t minState = 0;
    uint32_t maxState = 0;
    uint32_t groundMask = 0;
};

struct FieldCropsQueryTypeRanges
{
    static constexpr uint32_t MaxRanges = 4;

    uint16_t numRequired = 0;
    uint16_t numProhibited = 0;
    FieldCropsQueryRange required[MaxRanges];
    FieldCropsQueryRange prohibited[MaxRanges];
};

// A crop map of the query, of the ground map's size, with its ranges by type index.
struct FieldCropsQueryCropMap
{
    DensityMapModifier* cropMapHandle = nullptr;
    // 0 when the map has no type-index channels.
    uint32_t typeIndexMask = 0;
    std::vector<FieldCropsQueryTypeRanges> typeRanges;
};

class FieldCropsQuery
{
public:
    static constexpr uint32_t MaxCropMaps = 16;

    // Whether the texel qualifies: no crop map holds a prohibited state and, when required
    // states are checked, some crop map holds a required one.
    static bool testCropTexel(uint32_t column, uint32_t row, uint32_t numCropMaps,
                              const FieldCropsQueryCropMap* cropMaps, uint32_t groundValue, bool checkRequired);
};
