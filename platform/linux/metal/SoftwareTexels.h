#pragma once

// Texels of every pixel format as the GPU reads and writes them, and texture sampling. Only
// the stand-in's own sources include this.

#include "platform/linux/metal/SoftwareMetal.h"
#include "platform/linux/metal/stdlib/bx_shader_abi.h"

namespace mtl::software
{
enum class ChannelKind
{
    Float, // unorm, float and depth formats read as floats
    Uint,
    Sint
};

ChannelKind channelKind(PixelFormat format);
bool isSrgbFormat(PixelFormat format);
// Channels the format stores (depth formats: 1).
uint32_t channelCount(PixelFormat format);

// One sample as RGBA: missing channels read as 0, alpha as 1; sRGB colour decoded to linear.
// Integer formats give their values' bits in the floats.
void decodeTexel(PixelFormat format, const uint8_t* texel, float rgba[4]);
// The reverse: clamped to the format's range, rounded to nearest, sRGB encoded.
void encodeTexel(PixelFormat format, const float rgba[4], uint8_t* texel);

float srgbToLinear(float value);
float linearToSrgb(float value);

// The sampler state as the shader runtime holds it.
bx_sampler toShaderSampler(const SamplerDescriptor& descriptor);

// Filtered samples at a level of detail already chosen (lod) with the anisotropic probe axis
// (texels of level 0; zero for none). coord holds 1 to 3 normalised (or texel) coordinates.
void sampleTexture(const SoftwareTexture& texture, const bx_sampler& sampler, const float* coord, uint32_t array,
                   float lod, const float* axis, uint32_t probes, const int* offset, float out[4]);
// sampleTexture of a 2D or 2D-array texture with one probe, without the general set-up.
void sampleTexture2D(const SoftwareTexture& texture, const bx_sampler& sampler, const float* coord, uint32_t array,
                     float lod, const int* offset, float out[4]);
// sampleLod2D, then sampleTexture2D, with the same bits, in one call, for the usual sample:
// an RGBA8 or BGRA8 texture (sRGB or not) with mips, both filters linear, the mip filter linear
// or nearest, sides clamped to the edge or repeating a power of two, no anisotropy.
// usualSample2D gives it for a texture and sampler it takes, null for any other; d as
// sampleLod2D's.
using UsualSample2D = void (*)(const SoftwareTexture& texture, const bx_sampler& sampler, const float* coord,
                               uint32_t array, const float d[4], float bias, const int* offset, float out[4]);
UsualSample2D usualSample2D(const SoftwareTexture& texture, const bx_sampler& sampler);
// sampleTexture2D at level zero with the same bits, for a texture and sampler as usualSample2D
// takes but of any mip filter and level count, and also of R8, RG8 and RG11B10 textures; null
// for any other.
using LevelZeroSample2D = void (*)(const SoftwareTexture& texture, const bx_sampler& sampler, const float* coord,
                                   uint32_t array, const int* offset, float out[4]);
LevelZeroSample2D levelZeroSample2D(const SoftwareTexture& texture, const bx_sampler& sampler);
// The face of a cube direction and its coordinates on it (faces +X, -X, +Y, -Y, +Z, -Z).
uint32_t cubeFace(const float* direction, float st[2]);
// sampleTexture of a cube texture with one probe, at the face and coordinates cubeFace gave.
void sampleCubeFace(const SoftwareTexture& texture, const bx_sampler& sampler, uint32_t face, const float st[2],
                    float lod, const int* offset, float out[4]);
// sampleCubeFace with the same bits for an RGBA8 or BGRA8 cube with a mip filter and a sampler
// as usualSample2D takes; null for any other.
using UsualCubeFace = void (*)(const SoftwareTexture& texture, const bx_sampler& sampler, uint32_t face,
                               const float st[2], float lod, const int* offset, float out[4]);
UsualCubeFace usualCubeFace(const SoftwareTexture& texture, const bx_sampler& sampler);
// A sampler's class for SoftwareTexture::sampleRoad (1 to SamplerRoads), or 0 where no
// settled road takes it: the classes are the usual roads' samplers (linear filters, no
// anisotropy, sides clamped to the edge or repeating) by mip filter and repeating sides.
uint32_t samplerRoad(const bx_sampler& sampler);
// How a settled sample goes: the road rtSample would choose field by field, with the function
// usualSample2D, levelZeroSample2D or usualCubeFace gives while vector sampling is on (null
// where it gives none: then sampleLod2D and sampleTexture2D, or sampleCubeFace).
enum class SampleRoadKind : uint32_t
{
    Plain,        // none settled
    Levels2D,     // derivatives and a level, then the UsualSample2D
    LevelZero2D,  // no derivatives: the LevelZeroSample2D
    CubeLevels,   // the face, derivatives and level, then the UsualCubeFace
    CubeLevelZero // the face, then the UsualCubeFace at level 0
};
std::array<SoftwareTexture::SampleRoad, SoftwareTexture::SamplerRoads> settleSampleRoads(const SoftwareTexture& texture);
// Whether the SSE4.1 filters run (setVectorSampling): a settled road is taken only then.
extern std::atomic<bool> g_settledRoadsOn;
inline bool settledRoadsOn() { return g_settledRoadsOn.load(std::memory_order_relaxed); }
// The same with each tap compared against reference before filtering.
float sampleCompare(const SoftwareTexture& texture, const bx_sampler& sampler, const float* coord, uint32_t array,
                    float reference, float lod, const int* offset);
// The four texels a bilinear sample at level 0 reads, of one component.
void gatherTexture(const SoftwareTexture& texture, const bx_sampler& sampler, const float* coord, uint32_t array,
                   const int* offset, uint32_t component, float out[4]);
// The texel at integer coordinates (zero outside).
void readTexel(const SoftwareTexture& texture, const uint32_t* coord, uint32_t array, uint32_t sample, uint32_t lod,
               float out[4]);
// Level of detail, anisotropic axis and probe count from the coordinate's derivatives.
float selectLod(const SoftwareTexture& texture, const bx_sampler& sampler, const float* dx, const float* dy,
                uint32_t dimensions, float bias, float axis[3], uint32_t& probes);
// selectLod of a 2D coordinate without anisotropy: d holds dx, then dy, of both coordinates.
float selectLod2D(const SoftwareTexture& texture, const bx_sampler& sampler, const float d[4], float bias);
// The level a sample filters with: selectLod2D's, or zero where that is at most zero (a level
// at or below zero samples as zero does: the magnifying filter on level 0), found without the
// logarithm for footprints of at most a texel.
float sampleLod2D(const SoftwareTexture& texture, const bx_sampler& sampler, const float d[4], float bias);
} // namespace mtl::software
