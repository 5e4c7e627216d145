#pragma once

#include "base/3d/PixelFormatUtil.h"

#include <cstdint>

enum class ImageKind : uint32_t
{
    Plain = 0,
    Cube = 1,
    Volume = 2,
    Array = 3
};

// The plain record every image codec fills and reads. Pixel data: for each face (six for a
// cube) and each layer, all mip levels from the largest down; level n is max(1, size >> n) in
// each dimension. The record owns nothing: whoever receives it releases `data` with delete[]
// or hands it on. The defaults are the state a caller sets up before a load.
struct ImageData
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;        // slices of a Volume image
    uint32_t numLayers = 1;    // layers of an Array image; a cube's faces are implied by its kind
    uint32_t lastMipLevel = 0; // mip levels minus one
    uint32_t numChannels = 0;  // 1 to 4; 0 when the format was not recognised
    ImageComponentType componentType = ImageComponentType::UNKNOWN;
    ImageKind kind = ImageKind::Plain;
    uint32_t dataSize = 0;
    uint8_t* data = nullptr;
    ImageFormat imageFormat = ImageFormat::UNKNOWN;
    // Set to 1 before a load to get rows bottom-up; to writers it says the rows are bottom-up.
    uint32_t flipRequest = 0;
    uint8_t hasStoredMips = 0;     // the file supplied its own mip chain
    uint8_t rawFormatAccepted = 0; // silences the raw-format warning when a texture format is chosen
    uint8_t extraByte = 0;         // carried for callers; no codec sets it
    uint32_t extraWord = 0;        // carried for callers; no codec sets it
};
