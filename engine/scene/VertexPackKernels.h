#pragma once

#include <cstdint>

// Element-wise conversions of whole float streams into the packed vertex values, in wide
// vector code compiled for one instruction set each and picked at run time. Each gives
// exactly the bits of the plain per-value conversion: rounded half away from zero, clamped,
// NaN as 0. Destinations hold count rounded up to a multiple of ConvertGranule values.
namespace VertexPackKernels
{
constexpr uint32_t ConvertGranule = 32;

struct Converters
{
    // value x 32767 as a 16-bit normalised value.
    void (*shorts)(const float* source, uint32_t count, int16_t* destination);
    // value / 8 x 32767, the texture-coordinate range.
    void (*texShorts)(const float* source, uint32_t count, int16_t* destination);
    // value x 255 + bias truncated within 0 to 255.
    void (*bytes)(const float* source, uint32_t count, float bias, uint8_t* destination);
};

// Null when the processor cannot run them.
const Converters* avx2Converters();
const Converters* avx512Converters();
} // namespace VertexPackKernels
