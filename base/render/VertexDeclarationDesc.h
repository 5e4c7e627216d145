#pragma once

#include <cstdint>

// Attribute slots; the slot number is the attribute index the shaders use.
enum VertexAttributeSlot : uint32_t
{
    BX_ATTR_POSITION = 0,
    BX_ATTR_BLENDWEIGHT = 1,
    BX_ATTR_NORMAL = 2,
    BX_ATTR_COLOR0 = 3,
    BX_ATTR_BLENDINDICES = 4,
    BX_ATTR_TEXCOORD0 = 5,
    BX_ATTR_TEXCOORD1 = 6,
    BX_ATTR_TEXCOORD2 = 7,
    BX_ATTR_TEXCOORD3 = 8,
    BX_ATTR_TANGENT = 9,
    BX_ATTR_COUNT = 10
};

// Vertex attribute formats, with their sizes below.
enum VertexAttributeFormat : uint32_t
{
    VERTEX_FORMAT_NONE = 0,
    VERTEX_FORMAT_FLOAT1 = 1,
    VERTEX_FORMAT_FLOAT2 = 2,
    VERTEX_FORMAT_FLOAT3 = 3,
    VERTEX_FORMAT_FLOAT4 = 4,
    VERTEX_FORMAT_SHORT2 = 5,
    VERTEX_FORMAT_SHORT4 = 6,
    VERTEX_FORMAT_UBYTE4 = 7,
    VERTEX_FORMAT_SHORT2_NORM = 8,
    VERTEX_FORMAT_SHORT4_NORM = 9,
    VERTEX_FORMAT_UBYTE4_NORM = 10,
    VERTEX_FORMAT_COUNT = 11
};

// How the vertex streams of a draw are laid out.
struct VertexDeclarationDesc
{
    static constexpr uint32_t MaxStreams = 4;

    struct Attribute
    {
        uint32_t format = VERTEX_FORMAT_NONE;
        uint32_t stream = 0;
    };

    uint32_t numStreams = 0;
    // 0 per vertex, 1 per instance.
    uint32_t stepFunctions[MaxStreams] = {};
    Attribute attributes[BX_ATTR_COUNT] = {};

    // Bytes of one attribute of the format; 0 for none and values outside the list.
    static uint32_t getFormatSize(uint32_t format);
};
