#pragma once

#include "base/2d/ImageData.h"

#include <cstdint>

// Image functions shared by the codecs: level sizes, vertical flips and the sRGB tables.
// The DDS reader and writer are in base/2d/ImageUtilDDS.h.
namespace ImageUtil
{
// Filled by buildSrgbTables during static initialisation, read-only afterwards.
// srgbToLinear16[i]: 65535 x the linear value of the sRGB byte i.
extern uint16_t srgbToLinear16[256];
// linearToSrgb8[i]: 255 x the sRGB value of the linear value i / 2047. Indexed by the sum of
// four srgbToLinear16 values shifted right by 7 (the average of a 2x2 block).
extern uint8_t linearToSrgb8[2048];
void buildSrgbTables();

// Bytes of one image level. Block formats ignore the depth and count at least one block (BC)
// or 32 bytes (PVRTC). A size past 32 bits saturates at 0xFFFFFFFF; code that adds levels of
// outside sizes uses getTypeMemorySize64.
uint32_t getTypeMemorySize(uint32_t width, uint32_t height, uint32_t depth, ImageFormat format,
                           ImageComponentType type);
uint64_t getTypeMemorySize64(uint32_t width, uint32_t height, uint32_t depth, ImageFormat format,
                             ImageComponentType type);

// Turns one level upside down in place. BC1 to BC5S blocks are reordered and their rows
// reversed; BC6 is left alone; other layouts swap rows in each of `numSlices` slices.
// Data smaller than the level it claims to be is left untouched.
void flipVertical(uint8_t* data, uint32_t dataSize, uint32_t width, uint32_t height, uint32_t numSlices,
                  ImageFormat format);
} // namespace ImageUtil
