#pragma once

#include <cstdint>

// Triangle order for the post-transform vertex cache and the renumbering of vertices by
// first use, for 16-bit and 32-bit index lists. Stateless; every call allocates its own
// working memory.
namespace GeometryUtil
{
// Writes the triangleCount triangles of indices to output in a new order, each triangle's
// three index values unchanged: a greedy pick, at each step, of the triangle whose vertices
// score highest over a simulated least-recently-used cache of 64 vertices (the earliest
// triangle on equal scores). A vertex with more than 63 triangles still to come keeps the
// score it started with (out of the cache, at its whole count) until no more than 63 are
// left, so that a step costs at most the cache's vertices times that many triangles however
// many triangles share a vertex. Vertex numbers are index values minus baseVertex and must lie
// below vertexCount; output must not overlap indices. False, with a log line, for null or
// overlapping arrays and for an index out of range (output then receives the input order
// when it can).
bool optimizeVertexCache16(uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount,
                           const uint16_t* indices, uint16_t* output);
bool optimizeVertexCache32(uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount,
                           const uint32_t* indices, uint32_t* output);

// remap[v] = the rank of vertex v (index value minus baseVertex) by first use in indices;
// vertices no triangle uses get 0xFFFFFFFF. False, with a log line and remap all
// 0xFFFFFFFF, for null arrays or an index out of range.
bool buildVertexRemap16(uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount, const uint16_t* indices,
                        uint32_t* remap);
bool buildVertexRemap32(uint32_t triangleCount, uint32_t baseVertex, uint32_t vertexCount, const uint32_t* indices,
                        uint32_t* remap);
} // namespace GeometryUtil
