#include "engine/scene/VertexFormatUtil.h"

#include "engine/geometry/TriangleSet.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t SkinMask = TriangleSet::FormatBlendWeights | TriangleSet::FormatSingleWeight;

bool hasFourWeights(uint32_t mask)
{
    return (mask & SkinMask) == TriangleSet::FormatBlendWeights;
}

bool hasSingleWeight(uint32_t mask)
{
    return (mask & SkinMask) == SkinMask;
}

bool hasNormalSlot(uint32_t mask)
{
    return (mask & TriangleSet::FormatNormals) != 0 || hasSingleWeight(mask);
}

// value x factor, rounded half away from zero, within the 16-bit range (NaN gives 0).
// Branch-free: the signs of real meshes are random, and mispredicted branches would
// dominate the packing.
inline int16_t toShort(float value, float factor)
{
    float r = value * factor;
    r += std::copysign(0.5f, r); // -0 gives -0.5, which truncates to 0 as +0.5 does
    r = r == r ? r : 0.0f;
    r = r < -32768.0f ? -32768.0f : r;
    r = r > 32767.0f ? 32767.0f : r;
    return static_cast<int16_t>(static_cast<int32_t>(r));
}

// Truncated toward zero, within 0 to 255 (NaN gives 0).
inline uint8_t toByte(float scaled)
{
    float r = scaled > 0.0f ? scaled : 0.0f;
    r = r < 255.0f ? r : 255.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(r));
}

inline uint8_t* putShorts(uint8_t* out, const int16_t* values, uint32_t count)
{
    std::memcpy(out, values, count * sizeof(int16_t));
    return out + count * sizeof(int16_t);
}
} // namespace

namespace VertexFormatUtil
{
void fillVertexDeclarationDesc(uint32_t mask, VertexDeclarationDesc& desc)
{
    desc.numStreams = 1;
    desc.attributes[BX_ATTR_POSITION].format = VERTEX_FORMAT_FLOAT3;
    if (hasFourWeights(mask)) {
        desc.attributes[BX_ATTR_BLENDWEIGHT].format = VERTEX_FORMAT_UBYTE4_NORM;
        desc.attributes[BX_ATTR_BLENDINDICES].format = VERTEX_FORMAT_UBYTE4;
    }
    if (hasNormalSlot(mask))
        desc.attributes[BX_ATTR_NORMAL].format = VERTEX_FORMAT_SHORT4_NORM;
    if ((mask & TriangleSet::FormatColors) != 0)
        desc.attributes[BX_ATTR_COLOR0].format = VERTEX_FORMAT_UBYTE4_NORM;
    if ((mask & TriangleSet::FormatTangents) != 0)
        desc.attributes[BX_ATTR_TANGENT].format = VERTEX_FORMAT_SHORT4_NORM;
    for (uint32_t set = 0; set < TriangleSet::NumTexCoordSets; ++set)
        if ((mask & TriangleSet::getTexCoordFormat(set)) != 0)
            desc.attributes[BX_ATTR_TEXCOORD0 + set].format = VERTEX_FORMAT_SHORT2_NORM;
    for (VertexDeclarationDesc::Attribute& attribute : desc.attributes)
        attribute.stream = 0;
}

int32_t getVertexAttributeMask(uint32_t mask)
{
    int32_t bits = 1 << BX_ATTR_POSITION;
    if (hasFourWeights(mask))
        bits |= (1 << BX_ATTR_BLENDWEIGHT) | (1 << BX_ATTR_BLENDINDICES);
    if (hasNormalSlot(mask))
        bits |= 1 << BX_ATTR_NORMAL;
    if ((mask & TriangleSet::FormatColors) != 0)
        bits |= 1 << BX_ATTR_COLOR0;
    for (uint32_t set = 0; set < TriangleSet::NumTexCoordSets; ++set)
        if ((mask & TriangleSet::getTexCoordFormat(set)) != 0)
            bits |= 1 << (BX_ATTR_TEXCOORD0 + set);
    if ((mask & TriangleSet::FormatTangents) != 0)
        bits |= 1 << BX_ATTR_TANGENT;
    return bits;
}

int32_t getBlendWeightMode(uint32_t mask)
{
    for (uint32_t set = 0; set < TriangleSet::NumTexCoordSets; ++set)
        if ((mask & TriangleSet::getTexCoordFormat(set)) != 0)
            return static_cast<int32_t>(set);
    return -1;
}

void getVertexAttributeOffsets(const VertexDeclarationDesc& desc, int32_t& position, int32_t& normal,
                               int32_t& tangent)
{
    position = normal = tangent = -1;
    uint32_t offsets[VertexDeclarationDesc::MaxStreams] = {};
    for (uint32_t slot = 0; slot < BX_ATTR_COUNT; ++slot) {
        const VertexDeclarationDesc::Attribute& attribute = desc.attributes[slot];
        const uint32_t size = VertexDeclarationDesc::getFormatSize(attribute.format);
        if (size == 0 || attribute.stream >= VertexDeclarationDesc::MaxStreams)
            continue;
        const auto offset = static_cast<int32_t>(offsets[attribute.stream]);
        if (slot == BX_ATTR_POSITION)
            position = offset;
        else if (slot == BX_ATTR_NORMAL)
            normal = offset;
        else if (slot == BX_ATTR_TANGENT)
            tangent = offset;
        offsets[attribute.stream] += size;
    }
}

uint32_t getStreamStride(const VertexDeclarationDesc& desc, uint32_t stream)
{
    uint32_t stride = 0;
    for (const VertexDeclarationDesc::Attribute& attribute : desc.attributes)
        if (attribute.stream == stream)
            stride += VertexDeclarationDesc::getFormatSize(attribute.format);
    return stride;
}

uint32_t getPackedVertexSize(uint32_t mask, bool forceFirstTexCoord)
{
    VertexDeclarationDesc desc;
    fillVertexDeclarationDesc(forceFirstTexCoord ? mask | TriangleSet::FormatTexCoords0 : mask, desc);
    return getStreamStride(desc, 0);
}

void createBuffersFromTriangleSet(const TriangleSet& set, bool forceFirstTexCoord, void* output)
{
    const uint32_t mask = set.getVertexFormat();
    const bool fourWeights = hasFourWeights(mask);
    const bool singleWeight = hasSingleWeight(mask);
    const bool normalSlot = hasNormalSlot(mask);
    const bool zeroFirstTexCoord = forceFirstTexCoord && (mask & TriangleSet::FormatTexCoords0) == 0;

    const float* positions = set.getPositions();
    const float* normals = (mask & TriangleSet::FormatNormals) != 0 ? set.getNormals() : nullptr;
    const float* generic = (mask & TriangleSet::FormatGeneric) != 0 ? set.getGeneric() : nullptr;
    const float* colors = set.getColors();
    const float* tangents = set.getTangents();
    const float* weights = fourWeights ? set.getBlendWeights() : nullptr;
    const uint8_t* blendIndices = (fourWeights || singleWeight) ? set.getBlendIndices() : nullptr;
    const bool hasColors = (mask & TriangleSet::FormatColors) != 0;
    const bool hasTangents = (mask & TriangleSet::FormatTangents) != 0;
    // The layout follows the mask; a stream that is gone packs as zeros.
    uint32_t numTexCoordSets = 0;
    const float* texCoords[TriangleSet::NumTexCoordSets] = {};
    for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k)
        if ((mask & TriangleSet::getTexCoordFormat(k)) != 0)
            texCoords[numTexCoordSets++] = set.getTexCoords(k);

    constexpr float ShortScale = 32767.0f;
    constexpr float TexCoordScale = 0.125f;
    auto* out = static_cast<uint8_t*>(output);
    const uint32_t count = set.getNumVertices();
    for (uint32_t v = 0; v < count; ++v) {
        if (positions != nullptr)
            std::memcpy(out, positions + v * 3, 12);
        else
            std::memset(out, 0, 12);
        out += 12;
        if (fourWeights) {
            for (uint32_t k = 0; k < 4; ++k)
                out[k] = weights != nullptr ? toByte(weights[v * 4 + k] * 255.0f) : 0;
            out += 4;
        }
        if (normalSlot) {
            int16_t n[4] = {0, 0, 0, 0};
            if (normals != nullptr)
                for (uint32_t k = 0; k < 3; ++k)
                    n[k] = toShort(normals[v * 3 + k], ShortScale);
            if (generic != nullptr)
                n[3] = toShort(generic[v], ShortScale);
            else if (singleWeight && blendIndices != nullptr)
                n[3] = blendIndices[v];
            out = putShorts(out, n, 4);
        }
        if (hasColors) {
            for (uint32_t k = 0; k < 4; ++k)
                out[k] = colors != nullptr ? toByte(colors[v * 4 + k] * 255.0f + 0.5f) : 0;
            out += 4;
        }
        if (fourWeights) {
            for (uint32_t k = 0; k < 4; ++k)
                out[k] = blendIndices != nullptr ? blendIndices[v * 4 + k] : 0;
            out += 4;
        }
        if (zeroFirstTexCoord) {
            std::memset(out, 0, 4);
            out += 4;
        }
        for (uint32_t k = 0; k < numTexCoordSets; ++k) {
            const float* uv = texCoords[k];
            const int16_t t[2] = {uv != nullptr ? toShort(uv[v * 2] * TexCoordScale, ShortScale) : int16_t{0},
                                  uv != nullptr ? toShort(uv[v * 2 + 1] * TexCoordScale, ShortScale) : int16_t{0}};
            out = putShorts(out, t, 2);
        }
        if (hasTangents) {
            int16_t t[4] = {0, 0, 0, 0};
            if (tangents != nullptr)
                for (uint32_t k = 0; k < 4; ++k)
                    t[k] = toShort(tangents[v * 4 + k], ShortScale);
            out = putShorts(out, t, 4);
        }
    }
}
} // namespace VertexFormatUtil
