#pragma once

#include <cstdint>

class DensityMap;

// The settings of one filter or mask over a density map's texels.
struct DensityMapFilter
{
    static constexpr uint32_t TypeCompareEqual = 0;
    static constexpr uint32_t TypeCompareNotEqual = 1;
    static constexpr uint32_t TypeCompareAlways = 2;

    // Null makes the filter unusable.
    DensityMap* densityMap = nullptr;
    uint32_t typeCompareMode = TypeCompareEqual;
    uint32_t typeIndex = 0;
    // Absolute: the channel offset is already added.
    uint32_t firstChannel = 0;
    uint32_t numChannels = 0;
    int32_t minValue = 0;
    int32_t maxValue = 0x7fffffff;
    // 0: no test; else the value shares at least one bit with it.
    uint32_t mustHaveBits = 0;
    uint32_t mustNotHaveBits = 0;
};

// A main filter expanded for one operation, with the kernels' scratch and change records.
struct DensityMapFilterState
{
    DensityMap* densityMap = nullptr;
    uint32_t numTypeIndexChannels = 0;
    uint32_t firstChannel = 0;
    uint32_t numChannels = 0;
    uint32_t channelMask = 0;
    uint32_t typeIndexMask = 0;
    // Neither type-index bits nor the filter's channel bits.
    uint32_t preservedBitsMask = 0;
    uint32_t typeCompareMode = DensityMapFilter::TypeCompareEqual;
    uint32_t typeIndex = 0;
    int32_t minValue = 0;
    int32_t maxValue = 0x7fffffff;
    uint32_t mustHaveBits = 0;
    uint32_t mustNotHaveBits = 0;
    uint32_t currentValue = 0;
    uint32_t currentType = 0;
    uint8_t changed = 0;
    uint8_t typeChanged = 0;
    uint32_t changedTypesMask = 0;
};

// The inputs and counters of one operation; each ends with its filter state.
// The filter with its channel range cut to its map: a range from or past the end is empty.
DensityMapFilter clipChannelsToMap(const DensityMapFilter& filter);
// The per-operation state of a filter (masks and channel fields); one without a map has no
// type channels.
DensityMapFilterState makeFilterState(const DensityMapFilter& filter);

struct DensityMapGetOperation
{
    uint32_t sum = 0;
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    int32_t returnValueShift = 0;
    DensityMapFilterState filter;
};

struct DensityMapSetOperation
{
    uint32_t sum = 0;
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    uint32_t value = 0;
    // -1 keeps the type index.
    int32_t newTypeIndex = -1;
    int32_t returnValueShift = 0;
    DensityMapFilterState filter;
};

struct DensityMapAddOperation
{
    uint32_t sum = 0;
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    // The sum of new minus old values.
    int32_t netChange = 0;
    int32_t delta = 0;
    int32_t newTypeIndex = -1;
    int32_t returnValueShift = 0;
    DensityMapFilterState filter;
};

struct DensityMapSetTypeOperation
{
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    int32_t newTypeIndex = -1;
    DensityMapFilterState filter;
};
