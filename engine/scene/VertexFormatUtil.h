#pragma once

#include "base/render/VertexDeclarationDesc.h"

#include <cstdint>

class TriangleSet;

// The device vertex layout of a triangle set's vertex-format mask and the packing of its
// vertices into that layout: one interleaved stream, normals and tangents as 16-bit
// normalised values, colours and weights as bytes, texture coordinates as 16-bit values
// scaled by 1/8 (so -8 to 8 fit).
namespace VertexFormatUtil
{
// Fills a description whose entries are zero.
void fillVertexDeclarationDesc(uint32_t formatMask, VertexDeclarationDesc& desc);
// Bit i for each attribute slot i the layout has.
int32_t getVertexAttributeMask(uint32_t formatMask);
// The first texture-coordinate set present, or -1.
int32_t getBlendWeightMode(uint32_t formatMask);
// Byte offsets within their streams of the position, normal and tangent slots; -1 when absent.
void getVertexAttributeOffsets(const VertexDeclarationDesc& desc, int32_t& position, int32_t& normal,
                               int32_t& tangent);
// Bytes of one vertex of the stream.
uint32_t getStreamStride(const VertexDeclarationDesc& desc, uint32_t stream);
// Bytes of one packed vertex of the set's format (with texture set 0 when forced).
uint32_t getPackedVertexSize(uint32_t formatMask, bool forceFirstTexCoord);
// Writes every vertex in the layout of the set's format; output holds getNumVertices() x
// getPackedVertexSize bytes. With the force flag a set without texture set 0 gets zeros in
// its place.
void createBuffersFromTriangleSet(const TriangleSet& set, bool forceFirstTexCoord, void* output);

// The instruction sets the packing has kernels for; every level gives the same bytes.
enum class PackingLevel
{
    Sse2,
    Avx2,
    Avx512,
};
// Whether this processor runs the level's kernels (SSE2 always).
bool isPackingLevelSupported(PackingLevel level);
// The widest supported level, found once; the one the call without a level uses.
PackingLevel getPackingLevel();
// Packing with the given level's kernels; an unsupported level packs with SSE2.
void createBuffersFromTriangleSet(const TriangleSet& set, bool forceFirstTexCoord, void* output, PackingLevel level);
} // namespace VertexFormatUtil
