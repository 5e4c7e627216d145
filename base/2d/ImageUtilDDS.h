#pragma once

#include "base/2d/DDSHeader.h"
#include "base/2d/ImageData.h"

#include <cstddef>
#include <cstdint>

// DirectDraw Surface files (with the DX10 extension header): BC1 to BC6 with mip chains, cube
// maps, volumes and arrays, and a few uncompressed and float layouts.
namespace ImageUtil
{
// Reserved word 0 of files written by the engine's tools; only then do reserved words 1 (a
// level count that lowers the levels dropped) and 2 (bit 0: no flip, bit 1: raw format
// accepted) mean anything.
constexpr uint32_t DDSEngineTag = 0x288AE8D9;

// Limits on what a file may announce; larger values are refused as corrupt before any size
// is computed, so that no sum can wrap.
constexpr uint32_t MaxDDSDimension = 32768;
constexpr uint32_t MaxDDSDepth = 2048;
constexpr uint32_t MaxDDSLayers = 2048;

// At least 128 bytes starting with "DDS ".
bool isDDSFile(const uint8_t* data, size_t size);

// Decodes a whole DDS file held in memory, dropping `levelsToSkip` top mip levels where the
// file allows. The record is set up by the caller (flip request included). On failure the
// error is logged with the path and no data is left allocated.
bool loadDDS(const char* path, const uint8_t* data, size_t size, ImageData& record, uint32_t levelsToSkip);
// Maps the headers to the record's format, kind, sizes and mip count.
bool parseDDSHeader(const DDSHeader& header, const DDSHeaderDX10& dx10, ImageData& record, const char* path);

// Writes the record as a DDS file through the file manager; false (without a message) when
// the file cannot be opened or the record has no DDS description.
bool saveDDS(const char* path, const ImageData& record);
// Builds both headers (zero-filled first); needsDX10 tells whether the extension header goes
// into the file. False when the record has no DDS description.
bool fillDDSHeader(const ImageData& record, DDSHeader& header, DDSHeaderDX10& dx10, bool& needsDX10);
} // namespace ImageUtil
