/*
 * Decides whether one texel qualifies by its crop and ground values. Prohibited ranges of all maps
 * are tested before any required one, so a prohibited state in a later map outweighs a required
 * state in an earlier one.
 */
#include "engine/densitymap/FieldCropsQuery.h"

#include "engine/densitymap/ChunkedBitSquare.h"

namespace
{
bool applies(const FieldCropsQueryRange& range, uint32_t value, uint32_t groundValue)
{
    if (range.groundMask != 0 && (range.groundMask & groundValue) == 0)
        return false;
    // The state is compared without shifting: with mask 0xF0 and bounds 0x20 to 0x40, value 0x35
    // becomes 0x30 and matches.
    const uint32_t state = value & range.stateMask;
    return range.minState <= state && state <= range.maxState;
}
} // namespace

bool FieldCropsQuery::testCropTexel(uint32_t column, uint32_t row, uint32_t numCropMaps,
                                    const FieldCropsQueryCropMap* cropMaps, uint32_t groundValue, bool checkRequired)
{
    // Without crop maps the texel qualifies even when required states are checked.
    if (numCropMaps == 0)
        return true;
    if (numCropMaps > MaxCropMaps)
        numCropMaps = MaxCropMaps;
    // The crop value of each map, 0 for none.
    uint32_t crops[MaxCropMaps] = {};
    for (uint32_t m = 0; m < numCropMaps; ++m) {
        const FieldCropsQueryCropMap& map = cropMaps[m];
        const uint32_t v = ChunkedBitSquare::readValue(*map.cropMapHandle, column, row);
        const uint32_t type = v & map.typeIndexMask;
        // A skipped map keeps 0 in crops, so the second pass indexes typeRanges only with types
        // that passed this bound.
        if (v == 0 || type >= map.typeRanges.size())
            continue;
        const FieldCropsQueryTypeRanges& ranges = map.typeRanges[type];
        for (uint32_t k = 0; k < ranges.numProhibited && k < FieldCropsQueryTypeRanges::MaxRanges; ++k) {
            if (applies(ranges.prohibited[k], v, groundValue))
                return false;
        }
        crops[m] = v;
    }
    if (!checkRequired)
        return true;
    for (uint32_t m = 0; m < numCropMaps; ++m) {
        if (crops[m] == 0)
            continue;
        const FieldCropsQueryTypeRanges& ranges = cropMaps[m].typeRanges[crops[m] & cropMaps[m].typeIndexMask];
        for (uint32_t k = 0; k < ranges.numRequired && k < FieldCropsQueryTypeRanges::MaxRanges; ++k) {
            if (applies(ranges.required[k], crops[m], groundValue))
                return true;
        }
    }
    return false;
}
