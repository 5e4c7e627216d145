#pragma once

#include <cstdint>

// The numbers of the terrain's cache files.
namespace TerrainFileFormat
{
// ".lod.type.cache", little-endian: magic, version, size (a power of two), then size x size
// two-byte texels, row-major.
constexpr uint32_t LodTypeMapMagic = 0x10DCAC66;
constexpr uint32_t LodTypeMapVersion = 1;
constexpr uint32_t LodTypeMapHeaderSize = 12;
constexpr uint32_t LodTypeMapBytesPerTexel = 2;
// ".nmap.cache": no header, (heightMapSize - 1)^2 texels of two bytes (x and z encoded).
constexpr uint32_t LodNormalMapBytesPerTexel = 2;
} // namespace TerrainFileFormat
