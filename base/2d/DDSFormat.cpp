/*
 * Translates between DDS format numbers and image layouts by scanning one constant table from top
 * to bottom. Reading compares the header kind and number and gives the row's layout; writing
 * compares the record's layout and gives the row's number. Both skip rows whose direction bits
 * exclude them and return a pointer into the table, or null, so callers never free the result.
 * Where several rows would do, their order decides.
 */
#include "base/2d/DDSFormat.h"

namespace
{
using H = DDSFormat::Header;
using IF = ImageFormat;
using CT = ImageComponentType;
constexpr uint8_t R = DDSFormat::Read;
constexpr uint8_t W = DDSFormat::Write;
constexpr uint8_t RW = DDSFormat::Read | DDSFormat::Write;

// Where two rows describe one layout, the writer takes the first: ATI1 and ATI2 over BC4U and
// BC5U, R8G8B8A8 for every four-byte layout but BGRA.
constexpr DDSFormat Formats[] = {
    {H::Legacy, DDSFourCC::DXT1, IF::BC1, 3, CT::UNSIGNED_BYTE, RW},
    {H::Legacy, DDSFourCC::DXT3, IF::BC2, 4, CT::UNSIGNED_BYTE, RW},
    {H::Legacy, DDSFourCC::DXT5, IF::BC3, 4, CT::UNSIGNED_BYTE, RW},
    {H::Legacy, DDSFourCC::ATI1, IF::BC4, 1, CT::UNSIGNED_BYTE, RW},
    {H::Legacy, DDSFourCC::BC4U, IF::BC4, 1, CT::UNSIGNED_BYTE, R},
    {H::Legacy, DDSFourCC::BC4S, IF::BC4S, 1, CT::SIGNED_BYTE, RW},
    {H::Legacy, DDSFourCC::ATI2, IF::BC5, 2, CT::UNSIGNED_BYTE, RW},
    {H::Legacy, DDSFourCC::BC5U, IF::BC5, 2, CT::UNSIGNED_BYTE, R},
    {H::Legacy, DDSFourCC::BC5S, IF::BC5S, 2, CT::SIGNED_BYTE, RW},
    // One and two channels of halves and floats are written but not read back.
    {H::Legacy, DDSFourCC::R16F, IF::R, 1, CT::SIGNED_HALF, W},
    {H::Legacy, DDSFourCC::G16R16F, IF::RG, 2, CT::SIGNED_HALF, W},
    {H::Legacy, DDSFourCC::A16B16G16R16F, IF::RGBA, 4, CT::SIGNED_HALF, RW},
    {H::Legacy, DDSFourCC::R32F, IF::R, 1, CT::SIGNED_FLOAT, W},
    {H::Legacy, DDSFourCC::G32R32F, IF::RG, 2, CT::SIGNED_FLOAT, W},
    {H::Legacy, DDSFourCC::A32B32G32R32F, IF::RGBA, 4, CT::SIGNED_FLOAT, RW},

    {H::DX10, DXGIFormat::R32G32B32A32_FLOAT, IF::RGBA, 4, CT::SIGNED_FLOAT, RW},
    {H::DX10, DXGIFormat::R16G16B16A16_FLOAT, IF::RGBA, 4, CT::SIGNED_HALF, RW},
    {H::DX10, DXGIFormat::R8G8B8A8_UNORM, IF::RGBA, 4, CT::UNSIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::R8G8_UNORM, IF::RG, 2, CT::UNSIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::R8_UNORM, IF::R, 1, CT::UNSIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::BC1_UNORM, IF::BC1, 3, CT::UNSIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::BC2_UNORM, IF::BC2, 4, CT::UNSIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::BC3_UNORM, IF::BC3, 4, CT::UNSIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::BC4_UNORM, IF::BC4, 1, CT::UNSIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::BC4_SNORM, IF::BC4S, 1, CT::SIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::BC5_UNORM, IF::BC5, 2, CT::UNSIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::BC5_SNORM, IF::BC5S, 2, CT::SIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::B8G8R8A8_UNORM, IF::BGRA, 4, CT::UNSIGNED_BYTE, RW},
    {H::DX10, DXGIFormat::BC6H_UF16, IF::BC6, 3, CT::UNSIGNED_HALF, RW},
    // Written but not read back.
    {H::DX10, DXGIFormat::R16_FLOAT, IF::R, 1, CT::SIGNED_HALF, W},
    {H::DX10, DXGIFormat::R16G16_FLOAT, IF::RG, 2, CT::SIGNED_HALF, W},
    {H::DX10, DXGIFormat::R32_FLOAT, IF::R, 1, CT::SIGNED_FLOAT, W},
    {H::DX10, DXGIFormat::R32G32_FLOAT, IF::RG, 2, CT::SIGNED_FLOAT, W},
};

// Depends on ImageFormat keeping BC1 to BC6 contiguous, with the signed variants BC4S and BC5S
// between them.
bool isBlockFormat(ImageFormat format) { return format >= IF::BC1 && format <= IF::BC6; }

bool describesLayout(const DDSFormat& row, const ImageData& record)
{
    if (isBlockFormat(record.imageFormat))
        return row.imageFormat == record.imageFormat;
    // Block rows must be ruled out here because they carry channel counts too: a three-channel
    // byte record would otherwise match the BC1 row. The record's own imageFormat is not compared,
    // so UNKNOWN with four byte channels still finds a row.
    return !isBlockFormat(row.imageFormat) && row.componentType == record.componentType &&
           row.numChannels == record.numChannels;
}
} // namespace

std::span<const DDSFormat> DDSFormat::getAll() { return Formats; }

const DDSFormat* DDSFormat::findForReading(Header header, uint32_t code)
{
    // The direction test matters for write-only rows: legacy code 111 is in the table as R16F, yet
    // reading it yields null.
    for (const DDSFormat& row : Formats)
        if (row.header == header && row.code == code && (row.directions & Read) != 0)
            return &row;
    return nullptr;
}

const DDSFormat* DDSFormat::findForWriting(Header header, const ImageData& record)
{
    const DDSFormat* first = nullptr;
    // An exact image format ends the scan; otherwise the first row of matching type and channel
    // count is the fallback. With the DX10 header, a four-byte BGRA record remembers number 28,
    // goes on and returns 87, while an UNKNOWN one ends with 28.
    for (const DDSFormat& row : Formats) {
        if (row.header != header || (row.directions & Write) == 0 || !describesLayout(row, record))
            continue;
        if (row.imageFormat == record.imageFormat)
            return &row;
        if (first == nullptr)
            first = &row;
    }
    return first;
}
