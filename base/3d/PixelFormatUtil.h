#pragma once

#include <cstdint>

// The formats of device textures and render targets. The values are stored in files and
// handed to the render device: never renumber them.
enum PixelFormat : uint32_t
{
    PF_UNKNOWN = 0,
    PF_BYTE_R8 = 1,
    PF_BYTE_RG16 = 2,
    PF_BYTE_RGB24 = 3,
    PF_BYTE_BGR24 = 4,
    PF_BYTE_RGBA32 = 5,
    PF_BYTE_BGRA32 = 6,
    PF_BC1 = 7,
    PF_BC1_A = 8,
    PF_BC2 = 9,
    PF_BC3 = 10,
    PF_BC4 = 11,
    PF_BC4S = 12,
    PF_BC5 = 13,
    PF_BC5S = 14,
    PF_BC6 = 15,
    PF_FLOAT_R16 = 16,
    PF_FLOAT_RGBA64 = 17,
    PF_FLOAT_R11G11B10 = 18,
    PF_FLOAT_R32 = 19,
    PF_FLOAT_RG64 = 20,
    PF_FLOAT_RGB96 = 21,
    PF_FLOAT_RGBA128 = 22,
    PF_DEPTH16 = 23,
    PF_DEPTH24 = 24,
    PF_DEPTH32 = 25,
    PF_A1R5G5B5 = 26,
    PF_SHORT_R16_UINT = 27,
    PF_SHORT_RG32_UINT = 28,
    PF_SHORT_RGBA64_UINT = 29,
    PF_INT_R32_SINT = 30,
    PF_INT_R32_UINT = 31,
    PF_INT_RG64_SINT = 32,
    PF_INT_RG64_UINT = 33,
    PF_INT_RGBA128_SINT = 34,
    PF_INT_RGBA128_UINT = 35,
    PF_PVRTC1_2BPP_RGB = 36,
    PF_PVRTC1_2BPP_RGBA = 37,
    PF_PVRTC1_4BPP_RGB = 38,
    PF_PVRTC1_4BPP_RGBA = 39,
    PF_EAC_R = 40,
    PF_EAC_R_S = 41,
    PF_EAC_RG = 42,
    PF_EAC_RG_S = 43,
    PF_ETC2_RGB = 44,
    PF_ETC2_RGBA = 45,
    PF_R5G5B5A1 = 46,
    PF_R5G6B5 = 47,
    PF_R4G4B4A4 = 48,
    PF_ASTC4x4 = 49,
    PF_ASTC5x4 = 50,
    PF_ASTC5x5 = 51,
    PF_ASTC6x5 = 52,
    PF_ASTC6x6 = 53,
    PF_ASTC8x6 = 54,
    PF_ASTC10x5 = 55,
    PF_ASTC10x6 = 56,
    PF_ASTC8x8 = 57,
    PF_ASTC10x8 = 58,
    PF_ASTC10x10 = 59,
    PF_ASTC12x10 = 60,
    PF_ASTC12x12 = 61,
    PF_ASTC4x4_ALPHA = 62,
    PF_ASTC5x4_ALPHA = 63,
    PF_ASTC5x5_ALPHA = 64,
    PF_ASTC6x5_ALPHA = 65,
    PF_ASTC6x6_ALPHA = 66,
    PF_ASTC8x6_ALPHA = 67,
    PF_ASTC10x5_ALPHA = 68,
    PF_ASTC10x6_ALPHA = 69,
    PF_ASTC8x8_ALPHA = 70,
    PF_ASTC10x8_ALPHA = 71,
    PF_ASTC10x10_ALPHA = 72,
    PF_ASTC12x10_ALPHA = 73,
    PF_ASTC12x12_ALPHA = 74,
    PF_COUNT = 75
};

// The layouts that decoded images are described in. Whether a BC1 or ASTC image carries
// alpha is told by the image's channel count, not by the layout.
enum class ImageFormat : uint32_t
{
    UNKNOWN = 0,
    R = 1,
    RG = 2,
    RGB = 3,
    BGR = 4,
    RGBA = 5,
    BGRA = 6,
    BC1 = 7,
    BC2 = 8,
    BC3 = 9,
    BC4 = 10,
    BC4S = 11,
    BC5 = 12,
    BC5S = 13,
    BC6 = 14,
    PVRTC1_2BPP_RGB = 15,
    PVRTC1_2BPP_RGBA = 16,
    PVRTC1_4BPP_RGB = 17,
    PVRTC1_4BPP_RGBA = 18,
    EAC_R = 19,
    EAC_R_S = 20,
    EAC_RG = 21,
    EAC_RG_S = 22,
    ETC2_RGB = 23,
    ETC2_RGBA = 24,
    R5G6B5 = 25,
    R4G4B4A4 = 26,
    R5G5B5A1 = 27,
    R11G11B10 = 28,
    ASTC4x4 = 29,
    ASTC5x4 = 30,
    ASTC5x5 = 31,
    ASTC6x5 = 32,
    ASTC6x6 = 33,
    ASTC8x6 = 34,
    ASTC10x5 = 35,
    ASTC10x6 = 36,
    ASTC8x8 = 37,
    ASTC10x8 = 38,
    ASTC10x10 = 39,
    ASTC12x10 = 40,
    ASTC12x12 = 41,
    Count = 42
};

// Ordinary halves are SIGNED_HALF and ordinary floats SIGNED_FLOAT; UNSIGNED_HALF marks BC6
// data and UNSIGNED_FLOAT the packed R11G11B10 layout.
enum class ImageComponentType : uint32_t
{
    UNKNOWN = 0,
    UNSIGNED_BYTE = 1,
    SIGNED_BYTE = 2,
    UNSIGNED_SHORT = 3,
    SIGNED_SHORT = 4,
    UNSIGNED_HALF = 5,
    SIGNED_HALF = 6,
    UNSIGNED_FLOAT = 7,
    SIGNED_FLOAT = 8,
    Count = 9
};

// One row of the pixel-format table.
struct PixelFormatInfo
{
    const char* name;
    uint32_t bytesPerPixel; // 0 for every block-compressed format
    uint32_t flags;         // PixelFormatUtil::Flag...
    uint32_t numChannels;
};

// Sizes, conversions and texture-format choice over the two format vocabularies. Stateless:
// constant tables and pure functions, safe on any thread. Multi-byte values inside pixels are
// in the machine's native (little-endian) order.
namespace PixelFormatUtil
{
constexpr uint32_t FlagAlpha = 0x001;
constexpr uint32_t FlagCompressed = 0x002;
constexpr uint32_t FlagFloat = 0x004;
constexpr uint32_t FlagShort = 0x008;
constexpr uint32_t FlagInt = 0x010;
constexpr uint32_t FlagDepth = 0x020;
// Two markers carried in the table that nothing here reads.
constexpr uint32_t FlagMarker40 = 0x040;
constexpr uint32_t FlagSigned = 0x080;
constexpr uint32_t FlagMarker100 = 0x100;

// Indexed by PixelFormat.
extern const PixelFormatInfo pixelFormatInfos[PF_COUNT];

// The row of a format; values outside the table give the PF_UNKNOWN row.
const PixelFormatInfo& getFormatInfo(PixelFormat format);
const char* getImageFormatName(ImageFormat format);
const char* getComponentTypeName(ImageComponentType type);
// Bytes of one component; 0 for UNKNOWN and values outside the list.
uint32_t getComponentTypeSize(ImageComponentType type);

// Bytes of one level. Block formats ignore the depth and have no one-block minimum here.
// A size past 32 bits saturates at 0xFFFFFFFF; getMemorySize64 gives the exact value.
uint32_t getMemorySize(uint32_t width, uint32_t height, uint32_t depth, PixelFormat format);
uint64_t getMemorySize64(uint32_t width, uint32_t height, uint32_t depth, PixelFormat format);

// Converts height x depth rows of `width` pixels. A pitch of 0 means tightly packed. Equal
// formats copy; unsupported pairs are logged and leave the destination untouched.
void convertPixelFormat(const void* src, uint32_t srcPitch, PixelFormat srcFormat, void* dst, uint32_t dstPitch,
                        PixelFormat dstFormat, uint32_t width, uint32_t height, uint32_t depth);

// Writes one pixel of the 8-bit colour; formats without a rule leave the destination untouched.
void packColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a, PixelFormat format, void* dst);

// The texture format for a decoded image, or PF_UNKNOWN (with an error naming the texture).
// With warnRaw set, uncompressed results print the raw-format performance warning.
PixelFormat getTextureFormat(uint32_t numChannels, ImageFormat format, ImageComponentType type, bool warnRaw,
                             const char* name);

// Float to half with the mantissa cut (no rounding); tiny values become +0.
uint16_t floatToHalf(float value);
} // namespace PixelFormatUtil
