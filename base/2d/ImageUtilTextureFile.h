#pragma once

#include "base/2d/ImageData.h"
#include "base/2d/TextureFileHeader.h"

#include <cstddef>
#include <cstdint>

// The engine's own texture container "BX2D" (".pvr", ".etc", ".ast", ".dxt"): device-ready
// levels of the mobile block formats and of plain, packed and BC layouts, with a full mip
// chain. The plain layouts are stored zlib-compressed; the mobile block formats raw, so that
// loading them is a copy.
namespace ImageUtil
{
constexpr uint32_t TextureFileFlagCube = 0x1;
// One top level fewer is dropped when a reduced quality is asked for.
constexpr uint32_t TextureFileFlagHighResolution = 0x2;

// Limits on what a file may announce; larger values are refused as corrupt before any size
// is computed.
constexpr uint32_t MaxTextureFileDimension = 32768;
constexpr uint32_t MaxTextureFileLayers = 2048;

// More than 55 bytes starting with "BX2D".
bool isTextureFile(const uint8_t* data, size_t size);
// Ends, in any case, with ".pvr", ".etc", ".ast" or ".dxt".
bool hasTextureFileExtension(const char* path);

// Decodes a whole texture file held in memory into the caller's record, dropping
// `levelsToSkip` top mip levels where the file allows. On failure the error is logged and no
// data is left allocated.
bool loadTextureFile(const char* path, const uint8_t* data, size_t size, ImageData& record, uint32_t levelsToSkip);
// The header step of the reader: fills the record's description from the header and lowers
// the record's sizes by the levels to skip, handing back the skip actually applied.
bool parseTextureFileHeader(const TextureFileHeader& header, ImageData& record, const char* path,
                            uint32_t& levelsToSkip);

// Writes the record as a version 4 file through the file manager. `highResolution` marks the
// file so that reduced-quality loads keep one level more.
bool saveTextureFile(const char* path, const ImageData& record, bool highResolution);
} // namespace ImageUtil
