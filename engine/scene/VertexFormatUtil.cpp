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

// A 16-bit value in lane k of a little-endian 64-bit word.
inline uint64_t lane(int32_t value, uint32_t k)
{
    return static_cast<uint64_t>(static_cast<uint16_t>(value)) << (16 * k);
}

constexpr float ShortScale = 32767.0f;
constexpr float TexCoordScale = 0.125f;
constexpr uint32_t Chunk = 256;

void toShorts(const float* in, uint32_t n, float prescale, float factor, int16_t* out)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = toShort(in[i] * prescale, factor);
}

// Each value x 255 plus the bias, truncated.
void toBytes(const float* in, uint32_t n, float bias, uint8_t* out)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = toByte(in[i] * 255.0f + bias);
}

// Copies Size bytes per vertex from values (starting at element first) into the slot at
// offset of n vertices; null values write zeros. Size is fixed so that the copies inline.
template <uint32_t Size, typename T>
void spread(uint8_t* vertices, uint32_t stride, uint32_t offset, const T* values, uint32_t first, uint32_t n)
{
    constexpr uint32_t size = Size;
    uint8_t* slot = vertices + offset;
    if (values == nullptr) {
        for (uint32_t i = 0; i < n; ++i)
            std::memset(slot + static_cast<size_t>(i) * stride, 0, size);
        return;
    }
    const auto* source = reinterpret_cast<const uint8_t*>(values + first);
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(slot + static_cast<size_t>(i) * stride, source + static_cast<size_t>(i) * size, size);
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
    const uint32_t stride = getPackedVertexSize(mask, forceFirstTexCoord);

    // The layout follows the mask; a stream that is gone packs as zeros.
    const float* normals = (mask & TriangleSet::FormatNormals) != 0 ? set.getNormals() : nullptr;
    const float* generic = (mask & TriangleSet::FormatGeneric) != 0 ? set.getGeneric() : nullptr;
    const uint8_t* blendIndices = (fourWeights || singleWeight) ? set.getBlendIndices() : nullptr;
    uint32_t numTexCoordSets = 0;
    const float* texCoords[TriangleSet::NumTexCoordSets] = {};
    for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k)
        if ((mask & TriangleSet::getTexCoordFormat(k)) != 0)
            texCoords[numTexCoordSets++] = set.getTexCoords(k);

    // Slot by slot over chunks of vertices: each stream converts in one tight loop (which
    // the compiler vectorises) and is then spread into the interleaved vertices.
    int16_t shorts[Chunk * 4];
    int16_t extra[Chunk];
    uint8_t bytes[Chunk * 4];
    auto* out = static_cast<uint8_t*>(output);
    const uint32_t count = set.getNumVertices();
    for (uint32_t first = 0; first < count; first += Chunk) {
        const uint32_t n = count - first < Chunk ? count - first : Chunk;
        uint8_t* vertex = out + static_cast<size_t>(first) * stride;
        uint32_t offset = 0;

        spread<12>(vertex, stride, offset, set.getPositions(), first * 3, n);
        offset += 12;
        if (fourWeights) {
            if (const float* weights = set.getBlendWeights())
                toBytes(weights + first * 4, n * 4, 0.0f, bytes);
            spread<4>(vertex, stride, offset, set.getBlendWeights() ? bytes : nullptr, 0, n);
            offset += 4;
        }
        if (hasNormalSlot(mask)) {
            if (normals != nullptr)
                toShorts(normals + first * 3, n * 3, 1.0f, ShortScale, shorts);
            if (generic != nullptr)
                toShorts(generic + first, n, 1.0f, ShortScale, extra);
            for (uint32_t i = 0; i < n; ++i) {
                // Put together in a register: four small stores read back as one would
                // stall the store forwarding.
                uint64_t word = 0;
                if (normals != nullptr)
                    word = lane(shorts[i * 3], 0) | lane(shorts[i * 3 + 1], 1) | lane(shorts[i * 3 + 2], 2);
                if (generic != nullptr)
                    word |= lane(extra[i], 3);
                else if (singleWeight && blendIndices != nullptr)
                    word |= lane(blendIndices[first + i], 3);
                std::memcpy(vertex + static_cast<size_t>(i) * stride + offset, &word, 8);
            }
            offset += 8;
        }
        if ((mask & TriangleSet::FormatColors) != 0) {
            const float* colors = set.getColors();
            if (colors != nullptr)
                toBytes(colors + first * 4, n * 4, 0.5f, bytes);
            spread<4>(vertex, stride, offset, colors != nullptr ? bytes : nullptr, 0, n);
            offset += 4;
        }
        if (fourWeights) {
            spread<4>(vertex, stride, offset, blendIndices, first * 4, n);
            offset += 4;
        }
        if (forceFirstTexCoord && (mask & TriangleSet::FormatTexCoords0) == 0) {
            spread<4, uint8_t>(vertex, stride, offset, nullptr, 0, n);
            offset += 4;
        }
        for (uint32_t k = 0; k < numTexCoordSets; ++k) {
            if (texCoords[k] != nullptr)
                toShorts(texCoords[k] + first * 2, n * 2, TexCoordScale, ShortScale, shorts);
            spread<4>(vertex, stride, offset, texCoords[k] != nullptr ? shorts : nullptr, 0, n);
            offset += 4;
        }
        if ((mask & TriangleSet::FormatTangents) != 0) {
            const float* tangents = set.getTangents();
            if (tangents != nullptr)
                toShorts(tangents + first * 4, n * 4, 1.0f, ShortScale, shorts);
            spread<8>(vertex, stride, offset, tangents != nullptr ? shorts : nullptr, 0, n);
            offset += 8;
        }
    }
}
} // namespace VertexFormatUtil
