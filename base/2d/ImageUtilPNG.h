#pragma once

#include "base/2d/ImageData.h"

#include <cstddef>
#include <cstdint>

// PNG files through libpng 1.6: grey, grey with alpha, colour, colour with alpha and palette
// images of 1 to 16 bits per sample.
namespace ImageUtil
{
// Limits on what a file may announce, applied through libpng's user limits.
constexpr uint32_t MaxPNGDimension = 32768;
// The text of the "Author's name" chunk of the files the engine writes.
constexpr const char* PNGAuthorName = "BRAXEN Engine Team";

// At least 8 bytes and the PNG signature.
bool isPNGFile(const uint8_t* data, size_t size);

// Decodes a whole file held in memory: samples of 8 bits (UNSIGNED_BYTE) or 16 bits
// (UNSIGNED_SHORT, native order), palettes expanded to RGB and transparency to alpha. Rows
// are top-down unless the record asks for a flip. On failure the error is logged and no data
// is left allocated.
bool loadPNG(const char* path, const uint8_t* data, size_t size, ImageData& record);

// Writes an R, RGB, BGR, RGBA or BGRA record of 8- or 16-bit samples through the file manager
// (channels in RGB order in the file); a record whose flip request is 1 holds its rows
// bottom-up.
bool savePNG(const char* path, const ImageData& record);
} // namespace ImageUtil
