#pragma once

#include "base/2d/ImageData.h"

#include <cstddef>
#include <cstdint>

// Radiance picture files (RGBE pixels, run-length coded scanlines for widths 8 to 32767):
// images of three 32-bit floats per pixel.
namespace ImageUtil
{
// "#?RADIANCE" or "#?RGBE", and "-Y " followed somewhere later by "+X ".
bool isHDRFile(const uint8_t* data, size_t size);

// Decodes a whole file held in memory into RGB floats (SIGNED_FLOAT), rows top-down unless
// the record asks for a flip. On failure the error is logged and no data is left allocated.
bool loadHDR(const char* path, const uint8_t* data, size_t size, ImageData& record);

// Writes an RGB SIGNED_FLOAT record through the file manager; a record whose flip request is
// 1 holds its rows bottom-up and is written with its last row first.
bool saveHDR(const char* path, const ImageData& record);
} // namespace ImageUtil
