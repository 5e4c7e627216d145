/*
 * Supplies the helper functions that generated shader text calls, so that one set of built-in
 * names works in GLSL, HLSL, console HLSL and Metal. Three constant tables pair a built-in's code
 * with the source of its definition in one language. emitPrelude picks a table by target kind and
 * hands it to emitDefinitions, which appends the rows whose code is flagged in the caller's
 * usedBuiltins array. Overloads share a code, either in one text or over several rows, so one flag
 * brings them all in. The tables are constant, and the sink alone is changed.
 */
#include "base/shader/ir/ShaderCodeEmitter.h"

#include "base/shader/ir/ShaderCodeEmitterText.h"
#include "base/string/ChunkedTextBuffer.h"

#include <iterator>

using namespace emitter_text;

namespace
{
// Operator codes of the built-ins whose definitions the prelude holds.
enum PreludeBuiltin : uint32_t
{
    // Each value is also an index into usedBuiltins, so the side that fills that array must use
    // the same numbers. All three tables have a row for code 117, the highest, so for a target
    // with a table the array needs at least 118 entries. Codes 112, 113 and 115 have no name here,
    // and a flag set there is not read.
    Clip = 50,
    Tex2D = 85,
    // Divides the first two coordinates by the fourth and ignores the third: (2, 4, 9, 4) samples
    // at (0.5, 1).
    Tex2DProj = 86,
    Tex2DLod = 87,
    Tex2DGrad = 88,
    Tex3D = 89,
    TexCube = 90,
    TexCubeLod = 91,
    Tex3DLod = 92,
    ITex3DLod = 93,
    ITex2DLod = 94,
    // The unsigned lookups return a signed int4 like the signed ones. Their definitions cast, so a
    // texel value of 2^31 or more arrives as a negative number.
    UTex2DLod = 95,
    Tex2DShadowCmp = 96,
    Tex2DMSFetch = 97,
    Tex2DFetch = 98,
    ITex2DFetch = 99,
    UTex2DFetch = 100,
    // Buffer fetches take no sampler. The texture lookups keep one in their signature even where
    // the body ignores it, so their calls have the same shape.
    BufferFetch = 101,
    IBufferFetch = 102,
    Tex2DSize = 103,
    Tex2DMSSize = 104,
    Tex2DGatherRed = 105,
    Tex2DGatherGreen = 106,
    Tex2DGatherBlue = 107,
    // The HLSL text gathers the red channel, just as Tex2DGatherRed does. The Metal text takes a
    // depth2d, whose gather has no component argument.
    Tex2DGatherDepth = 108,
    Tex2DCalcLod = 109,
    Tex2DCalcLodUnclamped = 110,
    Tex2DGetNumMipLevels = 111,
    // SinCos and Log10 have a row in GlslPrelude alone, so for HLSL and Metal their flags add no
    // text.
    SinCos = 114,
    Log10 = 116,
    UnpackUint4x8 = 117,
};

// One definition: the whole text, and for the HLSL tables the console text where it differs.
struct PreludeDefinition
{
    uint32_t builtin;
    // Complete functions ending in a line break, so texts can be appended back to back. It is
    // filled in every row, since it is also the fallback for consoleText.
    const char* text;
    // Null means that the console target takes the common text unchanged.
    const char* consoleText;
};

// clip of a vector discards when any component is negative, as the language declares it.
#define GLSL_CLIP(T)                                                                                               \
    "void clip(" T " x)\n{\n#ifdef BX_FRAGMENT_SHADER\n    if (any(lessThan(x, " T "(0.0)))) discard;\n#endif\n}\n"
// The discard stands inside the BX_FRAGMENT_SHADER guard because only a fragment function may
// discard. In other stages the function still exists with an empty body, so calls to it compile. A
// component of exactly 0 does not discard.
#define METAL_CLIP(T)                                                                                              \
    "static void clip(" T " x)\n{\n#ifdef BX_FRAGMENT_SHADER\n    if (any(x < 0.0f)) discard_fragment();\n#endif\n}\n"

// GLSL has no log10, so the natural logarithm is scaled by 1/ln(10): for x = 1000, log(x) is about
// 6.9078 and the product about 3. On vectors log works per component.
#define LOG10(T) T " log10(" T " x)\n{\n    return log(x)*0.434294481903252;\n}\n"

// Each row holds all forms of its built-in, so a flag for Clip writes the float, vec2, vec3 and
// vec4 versions together. Texture lookups have no row, and flags for them add nothing to GLSL
// output. unpackUint4x8 puts the lowest byte first: 0x04030201 gives (1, 2, 3, 4), and -1 gives
// 255 four times.
constexpr PreludeDefinition GlslPrelude[] = {
    {Clip,
     "void clip(float x)\n{\n#ifdef BX_FRAGMENT_SHADER\n    if (x < 0.0) discard;\n#endif\n}\n" GLSL_CLIP("vec2")
         GLSL_CLIP("vec3") GLSL_CLIP("vec4"),
     nullptr},
    {SinCos, "void sincos(float a, out float s, out float c)\n{\n    s = sin(a);\n    c = cos(a);\n}\n", nullptr},
    {Log10, LOG10("float") LOG10("vec2") LOG10("vec3") LOG10("vec4"), nullptr},
    {UnpackUint4x8,
     "ivec4 unpackUint4x8(int x)\n{\n    return ivec4(uint(x) & 0xFFU, (uint(x) >> 8U) & 0xFFU, (uint(x) >> 16U) & "
     "0xFFU, (uint(x) >> 24U) & 0xFFU);\n}\n",
     nullptr},
};

#undef LOG10

// Body shared by the tex2DSize overloads, which differ only in texel type. The GetDimensions form
// that accepts a mip level also demands an output for the level count, so numLevels is declared
// and then dropped. For a 1024 by 512 texture, mipLevel 2 returns (256, 128).
#define DIMENSIONS_2D "    uint width; uint height; uint numLevels;\n"                                          \
                      "    t.GetDimensions(mipLevel, width, height, numLevels);\n"                           \
                      "    return int2(width, height);\n"

// Both HLSL targets share this table and differ in method and type names, such as SampleLevel
// against SampleLOD. The console array lookups first round uv.z to a whole slice, so 2.7 reads
// slice 3. Integer textures cannot be filtered, so itex2Dlod, utex2Dlod and itex3Dlod turn the
// coordinates into a texel address and call Load: at lod 0 on a 256 by 128 texture, (0.5, 0.25)
// loads texel (128, 32). Clip has no row because the language already provides it.
constexpr PreludeDefinition HlslPrelude[] = {
    {Tex2D, "float4 tex2D(Texture2D t, SamplerState s, float2 uv)\n{\n    return t.Sample(s, uv);\n}\n", nullptr},
    {Tex2D, "float4 tex2D(Texture2DArray t, SamplerState s, float3 uv)\n{\n    return t.Sample(s, uv);\n}\n",
     "float4 tex2D(Texture2D_Array t, SamplerState s, float3 uv)\n{\n    uv.z = round(uv.z);\n"
     "    return t.Sample(s, uv);\n}\n"},
    {Tex3D, "float4 tex3D(Texture3D t, SamplerState s, float3 uvw)\n{\n    return t.Sample(s, uvw);\n}\n", nullptr},
    {TexCube,
     "float4 texCUBE(TextureCube t, SamplerState s, float3 direction)\n{\n    return t.Sample(s, direction);\n}\n",
     nullptr},
    {TexCubeLod,
     "float4 texCUBElod(TextureCube t, SamplerState s, float3 direction, float lod)\n{\n"
     "    return t.SampleLevel(s, direction, lod);\n}\n",
     "float4 texCUBElod(TextureCube t, SamplerState s, float3 direction, float lod)\n{\n"
     "    return t.SampleLOD(s, direction, lod);\n}\n"},
    {Tex3DLod,
     "float4 tex3Dlod(Texture3D t, SamplerState s, float3 uvw, float lod)\n{\n    return t.SampleLevel(s, uvw, lod);\n}\n",
     "float4 tex3Dlod(Texture3D t, SamplerState s, float3 uvw, float lod)\n{\n    return t.SampleLOD(s, uvw, lod);\n}\n"},
    {ITex3DLod,
     "int4 itex3Dlod(Texture3D<int4> t, SamplerState s, float3 uvw, float lod)\n{\n"
     "    uint width,height,depth;\n    t.GetDimensions(width,height,depth);\n"
     "    int3 UVW = int3(uvw * int3(width,height,depth));\n    return t.Load(int4(UVW, lod));\n}\n",
     nullptr},
    {Tex2DProj,
     "float4 tex2Dproj(Texture2D t, SamplerState s, float4 uvwx)\n{\n    return t.Sample(s, uvwx.xy/uvwx.w);\n}\n",
     nullptr},
    {Tex2DLod,
     "float4 tex2Dlod(Texture2D t, SamplerState s, float2 uv, float lod)\n{\n    return t.SampleLevel(s, uv, lod);\n}\n",
     "float4 tex2Dlod(Texture2D t, SamplerState s, float2 uv, float lod)\n{\n    return t.SampleLOD(s, uv, lod);\n}\n"},
    {Tex2DLod,
     "float4 tex2Dlod(Texture2DArray t, SamplerState s, float3 uv, float lod)\n{\n"
     "    return t.SampleLevel(s, uv, lod);\n}\n",
     "float4 tex2Dlod(Texture2D_Array t, SamplerState s, float3 uv, float lod)\n{\n    uv.z = round(uv.z);\n"
     "    return t.SampleLOD(s, uv, lod);\n}\n"},
    {ITex2DLod,
     "int4 itex2Dlod(Texture2D<int4> t, SamplerState s, float2 uv, float lod)\n{\n    uint width,height;\n"
     "    t.GetDimensions(width,height);\n    int2 UV = int2(uv * int2(width,height));\n"
     "    return t.Load(int3(UV, lod));\n}\n",
     nullptr},
    {UTex2DLod,
     "int4 utex2Dlod(Texture2D<uint4> t, SamplerState s, float2 uv, float lod)\n{\n    uint width,height;\n"
     "    t.GetDimensions(width,height);\n    int2 UV = int2(uv * int2(width,height));\n"
     "    return (int4)t.Load(int3(UV, lod));\n}\n",
     nullptr},
    {Tex2DGrad,
     "float4 tex2Dgrad(Texture2D t, SamplerState s, float2 uv, float2 gradX, float2 gradY)\n{\n"
     "    return t.SampleGrad(s, uv, gradX, gradY);\n}\n",
     "float4 tex2Dgrad(Texture2D t, SamplerState s, float2 uv, float2 gradX, float2 gradY)\n{\n"
     "    return t.SampleGradient(s, uv, gradX, gradY);\n}\n"},
    {Tex2DGrad,
     "float4 tex2Dgrad(Texture2DArray t, SamplerState s, float3 uv, float2 gradX, float2 gradY)\n{\n"
     "    return t.SampleGrad(s, uv, gradX, gradY);\n}\n",
     "float4 tex2Dgrad(Texture2D_Array t, SamplerState s, float3 uv, float2 gradX, float2 gradY)\n{\n"
     "    uv.z = round(uv.z);\n    return t.SampleGradient(s, uv, gradX, gradY);\n}\n"},
    {Tex2DShadowCmp,
     "float tex2DShadowCmp(Texture2D t, SamplerComparisonState s, float2 uv, float depth)\n{\n"
     "    return t.SampleCmpLevelZero(s, uv, depth);\n}\n",
     "float tex2DShadowCmp(Texture2D t, SamplerComparisonState s, float2 uv, float depth)\n{\n"
     "    return t.SampleCmpLOD0(s, uv, depth);\n}\n"},
    {Tex2DMSFetch,
     "float4 tex2DMSFetch(Texture2DMS<float4> t, SamplerState s, int2 uv, int sampleix)\n{\n"
     "    return t.Load(uv, sampleix);\n}\n",
     "float4 tex2DMSFetch(MS_Texture2D<float4> t, SamplerState s, int2 uv, int sampleix)\n{\n"
     "    return t.Load(uv, sampleix);\n}\n"},
    {Tex2DFetch,
     "float4 tex2DFetch(Texture2D t, SamplerState s, int2 uv, int lod)\n{\n    return t.Load(int3(uv, lod));\n}\n",
     nullptr},
    {ITex2DFetch,
     "int4 itex2DFetch(Texture2D<int4> t, SamplerState s, int2 uv, int lod)\n{\n    return t.Load(int3(uv, lod));\n}\n",
     nullptr},
    {UTex2DFetch,
     "int4 utex2DFetch(Texture2D<uint4> t, SamplerState s, int2 uv, int lod)\n{\n"
     "    return (int4)t.Load(int3(uv, lod));\n}\n",
     nullptr},
    {BufferFetch, "float4 bufferFetch(Buffer<float4> t, int coord)\n{\n    return t.Load(coord);\n}\n",
     "float4 bufferFetch(DataBuffer<float4> t, int coord)\n{\n    return t.Load(coord);\n}\n"},
    {IBufferFetch, "int4 ibufferFetch(Buffer<int4> t, int coord)\n{\n    return t.Load(coord);\n}\n",
     "int4 ibufferFetch(DataBuffer<int4> t, int coord)\n{\n    return t.Load(coord);\n}\n"},
    {Tex2DSize, "int2 tex2DSize(Texture2D t, SamplerState s, int mipLevel)\n{\n" DIMENSIONS_2D "}\n", nullptr},
    {Tex2DSize, "int2 tex2DSize(Texture2D<int4> t, SamplerState s, int mipLevel)\n{\n" DIMENSIONS_2D "}\n", nullptr},
    {Tex2DSize, "int2 tex2DSize(Texture2D<uint4> t, SamplerState s, int mipLevel)\n{\n" DIMENSIONS_2D "}\n", nullptr},
    {Tex2DMSSize,
     "int2 tex2DMSSize(Texture2DMS<float4> t, SamplerState s)\n{\n    uint width; uint height; uint numSamples;\n"
     "    t.GetDimensions(width, height, numSamples);\n    return int2(width, height);\n}\n",
     "int2 tex2DMSSize(MS_Texture2D<float4> t, SamplerState s)\n{\n    uint width; uint height; uint numSamples;\n"
     "    t.GetDimensionsFast(width, height, numSamples);\n    return int2(width, height);\n}\n"},
    {Tex2DGatherRed,
     "float4 tex2DGatherRed(Texture2D t, SamplerState s, float2 uv)\n{\n    return t.GatherRed(s, uv);\n}\n", nullptr},
    {Tex2DGatherGreen,
     "float4 tex2DGatherGreen(Texture2D t, SamplerState s, float2 uv)\n{\n    return t.GatherGreen(s, uv);\n}\n",
     nullptr},
    {Tex2DGatherBlue,
     "float4 tex2DGatherBlue(Texture2D t, SamplerState s, float2 uv)\n{\n    return t.GatherBlue(s, uv);\n}\n",
     nullptr},
    {Tex2DGatherDepth,
     "float4 tex2DGatherDepth(Texture2D t, SamplerState s, float2 uv)\n{\n    return t.GatherRed(s, uv);\n}\n",
     nullptr},
    {Tex2DCalcLod,
     "float tex2DCalcLod(Texture2D t, SamplerState s, float2 uv)\n{\n    return t.CalculateLevelOfDetail(s, uv);\n}\n",
     "float tex2DCalcLod(Texture2D t, SamplerState s, float2 uv)\n{\n    return t.GetLOD(s, uv);\n}\n"},
    {Tex2DCalcLod,
     "float tex2DCalcLod(Texture2DArray t, SamplerState s, float2 uv)\n{\n"
     "    return t.CalculateLevelOfDetail(s, uv);\n}\n",
     "float tex2DCalcLod(Texture2DArray t, SamplerState s, float2 uv)\n{\n    return t.GetLOD(s, uv);\n}\n"},
    {Tex2DCalcLodUnclamped,
     "float tex2DCalcLodUnclamped(Texture2D t, SamplerState s, float2 uv)\n{\n"
     "    return t.CalculateLevelOfDetailUnclamped(s, uv);\n}\n",
     "float tex2DCalcLodUnclamped(Texture2D t, SamplerState s, float2 uv)\n{\n    return t.GetLODUnclamped(s, uv);\n}\n"},
    {Tex2DCalcLodUnclamped,
     "float tex2DCalcLodUnclamped(Texture2DArray t, SamplerState s, float2 uv)\n{\n"
     "    return t.CalculateLevelOfDetailUnclamped(s, uv);\n}\n",
     "float tex2DCalcLodUnclamped(Texture2DArray t, SamplerState s, float2 uv)\n{\n"
     "    return t.GetLODUnclamped(s, uv);\n}\n"},
    {Tex2DGetNumMipLevels,
     "int tex2DGetNumMipLevels(Texture2D t, SamplerState s)\n{\n    uint width; uint height; uint numLevels;\n"
     "    t.GetDimensions(0, width, height, numLevels);\n    return numLevels;\n}\n",
     nullptr},
    {Tex2DGetNumMipLevels,
     "int tex2DGetNumMipLevels(Texture2DArray t, SamplerState s)\n{\n"
     "    uint width; uint height; uint elements; uint numLevels;\n"
     "    t.GetDimensions(0, width, height, elements, numLevels);\n    return numLevels;\n}\n",
     nullptr},
    {UnpackUint4x8,
     "int4 unpackUint4x8(int x)\n{\n    return int4((uint)x & 0xFF, ((uint)x >> 8) & 0xFF, ((uint)x >> 16) & 0xFF, "
     "((uint)x >> 24) & 0xFF);\n}\n",
     nullptr},
};

#undef DIMENSIONS_2D

// Reads a buffer element from a 2D texture, which must be 2048 texels wide for the address to be
// right. Element 5000 lies in row floor(5000 / 2048) = 2 and column 5000 - 4096 = 904. The
// arithmetic is in float, which holds whole numbers exactly up to 16777216, so addresses are exact
// up to that coordinate. The text expects the enclosing function to name its parameters t and
// coord.
#define METAL_BUFFER_READ                                                                                          \
    "    uint2 uv = uint2((uint)(coord - floor(coord / 2048.0f) * 2048.0f), (uint)floor(coord / 2048.0f));\n"      \
    "    return t.read(uv);\n"
// Expanded once per texture type, because Metal gives float, depth, int and uint textures distinct
// types. The size queries answer for the given mip level, so 1024 by 512 at level 1 gives (512,
// 256).
#define METAL_SIZE(T)                                                                                              \
    "static int2 tex2DSize(" T " t, sampler s, int mipLevel)\n{\n    uint width = t.get_width(mipLevel);\n"      \
    "    uint height = t.get_height(mipLevel);\n    return int2(width, height);\n}\n"
// Multisampled textures have a single mip level, so there is no mipLevel parameter and the size
// queries take no argument.
#define METAL_MS_SIZE(T)                                                                                           \
    "static int2 tex2DMSSize(" T " t, sampler s)\n{\n    uint width = t.get_width();\n"                          \
    "    uint height = t.get_height();\n    return int2(width, height);\n}\n"

constexpr PreludeDefinition MetalPrelude[] = {
    {Tex2D, "static float4 tex2D(texture2d<float> t, sampler s, float2 uv)\n{\n    return t.sample(s, uv);\n}\n",
     nullptr},
    {Tex2D, "static float4 tex2D(depth2d<float> t, sampler s, float2 uv)\n{\n    return t.sample(s, uv);\n}\n", nullptr},
    {Tex2D,
     "static float4 tex2D(texture2d_array<float> t, sampler s, float3 uv)\n{\n"
     "    return t.sample(s, uv.xy, (uint)round(uv.z));\n}\n",
     nullptr},
    {Tex2DGrad,
     "static float4 tex2Dgrad(texture2d<float> t, sampler s, float2 uv, float2 gradX, float2 gradY)\n{\n"
     "    return t.sample(s, uv, gradient2d(gradX, gradY));\n}\n",
     nullptr},
    {Tex2DGrad,
     "static float4 tex2Dgrad(texture2d_array<float> t, sampler s, float3 uv, float2 gradX, float2 gradY)\n{\n"
     "    return t.sample(s, uv.xy, (uint)round(uv.z), gradient2d(gradX, gradY));\n}\n",
     nullptr},
    {Tex2DProj,
     "static float4 tex2Dproj(texture2d<float> t, sampler s, float4 uvwx)\n{\n"
     "    return t.sample(s, uvwx.xy/uvwx.w);\n}\n",
     nullptr},
    {Tex2DFetch,
     "static float4 tex2DFetch(texture2d<float> t, sampler s, int2 uv, int lod)\n{\n"
     "    return t.read((uint2)uv, lod);\n}\n",
     nullptr},
    {Tex2DFetch,
     "static float4 tex2DFetch(depth2d<float> t, sampler s, int2 uv, int lod)\n{\n"
     "    return t.read((uint2)uv, lod);\n}\n",
     nullptr},
    {ITex2DFetch,
     "static int4 itex2DFetch(texture2d<int> t, sampler s, int2 uv, int lod)\n{\n"
     "    return t.read((uint2)uv, lod);\n}\n",
     nullptr},
    {UTex2DFetch,
     "static int4 utex2DFetch(texture2d<uint> t, sampler s, int2 uv, int lod)\n{\n"
     "    return (int4)t.read((uint2)uv, lod);\n}\n",
     nullptr},
    {Tex2DLod,
     "static float4 tex2Dlod(texture2d<float> t, sampler s, float2 uv, float lod)\n{\n"
     "    return t.sample(s, uv, level(lod));\n}\n",
     nullptr},
    {Tex2DLod,
     "static float4 tex2Dlod(texture2d_array<float> t, sampler s, float3 uv, float lod)\n{\n"
     "    return t.sample(s, uv.xy, (uint)round(uv.z), level(lod));\n}\n",
     nullptr},
    {ITex2DLod,
     "static int4 itex2Dlod(texture2d<int> t, sampler s, float2 uv, float lod)\n{\n"
     "    return t.sample(s, uv, level(lod));\n}\n",
     nullptr},
    {UTex2DLod,
     "static int4 utex2Dlod(texture2d<uint> t, sampler s, float2 uv, float lod)\n{\n"
     "    return (int4)t.sample(s, uv, level(lod));\n}\n",
     nullptr},
    {Tex2DShadowCmp,
     "static float tex2DShadowCmp(depth2d<float> t, sampler s, float2 uv, float depth)\n{\n"
     "    return t.sample_compare(s, uv, depth);\n}\n",
     nullptr},
    {Tex2DMSFetch,
     "static float4 tex2DMSFetch(texture2d_ms<float> t, sampler s, int2 uv, int sampleix)\n{\n"
     "    return t.read((uint2)uv, (uint)sampleix);\n}\n",
     nullptr},
    {Tex2DMSFetch,
     "static float4 tex2DMSFetch(depth2d_ms<float> t, sampler s, int2 uv, int sampleix)\n{\n"
     "    return t.read((uint2)uv, (uint)sampleix);\n}\n",
     nullptr},
    {Tex3D, "static float4 tex3D(texture3d<float> t, sampler s, float3 uvw)\n{\n    return t.sample(s, uvw);\n}\n",
     nullptr},
    {TexCube,
     "static float4 texCUBE(texturecube<float> t, sampler s, float3 direction)\n{\n"
     "    return t.sample(s, direction);\n}\n",
     nullptr},
    {TexCubeLod,
     "static float4 texCUBElod(texturecube<float> t, sampler s, float3 direction, float lod)\n{\n"
     "    return t.sample(s, direction, level(lod));\n}\n",
     nullptr},
    {Tex3DLod,
     "static float4 tex3Dlod(texture3d<float> t, sampler s, float3 uvw, float lod)\n{\n"
     "    return t.sample(s, uvw, level(lod));\n}\n",
     nullptr},
    {ITex3DLod,
     "static int4 itex3Dlod(texture3d<int> t, sampler s, float3 uvw, float lod)\n{\n"
     "    return t.sample(s, uvw, level(lod));\n}\n",
     nullptr},
    {BufferFetch, "static float4 bufferFetch(texture2d<float, access::read> t, int coord)\n{\n" METAL_BUFFER_READ "}\n",
     nullptr},
    {IBufferFetch, "static int4 ibufferFetch(texture2d<int, access::read> t, int coord)\n{\n" METAL_BUFFER_READ "}\n",
     nullptr},
    {Tex2DSize, METAL_SIZE("texture2d<float>"), nullptr},
    {Tex2DSize, METAL_SIZE("depth2d<float>"), nullptr},
    {Tex2DSize, METAL_SIZE("texture2d<int>"), nullptr},
    {Tex2DSize, METAL_SIZE("texture2d<uint>"), nullptr},
    {Tex2DMSSize, METAL_MS_SIZE("depth2d_ms<float>"), nullptr},
    {Tex2DMSSize, METAL_MS_SIZE("texture2d_ms<float>"), nullptr},
    {Clip,
     "static void clip(float x)\n{\n#ifdef BX_FRAGMENT_SHADER\n    if (x < 0.0f) discard_fragment();\n#endif\n}\n" METAL_CLIP(
         "float2") METAL_CLIP("float3") METAL_CLIP("float4"),
     nullptr},
    {Tex2DGatherRed,
     "static float4 tex2DGatherRed(texture2d<float> t, sampler s, float2 uv)\n{\n"
     "    return t.gather(s, uv, int2(0), component::x);\n}\n",
     nullptr},
    {Tex2DGatherGreen,
     "static float4 tex2DGatherGreen(texture2d<float> t, sampler s, float2 uv)\n{\n"
     "    return t.gather(s, uv, int2(0), component::y);\n}\n",
     nullptr},
    {Tex2DGatherBlue,
     "static float4 tex2DGatherBlue(texture2d<float> t, sampler s, float2 uv)\n{\n"
     "    return t.gather(s, uv, int2(0), component::z);\n}\n",
     nullptr},
    {Tex2DGatherDepth,
     "static float4 tex2DGatherDepth(depth2d<float> t, sampler s, float2 uv)\n{\n"
     "    return t.gather(s, uv, int2(0));\n}\n",
     nullptr},
    {UnpackUint4x8,
     "int4 unpackUint4x8(int x)\n{\n    return int4((uint)x & 0xFF, ((uint)x >> 8) & 0xFF, ((uint)x >> 16) & 0xFF, "
     "((uint)x >> 24) & 0xFF);\n}\n",
     nullptr},
    // Metal asks the texture itself for the level of detail and the level count.
    {Tex2DCalcLod,
     "static float tex2DCalcLod(texture2d<float> t, sampler s, float2 uv)\n{\n"
     "    return t.calculate_clamped_lod(s, uv);\n}\n",
     nullptr},
    {Tex2DCalcLodUnclamped,
     "static float tex2DCalcLodUnclamped(texture2d<float> t, sampler s, float2 uv)\n{\n"
     "    return t.calculate_unclamped_lod(s, uv);\n}\n",
     nullptr},
    {Tex2DGetNumMipLevels,
     "static int tex2DGetNumMipLevels(texture2d<float> t, sampler s)\n{\n"
     "    return int(t.get_num_mip_levels());\n}\n",
     nullptr},
};

#undef GLSL_CLIP
#undef METAL_CLIP
#undef METAL_BUFFER_READ
#undef METAL_SIZE
#undef METAL_MS_SIZE

// Taking the table by reference lets the compiler deduce N, so a new row needs no count to be
// updated. usedBuiltins must not be null here; emitPrelude tests it beforehand. No definition
// calls another, so the rows may stand in any order.
template <size_t N>
void emitDefinitions(const PreludeDefinition (&table)[N], const uint8_t* usedBuiltins, bool console,
                     ChunkedTextBuffer& sink)
{
    // Any nonzero flag counts as used, and each matching row is appended once: a flag at 85 writes
    // two forms of tex2D from the HLSL table and three from the Metal table.
    for (const PreludeDefinition& definition : table)
        if (usedBuiltins[definition.builtin] != 0)
            sink.append(console && definition.consoleText != nullptr ? definition.consoleText : definition.text);
}
} // namespace

// The text has to precede the first call to a helper, as these languages need a function declared
// before use. The sink is only appended to, so a second call with the same flags would define the
// functions twice.
void ShaderCodeEmitter::emitPrelude(const uint8_t* usedBuiltins, ShaderTargetKind kind, ChunkedTextBuffer& sink)
{
    if (usedBuiltins == nullptr)
        return;
    // A kind that matches no branch gets no text. The two HLSL kinds read the same table, and the
    // console argument alone tells them apart.
    if (isGlslKind(kind))
        emitDefinitions(GlslPrelude, usedBuiltins, false, sink);
    else if (kind == SHADER_TARGET_HLSL || kind == SHADER_TARGET_CONSOLE_HLSL)
        emitDefinitions(HlslPrelude, usedBuiltins, kind == SHADER_TARGET_CONSOLE_HLSL, sink);
    else if (kind == SHADER_TARGET_METAL)
        emitDefinitions(MetalPrelude, usedBuiltins, false, sink);
}
