/*
 * Copies and orders density map descriptors, so that they can serve in a cache key. Both
 * operations take the number of range entries that count from one helper. A copy therefore ranks
 * equal to its source, neither being less, even when the source has stray values in entries its
 * layout does not use.
 */
#include "engine/densitymap/DensityMapDesc.h"

#include <algorithm>
#include <tuple>

namespace
{
// Chunked descriptors use only their first n - 1 first channels; counts out of range use none.
uint32_t usedFirstChannels(const DensityMapDesc& d)
{
    // A count of 0 must stop here: the unsigned subtraction below would wrap, and the minimum
    // would then give 5 entries. With 3 ranges the result is 2.
    if (d.bitVector != 0 || d.numCompressionRanges == 0)
        return 0;
    return std::min(d.numCompressionRanges - 1, DensityMapDesc::MaxCompressionFirstChannels);
}
} // namespace

ResourceDesc* DensityMapDesc::clone() const
{
    auto* copy = new DensityMapDesc;
    copy->bitVector = bitVector;
    copy->numChannels = numChannels;
    copy->numTypeIndexChannels = numTypeIndexChannels;
    if (bitVector == 0) {
        copy->numCompressionRanges = numCompressionRanges;
        std::copy_n(compressionRangeFirstChannel, usedFirstChannels(*this), copy->compressionRangeFirstChannel);
    }
    return copy;
}

bool DensityMapDesc::isLess(const ResourceDesc& other) const
{
    // One resource type, one descriptor class.
    const auto& o = static_cast<const DensityMapDesc&>(other);
    const auto key = [](const DensityMapDesc& d) { return std::tie(d.numChannels, d.numTypeIndexChannels, d.bitVector); };
    if (key(*this) != key(o))
        return key(*this) < key(o);
    if (bitVector != 0)
        return false;
    if (numCompressionRanges != o.numCompressionRanges)
        return numCompressionRanges < o.numCompressionRanges;
    // Storage form and range count are equal by now, so this length holds for both arrays.
    const uint32_t used = usedFirstChannels(*this);
    return std::lexicographical_compare(compressionRangeFirstChannel, compressionRangeFirstChannel + used,
                                        o.compressionRangeFirstChannel, o.compressionRangeFirstChannel + used);
}
