#pragma once

#include <cstdint>

// The numbers of the cooked collision data that geometries bring from the shapes file.
namespace Bt2CookedDataFormat
{
// Cooked triangle mesh: header, vertices, 16-bit indices (padded to 4 bytes), the tree
// block and the triangle info block.
inline constexpr uint16_t TriangleMeshMagic = 0x6D74;
inline constexpr uint16_t TriangleMeshVersion = 3;
inline constexpr uint32_t TriangleMeshHeaderSize = 16;
inline constexpr uint32_t VertexSize = 12;
inline constexpr uint32_t IndexSize = 2;
inline constexpr uint32_t TreeHeaderSize = 72;
inline constexpr uint32_t UnquantizedNodeSize = 48;
inline constexpr uint32_t QuantizedNodeSize = 16;
inline constexpr uint32_t SubtreeHeaderSize = 20;
inline constexpr uint32_t InfoMapHeaderSize = 28;
inline constexpr uint32_t InfoEntrySize = 8;
// The tree's traversal modes run from stackless to recursive.
inline constexpr int32_t MaxTraversalMode = 2;

// Cooked convex hull: header, then 3 floats per point.
inline constexpr uint16_t ConvexMagic = 0x6D63;
inline constexpr uint16_t ConvexVersion = 4;
inline constexpr uint32_t ConvexHeaderSize = 64;
inline constexpr uint32_t ConvexPointSize = 12;

// Attachment kinds, and the quantised unit scale the cooking reads.
inline constexpr uint8_t KindTriangleMesh = 0;
inline constexpr uint8_t KindConvex = 1;
inline constexpr int32_t UnitScaleKey = 40;
} // namespace Bt2CookedDataFormat
