/*
 * Answers limit queries from a fixed table and feature queries from the Metal device or a second
 * table, with out-of-range indices giving 0 or false.
 */
#include "platform/ios/render/MetalFeatureLimits.h"

#include "platform/linux/metal/Metal.h"

namespace
{
constexpr uint32_t Limits[MetalFeatureLimits::NumLimits] = {31, 31, 16, 8192, 4};
constexpr uint8_t FixedFeatures[2] = {0, 0};
} // namespace

uint32_t MetalFeatureLimits::getLimit(uint32_t index) { return index < NumLimits ? Limits[index] : 0; }

bool MetalFeatureLimits::supportsFeature(uint32_t index, const mtl::Device* device)
{
    switch (index) {
    case 0:
        return device != nullptr && device->supportsFeatureSet(mtl::FeatureSet::iOS_GPUFamily3_v1);
    case 1:
        return device != nullptr && device->supportsFeatureSet(mtl::FeatureSet::iOS_GPUFamily3_v2);
    default:
        // Indices 0 and 1 were handled above, so the subtraction cannot wrap; one-byte elements
        // make sizeof the element count.
        return index - 2 < sizeof(FixedFeatures) && FixedFeatures[index - 2] != 0;
    }
}
