#pragma once

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapFilter.h"

#include <cstdint>

struct Value;

// The object behind the script class DensityMapFilter: a test on one channel range of one
// map. It listens for the map's end and then keeps its settings with no map, so that it
// matches nothing and, given as a mask, makes the operation report the missing map.
class DensityMapFilterLua : public DensityMap::DeletedListener
{
public:
    static constexpr const char* ClassName = "DensityMapFilter";

    DensityMapFilterLua();
    ~DensityMapFilterLua() override;
    DensityMapFilterLua(const DensityMapFilterLua&) = delete;
    DensityMapFilterLua& operator=(const DensityMapFilterLua&) = delete;

    void onDensityMapDeleted(DensityMap* map) override;

    // The source is a script DensityMapModifier instance (its default filter and channel
    // offset are copied, the channel arguments ignored) or the id of a terrain detail layer
    // or bit-vector map entity. False, the object unchanged, after reporting why not.
    bool resetDensityMapAndChannels(const Value& source, const Value& firstChannel, const Value& numChannels);
    // Unknown words are reported and leave the mode.
    void setTypeIndexCompareMode(const char* word);
    // An unknown word is reported and opens the range to 0 .. 0x7fffffff; the bits are set
    // either way (0 when absent).
    void setValueCompareParams(const char* word, int32_t value1, const Value& value2, const Value& mustHaveBits,
                               const Value& mustNotHaveBits);

    DensityMapFilter filter;
    uint32_t channelOffset = 0;

private:
    // Leaves the old map's list and joins the new one's.
    void assign(const DensityMapFilter& newFilter, uint32_t newChannelOffset);
};
