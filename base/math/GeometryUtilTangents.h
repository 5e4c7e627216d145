#pragma once

#include <cstdint>

// Per-vertex tangent frames for normal mapping, for 16-bit and 32-bit index lists.
namespace GeometryUtil
{
// From packed positions (3 floats per vertex), normals (3 floats, used as given), texture
// coordinates (u, v) and triangleCount indexed triangles, writes 4 floats per vertex to
// output: the unit tangent along u, made perpendicular to the normal, and w = -1 where the
// texture is mirrored, else +1. Triangles whose texture coordinates span no area, and
// vertices they alone use, give (1, 0, 0, +1); so does a tangent parallel to its normal.
// Sums run in double precision. False, with a log line, for null arrays or an index not
// below vertexCount; output then holds (1, 0, 0, +1) everywhere.
bool computeTangents16(uint32_t vertexCount, const float* positions, const float* normals, const float* texCoords,
                       uint32_t triangleCount, const uint16_t* indices, float* output);
bool computeTangents32(uint32_t vertexCount, const float* positions, const float* normals, const float* texCoords,
                       uint32_t triangleCount, const uint32_t* indices, float* output);
} // namespace GeometryUtil
