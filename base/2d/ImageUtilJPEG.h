#pragma once

#include "base/2d/ImageData.h"

#include <cstddef>
#include <cstdint>

// JPEG files through libjpeg (API release 62): grey, colour and four-component files of 8-bit
// samples.
namespace ImageUtil
{
// Limits on what a file may announce. Besides the sides, a file may not announce more pixels
// than its bytes can code (a Huffman-coded block takes at least a bit, so no real file comes
// near 1024 pixels per byte), nor make libjpeg keep more than the memory limit.
constexpr uint32_t MaxJPEGDimension = 32768;
constexpr uint64_t MaxJPEGPixelsPerByte = 1024;
constexpr uint32_t MaxJPEGMemory = 512u << 20;
// Progressive files of more scans are refused: each scan is another pass over the image.
constexpr int MaxJPEGScans = 500;

// A JFIF or Exif start at one of the first 16 offsets of a buffer of more than 25 bytes.
bool isJPEGFile(const uint8_t* data, size_t size);

// Decodes a whole file held in memory into rows of 8-bit samples (R, RGB or RGBA by the
// library's output components), top-down unless the record asks for a flip. On failure the
// error is logged and no data is left allocated.
bool loadJPEG(const char* path, const uint8_t* data, size_t size, ImageData& record);

// Writes an R or RGB record at quality 100 through the file manager. 16-bit samples are
// written as their high bytes. A record whose flip request is 1 is turned top-down in place
// first and stays so.
bool saveJPEG(const char* path, const ImageData& record);
} // namespace ImageUtil
