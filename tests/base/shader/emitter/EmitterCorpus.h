/*
 * Supplies a fixed table of complete shader programs, each holding a vertex function main_vp and a
 * fragment function main_fp in one source string. The structure that main_vp returns is also the
 * parameter type of main_fp, so the two stages share one declaration of the values passed between
 * them. Fragment functions return nothing and write through output calls instead. The entries
 * differ in the language features they bring together, so a test that walks the whole table covers
 * uniforms, samplers, control flow, casts and system values.
 */
#pragma once

// Small shading-language programs for the emitter's tests. Every program follows the
// engine's convention: the stage functions take their structure as In and build the
// returned structure in a variable named Out.

#include <vector>

namespace emitter_corpus
{
// One table entry, filled by position in the order name, source, flag. A new member belongs at the
// end, or every initialiser below has to change; an entry that leaves off the last value gets
// false for it.
struct Program
{
    // A label for people, with spaces and commas in it. It suits trace messages, but GoogleTest
    // accepts only letters, digits and underscores in parameter names, so it cannot serve as one
    // unchanged.
    const char* name;
    // The text of both stages together. Adjacent literals are joined by the C++ compiler, so a
    // function can be spread over several lines here and still be one line of shader source; only
    // the written newline escapes break it. Pointing at literals means that nothing has to be
    // freed and the text lives as long as the process.
    const char* source;
    bool glslEs; // expressible in GLSL ES 3.2
};

// Being inline, the function can be defined in a header used by several test sources, and they all
// share the one static table inside it.
inline const std::vector<Program>& programs()
{
    // Built on the first call. Some entries depend on exact index or bit arithmetic. In the branch
    // program, i & 3 keeps the index within the four offsets, so i = 5 reads element 1. In the
    // cast program, i0 = 1 and i1 = 2 shift left to (4, 8), right to (2, 4), and the exclusive or
    // with (3, 5) gives (1, 1); flip is then true and bits is (1, 1). The packed program passes 2
    // + 2 + 3 + 1 components besides the position, exactly two groups of four.
    static const std::vector<Program> all = {
        {"textured",
         "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float2 uv : BX_ATTR_TEXCOORD0; };\n"
         "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float2 uv : TEXCOORDn; };\n"
         "uniform float4x4 worldViewProj;\n"
         "uniform float4 tint;\n"
         "sampler2D baseMap;\n"
         "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = mul(In.pos, worldViewProj);"
         " Out.uv = In.uv; return Out; }\n"
         "void main_fp(VS_OUTPUT In) { setColorOutput(0, tex2D(baseMap, In.uv) * tint); }\n",
         true},
        {"packed varyings and two samplers",
         "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float3 normal : BX_ATTR_NORMAL;"
         " float2 uv : BX_ATTR_TEXCOORD0; float2 uv1 : BX_ATTR_TEXCOORD1; };\n"
         "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float2 uv : TEXCOORDn; float2 uv1 : TEXCOORDn;"
         " float3 normal : TEXCOORDn; float fog : TEXCOORDn; };\n"
         "uniform float4x4 worldViewProj;\n"
         "uniform float3 lightDir;\n"
         "uniform float3 fogColor;\n"
         "uniform float fogScale;\n"
         "sampler2D diffuseMap;\n"
         "sampler2D detailMap;\n"
         "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = mul(In.pos, worldViewProj);"
         " Out.uv = In.uv; Out.uv1 = In.uv1 * 4.0; Out.normal = In.normal; Out.fog = saturate(Out.pos.z * fogScale);"
         " return Out; }\n"
         "void main_fp(VS_OUTPUT In) { float3 n = normalize(In.normal); float l = max(dot(n, lightDir), 0.0);"
         " float4 c = tex2D(diffuseMap, In.uv) * tex2D(detailMap, In.uv1);"
         " float3 lit = lerp(c.xyz * l, fogColor, In.fog); setColorOutput(0, float4(lit, c.w)); }\n",
         true},
        {"branches, loops and outputs",
         "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float4 color : BX_ATTR_COLOR0; int vid : BX_SYSTEM_VERTEXID; };\n"
         "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float4 color : TEXCOORDn; float4 extra : TEXCOORDn; };\n"
         "uniform float4 offsets[4];\n"
         "uniform float scales[3];\n"
         "uniform float count;\n"
         "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; float4 p = In.pos;"
         " for (int i = 0; i < int(count); i++) { p = p + offsets[i & 3]; }"
         " if (In.vid > 2) p.x = p.x * scales[In.vid - 3]; else p.y = -p.y;"
         " Out.pos = p; Out.color = In.color; Out.extra = (In.color > float4(0.5, 0.5, 0.5, 0.5)) ? In.color : p;"
         " return Out; }\n"
         "void main_fp(VS_OUTPUT In) { float4 c = In.color; if (c.w < 0.5) { c = c * 2.0; }"
         " bool4 big = c >= In.extra; float m = min(c.x, In.extra.y);"
         " setColorOutput(0, c); setColorOutput(2, float4(m, big.x ? 1.0 : 0.0, 0.0, 1.0));"
         " setDepthOutput(c.z); }\n",
         true},
        {"named blocks and three-vectors",
         "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float3 normal : BX_ATTR_NORMAL; };\n"
         "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float3 color : TEXCOORDn; };\n"
         "uniform float4x4 viewProj : A;\n"
         "uniform float3 ambient : A;\n"
         "uniform float3 diffuse : A;\n"
         "uniform float4x2 skew : B;\n"
         "uniform float2 weights[2] : B;\n"
         "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = mul(In.pos, viewProj);"
         " float2 w = mul(In.pos, skew) * weights[1];"
         " Out.color = ambient + diffuse * In.normal.y + float3(w, weights[0].x); return Out; }\n"
         "void main_fp(VS_OUTPUT In) { setColorOutput(0, float4(In.color * ambient, 1.0)); }\n",
         true},
        {"utility built-ins",
         "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float2 uv : BX_ATTR_TEXCOORD0; };\n"
         "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float2 uv : TEXCOORDn; };\n"
         "struct FS_GLOBALS { float4 value; };\n"
         "sampler2D baseMap;\n"
         "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; float s; float c; sincos(In.pos.x, s, c);"
         " Out.pos = In.pos * float4(s, c, log10(In.pos.z + 2.0), 1.0); Out.uv = In.uv; return Out; }\n"
         "void main_fp(VS_OUTPUT In) { float4 c = tex2Dlod(baseMap, In.uv, 0.0); clip(c.w - 0.5);"
         " setColorOutput(0, c * frac(In.uv.x)); }\n",
         true},
        {"vertex textures and system values",
         "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float2 uv : BX_ATTR_TEXCOORD0;"
         " int iid : BX_SYSTEM_INSTANCEID; };\n"
         "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float2 uv : TEXCOORDn; };\n"
         "sampler2D heightMap;\n"
         "samplerBuffer instanceData;\n"
         "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; float h = tex2Dlod(heightMap, In.uv, 0.0).x;"
         " float4 o = bufferFetch(instanceData, In.iid);"
         " Out.pos = In.pos + float4(o.xyz, 0.0) + float4(0.0, h, 0.0, 0.0); Out.uv = normalize(In.uv);"
         " return Out; }\n"
         "void main_fp(VS_OUTPUT In) { setColorOutput(0, tex2D(heightMap, normalize(In.uv))); }\n",
         true},
        {"casts, matrices and integer operations",
         "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; float4 w : BX_ATTR_BLENDWEIGHT;"
         " float4 idx : BX_ATTR_BLENDINDICES; };\n"
         "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float3 n : TEXCOORDn; float2 bits : TEXCOORDn; };\n"
         "uniform float4x4 world;\n"
         "uniform float4 bones[8];\n"
         "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; float4 sum = float4(0.0, 0.0, 0.0, 0.0);"
         " int i0 = int(In.idx.x); int i1 = int(In.idx.y);"
         " sum += bones[i0 & 7] * In.w.x; sum += bones[i1 % 8] * In.w.y;"
         " float3x3 m = (float3x3)world; Out.n = mul(sum.xyz, m);"
         " int2 b = int2(i0, i1) << 2; int2 c = (b >> int2(1, 1)) ^ int2(3, 5);"
         " bool flip = !(c.x > c.y) && (i0 != i1);"
         " Out.bits = float2(c) * (flip ? 1.0 : -1.0); Out.pos = mul(In.pos + sum, world); return Out; }\n"
         "void main_fp(VS_OUTPUT In) { float3 n = In.n; float s = max(n.x, 0.0) + fmod(In.bits.x, 3.0);"
         " float2 r = float2(s, atan2(n.y, n.z)); setColorOutput(0, float4(r, frac(s), 1.0)); }\n",
         true},
        {"buffer fetch",
         "struct VS_INPUT { float4 pos : BX_ATTR_POSITION; };\n"
         "struct VS_OUTPUT { float4 pos : BX_OUT_POSITION; float index : TEXCOORDn; };\n"
         "samplerBuffer palette;\n"
         "VS_OUTPUT main_vp(VS_INPUT In) { VS_OUTPUT Out; Out.pos = In.pos; Out.index = In.pos.w * 16.0;"
         " return Out; }\n"
         "void main_fp(VS_OUTPUT In) { setColorOutput(0, bufferFetch(palette, int(In.index))); }\n",
         true},
        // Stage structures of any name: the stage functions still take their members apart.
        {"stage structures named freely",
         "struct DebugVertexInput { float3 pos : BX_ATTR_POSITION; float4 color : BX_ATTR_COLOR0; };\n"
         "struct DebugVertexOutput { float4 pos : BX_OUT_POSITION; float4 color : TEXCOORD0;"
         " float4 clipPosition : TEXCOORD1; };\n"
         "uniform float4x4 viewProj;\n"
         "DebugVertexOutput main_vp(DebugVertexInput In) { DebugVertexOutput Out;"
         " Out.pos = mul(viewProj, float4(In.pos, 1.0)); Out.clipPosition = Out.pos; Out.color = In.color;"
         " return Out; }\n"
         "void main_fp(DebugVertexOutput In) { float3 ndc = In.clipPosition.xyz / In.clipPosition.w;"
         " clip(1.0 - ndc.z); setColorOutput(0, In.color); }\n",
         true},
    };
    // The reference stays valid until the program exits, and because the table is const and never
    // refilled, callers may keep pointers to its entries and rely on their order.
    return all;
}
} // namespace emitter_corpus
