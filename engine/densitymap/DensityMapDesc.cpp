#include "engine/densitymap/DensityMapDesc.h"

#include <algorithm>
#include <iterator>
#include <tuple>

bool DensityMapDesc::isLess(const ResourceDesc& other) const
{
    // One resource type, one descriptor class.
    const auto& o = static_cast<const DensityMapDesc&>(other);
    const auto key = [](const DensityMapDesc& d) {
        return std::tie(d.flags, d.numChannels, d.numTypeIndexChannels, d.numCompressionValuesPlusOne);
    };
    if (key(*this) != key(o))
        return key(*this) < key(o);
    return std::lexicographical_compare(std::begin(compressionValues), std::end(compressionValues),
                                        std::begin(o.compressionValues), std::end(o.compressionValues));
}
