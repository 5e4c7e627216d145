/*
 * Computes the byte size of image levels, turns levels upside down in place and fills the sRGB
 * lookup tables. The tables are built by the constructor of a file-level object, during static
 * initialisation. Sizes are worked out in 64 bits, with the 32-bit function as a saturating
 * wrapper. Flipping splits by format: block-compressed levels have their blocks swapped and the
 * index rows inside each block reversed, other layouts have whole pixel rows swapped.
 */
#include "base/2d/ImageUtil.h"

#include "base/os/AssertUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

uint16_t ImageUtil::srgbToLinear16[256];
// Its 2048 entries cover the largest index: four values of 65535 sum to 262140, which shifted
// right by 7 is 2047.
uint8_t ImageUtil::linearToSrgb8[2048];

namespace
{
// Internal errors go through the assertion report and work goes on.
void reportFailure(const char* message, uint32_t line)
{
    AssertUtil::printFailure("Error", message, nullptr, "base/2d/ImageUtil.cpp", line);
}

// Rounds up, so a width of 5 takes two 4-pixel blocks; zero stays zero.
inline uint64_t divUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// Built before any start-up code can ask for an image.
struct SrgbTablesBuilder
{
    SrgbTablesBuilder() { ImageUtil::buildSrgbTables(); }
} srgbTablesBuilder;

// Reverses the four 12-bit alpha index rows held in bytes 2-7 of a BC3/BC4 alpha block
// (a 48-bit little-endian value, row 0 lowest); bytes 0-1, the endpoints, stay.
void reverseAlphaRows(uint8_t* block)
{
    uint64_t v;
    memcpy(&v, block, 8);
    const uint64_t rows = v >> 16;
    // Row 0 moves from bits 0-11 to 36-47, row 1 from 12-23 to 24-35, and rows 2 and 3 take the
    // opposite ways.
    const uint64_t reversed = (rows & 0xFFFu) << 36 | (rows & 0xFFF000u) << 12 | ((rows >> 12) & 0xFFF000u) |
                              ((rows >> 36) & 0xFFFu);
    v = (v & 0xFFFFu) | reversed << 16;
    memcpy(block, &v, 8);
}

// Reverses the four index bytes (one per pixel row) of a BC1 colour block.
void reverseColorRows(uint8_t* colorBlock)
{
    uint32_t rows;
    memcpy(&rows, colorBlock + 4, 4);
    // Each row's four 2-bit indices fill one byte, so swapping bytes reverses the rows without
    // touching the order inside a row.
    rows = __builtin_bswap32(rows);
    memcpy(colorBlock + 4, &rows, 4);
}

void reverseBlockRows(uint8_t* block, ImageFormat format)
{
    switch (format) {
    case ImageFormat::BC1: reverseColorRows(block); break;
    case ImageFormat::BC2: {
        // Four 16-bit rows of explicit alpha, then a BC1 colour block.
        uint64_t alpha;
        memcpy(&alpha, block, 8);
        // Row 0 moves to bits 48-63, row 1 to 32-47, row 2 to 16-31 and row 3 to 0-15.
        alpha = alpha << 48 | (alpha & 0xFFFF0000u) << 16 | ((alpha >> 16) & 0xFFFF0000u) | alpha >> 48;
        memcpy(block, &alpha, 8);
        reverseColorRows(block + 8);
        break;
    }
    case ImageFormat::BC3:
        reverseAlphaRows(block);
        reverseColorRows(block + 8);
        break;
    case ImageFormat::BC4:
    case ImageFormat::BC4S: reverseAlphaRows(block); break;
    case ImageFormat::BC5:
    case ImageFormat::BC5S:
        // Two blocks of the BC4 layout, one for each channel.
        reverseAlphaRows(block);
        reverseAlphaRows(block + 8);
        break;
    default: break;
    }
}

void flipBlocks(uint8_t* data, uint32_t dataSize, uint32_t width, uint32_t height, ImageFormat format)
{
    const bool small = format == ImageFormat::BC1 || format == ImageFormat::BC4 || format == ImageFormat::BC4S;
    const uint64_t blockBytes = small ? 8 : 16;
    const uint64_t rowBytes = divUp(width, 4) * blockBytes;
    const uint64_t blockRows = divUp(height, 4);
    // The size check comes before any pointer is formed, because the bottom rows are addressed
    // from the claimed dimensions and not from dataSize.
    if (rowBytes == 0 || blockRows * rowBytes > dataSize)
        return;

    const auto reverseRow = [&](uint8_t* row) {
        for (uint64_t offset = 0; offset < rowBytes; offset += blockBytes)
            reverseBlockRows(row + offset, format);
    };
    // Block rows pair up from the outside in; each pair is reversed inside and swapped.
    const uint64_t pairs = height / 8;
    // A height of 16 gives four block rows and two pairs; 12 gives three rows, one pair and a
    // middle row handled below; 2 gives no pair and stays as it is.
    for (uint64_t i = 0; i < pairs; ++i) {
        uint8_t* top = data + i * rowBytes;
        uint8_t* bottom = data + (blockRows - 1 - i) * rowBytes;
        reverseRow(top);
        reverseRow(bottom);
        std::swap_ranges(top, top + rowBytes, bottom);
    }
    // A whole middle block row (odd count, height a multiple of 4, a 4-high level among
    // them) only needs its own rows reversed. Partial block rows cannot be flipped in place.
    if (height % 4 == 0 && blockRows % 2 == 1)
        reverseRow(data + (blockRows / 2) * rowBytes);
}
} // namespace

void ImageUtil::buildSrgbTables()
{
    for (uint32_t i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i) / 255.0f;
        const float linear = v <= 0.04045f ? v / 12.92f : powf((v + 0.055f) / 1.055f, 2.4f);
        // The cast truncates instead of rounding: byte 1 gives about 19.9 and is stored as 19.
        srgbToLinear16[i] = static_cast<uint16_t>(linear * 65535.0f);
    }
    for (uint32_t i = 0; i < 2048; ++i) {
        const float a = static_cast<float>(i) / 2047.0f;
        const float s = static_cast<double>(a) <= 0.0031308 ? a * 12.92f : 1.055f * powf(a, 0.41666666f) - 0.055f;
        linearToSrgb8[i] = static_cast<uint8_t>(s * 255.0f);
    }
}

uint64_t ImageUtil::getTypeMemorySize64(uint32_t width, uint32_t height, uint32_t depth, ImageFormat format,
                                        ImageComponentType type)
{
    const uint64_t w = width, h = height, d = depth;
    uint64_t components = 0;
    switch (format) {
    case ImageFormat::R: components = 1; break;
    case ImageFormat::RG: components = 2; break;
    case ImageFormat::RGB:
    case ImageFormat::BGR: components = 3; break;
    case ImageFormat::RGBA:
    case ImageFormat::BGRA: components = 4; break;
    case ImageFormat::R11G11B10: return w * h * d * 4;
    case ImageFormat::R5G6B5:
    case ImageFormat::R4G4B4A4:
    case ImageFormat::R5G5B5A1: return w * h * d * 2;
    case ImageFormat::BC1:
    case ImageFormat::BC4:
    // Counts whole blocks, so 5x5 in BC1 takes 2 x 2 x 8 = 32 bytes and a 1x1 mip level still
    // takes 8.
    case ImageFormat::BC4S: return std::max<uint64_t>(8, 8 * divUp(w, 4) * divUp(h, 4));
    case ImageFormat::BC2:
    case ImageFormat::BC3:
    case ImageFormat::BC5:
    case ImageFormat::BC5S:
    case ImageFormat::BC6: return std::max<uint64_t>(16, 16 * divUp(w, 4) * divUp(h, 4));
    case ImageFormat::EAC_R:
    case ImageFormat::EAC_R_S:
    case ImageFormat::ETC2_RGB: return 8 * divUp(w, 4) * divUp(h, 4);
    case ImageFormat::EAC_RG:
    case ImageFormat::EAC_RG_S:
    case ImageFormat::ETC2_RGBA: return 16 * divUp(w, 4) * divUp(h, 4);
    case ImageFormat::PVRTC1_2BPP_RGB:
    // Blocks here cover 8x4 pixels, and small levels are raised to 32 bytes: an 8x8 level has two
    // blocks, 16 bytes, and is counted as 32.
    case ImageFormat::PVRTC1_2BPP_RGBA: return std::max<uint64_t>(32, 8 * divUp(w, 8) * divUp(h, 4));
    case ImageFormat::PVRTC1_4BPP_RGB:
    case ImageFormat::PVRTC1_4BPP_RGBA: return std::max<uint64_t>(32, 8 * divUp(w, 4) * divUp(h, 4));
    default:
        if (format >= ImageFormat::ASTC4x4 && format <= ImageFormat::ASTC12x12) {
            // The ASTC image formats share the PixelFormat table's block sizes and order.
            const uint32_t index = static_cast<uint32_t>(format) - static_cast<uint32_t>(ImageFormat::ASTC4x4);
            return PixelFormatUtil::getMemorySize64(width, height, 1, static_cast<PixelFormat>(PF_ASTC4x4 + index));
        }
        reportFailure("ImageUtil::getMemorySize: invalid pixel format", __LINE__);
        return 0;
    }
    const uint32_t size = PixelFormatUtil::getComponentTypeSize(type);
    if (size == 0) {
        reportFailure("ImageUtil::getTypeMemorySize: invalid type", __LINE__);
        return 0;
    }
    return w * h * d * size * components;
}

uint32_t ImageUtil::getTypeMemorySize(uint32_t width, uint32_t height, uint32_t depth, ImageFormat format,
                                      ImageComponentType type)
{
    const uint64_t size = getTypeMemorySize64(width, height, depth, format, type);
    // A 16384x16384 level of RGBA floats is 2^28 x 16 = 2^32 bytes, one more than 32 bits can
    // hold, so the result is 0xFFFFFFFF.
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

void ImageUtil::flipVertical(uint8_t* data, uint32_t dataSize, uint32_t width, uint32_t height, uint32_t numSlices,
                             ImageFormat format)
{
    if (data == nullptr)
        return;
    if (format >= ImageFormat::BC1 && format <= ImageFormat::BC5S) {
        flipBlocks(data, dataSize, width, height, format);
        return;
    }
    if (format == ImageFormat::BC6 || numSlices == 0 || height == 0)
        return;

    // Slice and row sizes come from dataSize, not from width and format, so dataSize must be that
    // of exactly one level: 96 bytes with three slices and two rows give slices of 32 and rows of
    // 16 bytes.
    const uint32_t sliceSize = dataSize / numSlices;
    const uint32_t rowSize = sliceSize / height;
    if (rowSize == 0)
        return;
    for (uint32_t slice = 0; slice < numSlices; ++slice) {
        uint8_t* base = data + uint64_t(slice) * sliceSize;
        // With an odd height the middle row stays in place.
        for (uint32_t i = 0; i < height / 2; ++i) {
            uint8_t* top = base + uint64_t(i) * rowSize;
            uint8_t* bottom = base + uint64_t(height - 1 - i) * rowSize;
            std::swap_ranges(top, top + rowSize, bottom);
        }
    }
}
