#pragma once

#include <cstdint>

// The numbers of the binary shapes file that a scene file names in "externalShapesFile".
namespace ShapesFileFormat
{
// Header word.
inline constexpr uint32_t VersionMask = 0xff;
inline constexpr uint32_t MinVersion = 4;
inline constexpr uint32_t MaxVersion = 6;
// Versions below this are old: they store no tangents (4) and no texture-coordinate densities.
inline constexpr uint32_t FirstCurrentVersion = 6;
inline constexpr uint32_t FirstVersionWithTangents = 5;
inline constexpr uint32_t KeySelectorShift = 13;
inline constexpr uint32_t KeySelectorMask = 0x7;
inline constexpr uint32_t KeyIndexShift = 16;
// When the top seven bits hold exactly 1 the file is unsupported whatever its version byte says.
inline constexpr uint32_t UnsupportedMarkShift = 25;
inline constexpr uint32_t UnsupportedMark = 1;

// Record types.
inline constexpr uint32_t RecordIndexedTriangleSet = 1;
inline constexpr uint32_t RecordSpline = 2;
inline constexpr uint32_t RecordNavigationMesh = 3;
inline constexpr uint32_t RecordMeshSplit = 4;
inline constexpr uint32_t RecordMeshSplitAttachments = 5;

// Records up to this size share one buffer; larger ones are read with a warning into their own.
inline constexpr uint32_t MaxSharedRecordSize = 16 * 1024 * 1024;

// Attachment flags of mesh records.
inline constexpr uint32_t AttachmentHasScale = 0x4;
inline constexpr uint32_t AttachmentKeyFlagShift = 1;

// Format word of a triangle-set block: the vertex-format mask below, mesh-usage flags above.
inline constexpr uint32_t VertexFormatBits = 0xffff;
inline constexpr uint32_t MeshUsageShift = 16;

// A navigation-mesh polygon names at most this many corners.
inline constexpr uint32_t MaxNavigationNodeCorners = 256;

// Bytes of one stored split-mesh attachment placement.
inline constexpr uint32_t AttachmentPlacementSize = 52;
} // namespace ShapesFileFormat
