#pragma once

#include <cstdint>

// Element-wise conversions of whole float streams into the packed vertex values, in wide
// vector code compiled for one instruction set each and picked at run time. Each gives
// exactly the bits of the plain per-value conversion: rounded half away from zero, clamped,
// NaN as 0. Destinations hold count rounded up to a multiple of ConvertGranule values.
namespace VertexPackKernels
{
constexpr uint32_t ConvertGranule = 32;

// The slots a packed vertex has after its position, as bits of a layout number.
constexpr uint32_t LayoutFourWeights = 1; // weight bytes and index bytes
constexpr uint32_t LayoutNormalSlot = 2;
constexpr uint32_t LayoutColors = 4;
constexpr uint32_t LayoutTangents = 8;
constexpr uint32_t LayoutFourthLane = 16; // the normal slot's fourth value is a generic value or an index

// Every stream a layout reads, each holding a value for every vertex; generic is null when
// the fourth lane is the single-weight index in lastLane.
struct Streams
{
    const float* positions;
    const float* weights;
    const float* normals;
    const float* generic;
    const uint8_t* lastLane;
    const float* colors;
    const uint8_t* indices;
    const float* texCoords;
    const float* tangents;
};

struct Converters
{
    // value x 32767 as a 16-bit normalised value.
    void (*shorts)(const float* source, uint32_t count, int16_t* destination);
    // value / 8 x 32767, the texture-coordinate range.
    void (*texShorts)(const float* source, uint32_t count, int16_t* destination);
    // value x 255 + bias truncated within 0 to 255.
    void (*bytes)(const float* source, uint32_t count, float bias, uint8_t* destination);
    // Whole vertices of a layout with no more than one texture set, written straight to the
    // output from the start; returns how many (a few at the end are left to the caller). Null
    // where the level has none.
    uint32_t (*interleave)(uint32_t layout, uint32_t texCoordSlots, const Streams& streams, uint32_t count,
                           uint8_t* output);
};

// Null when the processor cannot run them.
const Converters* avx2Converters();
const Converters* avx512Converters();
} // namespace VertexPackKernels
