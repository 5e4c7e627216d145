#pragma once

#include <cstdint>

// The output colour spaces of the post-processing and display composite programs.
namespace ColorSpaceUtil
{
// "COLORSPACE_LINEAR", "COLORSPACE_SRGB_HWCONVERT", "COLORSPACE_SRGB", "COLORSPACE_REC709",
// "COLORSPACE_BT2020_PQ" for 0-4; null for any other index.
const char* getDefineName(int32_t index);
} // namespace ColorSpaceUtil
