#pragma once

#include <cstdint>

namespace mtl
{
class Device;
}

// The fixed limits the Metal device's limit queries are computed from, and the few feature
// questions asked of the Metal device.
namespace MetalFeatureLimits
{
constexpr uint32_t NumLimits = 5;

// Limit by index: 0 and 1 → 31, 2 → 16, 3 → 8192 (texture side), 4 → 4 (colour targets);
// 0 for an index out of range.
uint32_t getLimit(uint32_t index);

// 0: feature set iOS GPU family 3 v1 (multisampled depth can be resolved); 1: family 3 v2;
// any other index false. False without a device.
bool supportsFeature(uint32_t index, const mtl::Device* device);
} // namespace MetalFeatureLimits
