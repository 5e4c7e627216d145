#pragma once

#include "base/2d/ImageData.h"

#include <cstdint>
#include <string>

// The game's six cloud, weather and moon textures, made from seeded noise at build time: the
// base cloud shape and its erosion as tiling 3D volumes, the weather map, the cloud type's
// height profile, the cirrus layer and the moon disc as 2D images. Each is written as a DDS
// file by the engine's own writer, tagged so that its uncompressed format loads without a
// performance warning, under the name the cloud renderer loads (the loader goes by content).
namespace CloudTextureWriter
{
// The image of texture i (the cloud renderer's order); false past the six. The record's data
// is new[]'d and belongs to the caller.
bool buildImage(uint32_t index, ImageData& out);
// Writes the six below the program folder ("<folder>/shared/..."); false, with an error
// logged, when one cannot be written.
bool writeAll(const std::string& programFolder);
} // namespace CloudTextureWriter
