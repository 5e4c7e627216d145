#pragma once

#include "base/2d/ImageData.h"

#include <cstddef>
#include <cstdint>

// The choice of codec: by content when loading (DDS, engine texture file, PNG, JPEG, Radiance
// HDR, in that order), by the file name when saving.
namespace ImageUtil
{
// Reads the whole file through the file manager and decodes it into the caller's record.
// `levelsToSkip` drops top mip levels where the reader honours it (DDS, texture file).
bool loadImage(const char* path, ImageData& record, uint32_t levelsToSkip);
// The same for a file held in memory; the path only names it in messages and for the name
// rules of the DDS and texture-file readers.
bool loadImageFromMemory(const char* path, const uint8_t* data, size_t size, ImageData& record,
                         uint32_t levelsToSkip);

// True when one of the readers takes the bytes by their content (empty bytes never).
bool isImageFile(const uint8_t* data, size_t size);

// Writes the record in the format its path names, in any case: ".png", ".jpg", ".dds" or
// ".hdr" anywhere in the path, or a texture-file extension at its end.
bool saveImage(const char* path, const ImageData& record);
// The same into path in the format formatPath names: a temporary sibling of the target
// takes the target's format.
bool saveImageAs(const char* path, const ImageData& record, const char* formatPath);
} // namespace ImageUtil
