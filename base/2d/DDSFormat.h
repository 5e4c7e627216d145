#pragma once

#include "base/2d/ImageData.h"

#include <cstdint>
#include <span>

// The DXGI numbers of the extension header that the reader or the writer knows.
namespace DXGIFormat
{
constexpr uint32_t R32G32B32A32_FLOAT = 2;
constexpr uint32_t R16G16B16A16_FLOAT = 10;
constexpr uint32_t R32G32_FLOAT = 16;
constexpr uint32_t R8G8B8A8_UNORM = 28;
constexpr uint32_t R16G16_FLOAT = 34;
constexpr uint32_t R32_FLOAT = 41;
constexpr uint32_t R8G8_UNORM = 49;
constexpr uint32_t R16_FLOAT = 54;
constexpr uint32_t R8_UNORM = 61;
constexpr uint32_t BC1_UNORM = 71;
constexpr uint32_t BC2_UNORM = 74;
constexpr uint32_t BC3_UNORM = 77;
constexpr uint32_t BC4_UNORM = 80;
constexpr uint32_t BC4_SNORM = 81;
constexpr uint32_t BC5_UNORM = 83;
constexpr uint32_t BC5_SNORM = 84;
constexpr uint32_t B8G8R8A8_UNORM = 87;
constexpr uint32_t BC6H_UF16 = 95;
} // namespace DXGIFormat

// The pixel format's four-character codes, and the numeric codes that stand in that field for
// the float layouts of the older format.
namespace DDSFourCC
{
constexpr uint32_t make(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

constexpr uint32_t DXT1 = make("DXT1");
constexpr uint32_t DXT3 = make("DXT3");
constexpr uint32_t DXT5 = make("DXT5");
constexpr uint32_t ATI1 = make("ATI1");
constexpr uint32_t BC4U = make("BC4U");
constexpr uint32_t BC4S = make("BC4S");
constexpr uint32_t ATI2 = make("ATI2");
constexpr uint32_t BC5U = make("BC5U");
constexpr uint32_t BC5S = make("BC5S");
constexpr uint32_t DX10 = make("DX10"); // the extension header follows
constexpr uint32_t R16F = 111;
constexpr uint32_t G16R16F = 112;
constexpr uint32_t A16B16G16R16F = 113;
constexpr uint32_t R32F = 114;
constexpr uint32_t G32R32F = 115;
constexpr uint32_t A32B32G32R32F = 116;
} // namespace DDSFourCC

// One row of the table that maps DDS format numbers to image layouts, read in both
// directions: the reader takes the rows it may read by number, the writer the rows it may
// write by layout. Layouts described by channel masks are not in it.
struct DDSFormat
{
    enum class Header : uint8_t
    {
        Legacy, // the number is the four-character code
        DX10,   // the number is the DXGI format of the extension header
    };
    static constexpr uint8_t Read = 1;
    static constexpr uint8_t Write = 2;

    Header header;
    uint32_t code;
    ImageFormat imageFormat;
    uint32_t numChannels;
    ImageComponentType componentType;
    uint8_t directions; // Read, Write or both

    // Every row, in the order the lookups try them.
    static std::span<const DDSFormat> getAll();
    // The readable row of the number; null when the reader does not take it.
    static const DDSFormat* findForReading(Header header, uint32_t code);
    // The writable row for the record: block formats by their image format, other layouts by
    // component type and channel count, preferring the row of the same image format. Null when
    // there is none.
    static const DDSFormat* findForWriting(Header header, const ImageData& record);
};
