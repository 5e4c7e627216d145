/*
 * Answers questions about pixel formats and moves pixels between them: sizes in bytes, conversion
 * of pixel blocks, packing of a single colour, and the choice of a format from channel count,
 * image format and component type. Sizes and conversions rest on one constant table indexed by
 * PixelFormat. A conversion is resolved once per call into a run function, which applies a small
 * per-pixel rule along a span and picks its loop by whether source and destination overlap.
 * Unsupported conversions and format choices are logged or reported; they leave the destination
 * untouched or yield PF_UNKNOWN.
 */
#include "base/3d/PixelFormatUtil.h"

#include "base/log/LogManager.h"
#include "base/os/AssertUtil.h"

#include <algorithm>
#include <cstring>

namespace
{
// Short names for the flag bits combined in the rows of pixelFormatInfos.
constexpr uint32_t A = PixelFormatUtil::FlagAlpha;
constexpr uint32_t C = PixelFormatUtil::FlagCompressed;
constexpr uint32_t F = PixelFormatUtil::FlagFloat;
constexpr uint32_t S16 = PixelFormatUtil::FlagShort;
constexpr uint32_t I32 = PixelFormatUtil::FlagInt;
constexpr uint32_t D = PixelFormatUtil::FlagDepth;
constexpr uint32_t M40 = PixelFormatUtil::FlagMarker40;
constexpr uint32_t SG = PixelFormatUtil::FlagSigned;
constexpr uint32_t M100 = PixelFormatUtil::FlagMarker100;

// Indexed by ImageFormat, so the order has to follow that enum. Entry 0 also stands in for values
// out of range.
const char* const ImageFormatNames[] = {
    "UNKNOWN", "R", "RG", "RGB", "BGR", "RGBA", "BGRA", "BC1", "BC2", "BC3", "BC4", "BC4S", "BC5", "BC5S",
    "BC6", "PVRTC1_2BPP_RGB", "PVRTC1_2BPP_RGBA", "PVRTC1_4BPP_RGB", "PVRTC1_4BPP_RGBA", "EAC_R", "EAC_R_S",
    "EAC_RG", "EAC_RG_S", "ETC2_RGB", "ETC2_RGBA", "R5G6B5", "R4G4B4A4", "R5G5B5A1", "R11G11B10", "ASTC4x4",
    "ASTC5x4", "ASTC5x5", "ASTC6x5", "ASTC6x6", "ASTC8x6", "ASTC10x5", "ASTC10x6", "ASTC8x8", "ASTC10x8",
    "ASTC10x10", "ASTC12x10", "ASTC12x12"};
// Catches an entry that is missing or extra, but not two entries that have changed places.
static_assert(sizeof(ImageFormatNames) / sizeof(ImageFormatNames[0]) == static_cast<size_t>(ImageFormat::Count));

// Indexed by ImageComponentType, in step with ComponentTypeSizes: a new type needs an entry in
// both arrays.
const char* const ComponentTypeNames[] = {"UNKNOWN",      "UNSIGNED_BYTE", "SIGNED_BYTE",
                                          "UNSIGNED_SHORT", "SIGNED_SHORT", "UNSIGNED_HALF",
                                          "SIGNED_HALF",  "UNSIGNED_FLOAT", "SIGNED_FLOAT"};
// Bytes of one component: halves count as 2, floats as 4, the unknown type as 0.
const uint32_t ComponentTypeSizes[] = {0, 1, 1, 2, 2, 2, 2, 4, 4};

// Block width and height of the thirteen ASTC sizes, in PixelFormat (and ImageFormat) order.
const uint8_t AstcBlocks[13][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5},  {6, 6},   {8, 6},  {10, 5},
                                   {10, 6}, {8, 8}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

// Internal errors go through the assertion report and work goes on.
void reportFailure(const char* message, uint32_t line)
{
    // The line is handed in by the caller, so that the report points at the place of the failure
    // and not at this helper.
    AssertUtil::printFailure("Error", message, nullptr, "base/3d/PixelFormatUtil.cpp", line);
}

// Counts the blocks needed to cover a length, a partly filled one included: 5 texels in blocks of
// 4 give (5 + 3) / 4 = 2, and 0 gives 0.
inline uint64_t divUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// Rounds an 8-bit value to 5 bits by adding half a step before the shift. The clamp is needed at
// the top: 255 gives 259 >> 3 = 32, which would spill into the neighbouring bit field.
inline uint32_t q5(uint32_t v) { return std::min<uint32_t>((v + 4) >> 3, 31); }
// The same in steps of 4: 255 gives 257 >> 2 = 64 and is clamped to 63.
inline uint32_t q6(uint32_t v) { return std::min<uint32_t>((v + 2) >> 2, 63); }
// The same in steps of 16: 255 gives 263 >> 4 = 16 and is clamped to 15.
inline uint32_t q4(uint32_t v) { return std::min<uint32_t>((v + 8) >> 4, 15); }

// The load and store helpers go through memcpy because pixel addresses carry no alignment
// guarantee; a plain pointer cast would be undefined there.
inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
inline void store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
inline void store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
inline float loadFloat(const uint8_t* p)
{
    float v;
    memcpy(&v, p, 4);
    return v;
}
inline void storeFloat(uint8_t* p, float v) { memcpy(p, &v, 4); }

// a when the condition holds, else b, as mask arithmetic: chains of ?: become branches that
// stop the vectoriser.
inline uint32_t pick(bool condition, uint32_t a, uint32_t b)
{
    // A true condition turns into a mask of all ones, leaving b ^ a ^ b = a; a false one into a
    // mask of zero, leaving b.
    return b ^ ((a ^ b) & (0u - static_cast<uint32_t>(condition)));
}

// Float to half with the mantissa cut. Every case is computed and one is selected, without
// branches or per-lane shifts, so that loops over many values vectorise.
inline uint16_t halfOf(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    // Moves the sign from bit 31 of the float to bit 15 of the half.
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    // The half has 10 mantissa bits against 23, so the low 13 fall away.
    const uint32_t top = mantissa >> 13;

    // A NaN whose payload lies in the cut bits keeps one bit so that it stays a NaN.
    const uint32_t special = 0x7C00u | top | static_cast<uint32_t>((mantissa != 0) & (top == 0));
    // The exponent bias changes from 127 to 15, hence 112: 1.0f has exponent 127 and gives 15 <<
    // 10 = 0x3C00. For exponents below 112 the subtraction wraps, which does no harm as the
    // selection below discards the value.
    const uint32_t normal = ((exponent - 112) << 10) | top;
    // Below the normal range the half is the magnitude in units of 2^-24, cut: an exact
    // scaling by a power of two; the clamp keeps the conversion in range for other lanes.
    uint32_t magnitudeBits = bits & 0x7FFFFFFFu;
    float magnitude;
    memcpy(&magnitude, &magnitudeBits, 4);
    // 16777216 is 2^24. For example, 2^-15 scales to 512, and 0x0200 is the subnormal half of that
    // value.
    const float scaled = std::min(magnitude * 16777216.0f, 2048.0f);
    const uint32_t subnormal = static_cast<uint32_t>(static_cast<int32_t>(scaled));

    // Later selections override earlier ones, so the thresholds must stay in rising order.
    // Exponents below 102 give plain zero without the sign, 102 to 112 the subnormal, 113 to 142
    // the normal form, 143 and above infinity, and 255 infinity or NaN.
    uint32_t half = pick(exponent >= 102, sign | subnormal, 0);
    half = pick(exponent >= 113, sign | normal, half);
    half = pick(exponent >= 143, sign | 0x7C00u, half);
    half = pick(exponent == 255, sign | special, half);
    return static_cast<uint16_t>(half);
}

// One pixel rule per supported pair. Each reads its whole source pixel before it writes, so
// that a run over overlapping memory stays right when walked in the safe direction.
// Byte shuffles: destination byte i takes source byte Map[i], or 255 for Opaque.
constexpr int Opaque = -1;
// The number of Map entries sets the output size. Shuffle<3, 2, 1, 0, Opaque> turns the bytes 10,
// 20, 30 into 30, 20, 10, 255.
template <uint32_t InBytes, int... Map> struct Shuffle
{
    static constexpr uint32_t In = InBytes, Out = sizeof...(Map);
    static void apply(const uint8_t* s, uint8_t* d)
    {
        // The local copy is what makes in-place swaps work: without it, writing byte 0 would
        // destroy the value that byte 2 still needs.
        uint8_t pixel[In];
        for (uint32_t i = 0; i < In; ++i)
            pixel[i] = s[i];
        // The fold over the comma operator writes the destination bytes from left to right. Opaque
        // is -1, so the index is replaced by 0 in the branch not taken to keep it within the
        // array.
        uint32_t i = 0;
        ((d[i++] = Map == Opaque ? uint8_t{255} : pixel[Map < 0 ? 0 : Map]), ...);
    }
};
using SwapRB24 = Shuffle<3, 2, 1, 0>;
using RGB24ToBGRA32 = Shuffle<3, 2, 1, 0, Opaque>;
using BGR24ToBGRA32 = Shuffle<3, 0, 1, 2, Opaque>;
// Red is byte 0 of an RGBA pixel but byte 2 of a BGRA pixel, so findConverter picks the byte by
// source format.
template <uint32_t Byte> using Pick32To8 = Shuffle<4, static_cast<int>(Byte)>;
using RGBA32ToRG16 = Shuffle<4, 0, 1>;
using RGBA32ToRGB24 = Shuffle<4, 0, 1, 2>;
using BGRA32ToRGB24 = Shuffle<4, 2, 1, 0>;
// Bytes 1 and 3 stay in place while bytes 0 and 2 change places: 0x44332211 becomes 0x44112233.
// The swap is its own inverse and so serves both directions.
struct SwapRB32
{
    static constexpr uint32_t In = 4, Out = 4;
    static void apply(const uint8_t* s, uint8_t* d)
    {
        const uint32_t p = load32(s);
        store32(d, (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu));
    }
};
// Red takes the top five bits and alpha bit 0, which is set from an alpha of 128 upwards. Opaque
// red (255, 0, 0, 255) becomes 0xF801.
struct RGBA32ToR5G5B5A1
{
    static constexpr uint32_t In = 4, Out = 2;
    static void apply(const uint8_t* s, uint8_t* d)
    {
        store16(d, static_cast<uint16_t>(q5(s[0]) << 11 | q5(s[1]) << 6 | q5(s[2]) << 1 | (s[3] >> 7)));
    }
};
// Green gets six bits and alpha is dropped: (255, 128, 0) gives 31 << 11 | 32 << 5 = 0xFC00.
struct RGBA32ToR5G6B5
{
    static constexpr uint32_t In = 4, Out = 2;
    static void apply(const uint8_t* s, uint8_t* d)
    {
        store16(d, static_cast<uint16_t>(q5(s[0]) << 11 | q6(s[1]) << 5 | q5(s[2])));
    }
};
// Red lands in the highest four bits and alpha in the lowest: (255, 128, 0, 255) becomes 0xF80F.
struct RGBA32ToR4G4B4A4
{
    static constexpr uint32_t In = 4, Out = 2;
    static void apply(const uint8_t* s, uint8_t* d)
    {
        store16(d, static_cast<uint16_t>(q4(s[0]) << 12 | q4(s[1]) << 8 | q4(s[2]) << 4 | q4(s[3])));
    }
};
// The small floats share the half's 5-bit exponent and its bias, so shifting is enough. 1.0 is
// 0x3C00 as a half and becomes 0x3C0 in red and green and 0x1E0 in blue. Alpha is not read.
struct HalfRGBAToR11G11B10
{
    static constexpr uint32_t In = 8, Out = 4;
    static void apply(const uint8_t* s, uint8_t* d)
    {
        // Each half is cut: sign dropped, the exponent and the top mantissa bits kept.
        const uint32_t r = load16(s), g = load16(s + 2), b = load16(s + 4);
        store32(d, ((r >> 4) & 0x7FFu) | (((g >> 4) & 0x7FFu) << 11) | (((b >> 5) & 0x3FFu) << 22));
    }
};
// Output pixels are larger than input pixels here, so an in-place conversion depends on the
// backward walk of runOverlapping. The added alpha is 1.
struct FloatRGBToRGBA
{
    static constexpr uint32_t In = 12, Out = 16;
    static void apply(const uint8_t* s, uint8_t* d)
    {
        const float r = loadFloat(s), g = loadFloat(s + 4), b = loadFloat(s + 8);
        storeFloat(d, r);
        storeFloat(d + 4, g);
        storeFloat(d + 8, b);
        storeFloat(d + 12, 1.0f);
    }
};
// Serves the overlapping case of runFloatToHalfRGBA. Source alpha is ignored and 0x3C00, the half
// for 1.0, is written, matching the result of the fast path.
struct FloatRGBAToHalfRGBA
{
    static constexpr uint32_t In = 16, Out = 8;
    static void apply(const uint8_t* s, uint8_t* d)
    {
        const float r = loadFloat(s), g = loadFloat(s + 4), b = loadFloat(s + 8);
        store16(d, halfOf(r));
        store16(d + 2, halfOf(g));
        store16(d + 4, halfOf(b));
        store16(d + 6, 0x3C00);
    }
};
// Drops alpha; the output pixel shrinks from 16 to 12 bytes.
struct FloatRGBAToRGB
{
    static constexpr uint32_t In = 16, Out = 12;
    static void apply(const uint8_t* s, uint8_t* d)
    {
        const float r = loadFloat(s), g = loadFloat(s + 4), b = loadFloat(s + 8);
        storeFloat(d, r);
        storeFloat(d + 4, g);
        storeFloat(d + 8, b);
    }
};

// Separate source and destination: the restrict promise lets the compiler vectorise.
template <typename Rule> void runDistinct(const uint8_t* __restrict s, uint8_t* __restrict d, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
        Rule::apply(s + i * Rule::In, d + i * Rule::Out);
}

// Overlapping memory (in-place conversions): shrinking rules walk forward and growing rules
// backward from the same start, so that no source pixel is overwritten before it is read.
template <typename Rule> void runOverlapping(const uint8_t* s, uint8_t* d, uint64_t count)
{
    // The two comparisons differ only for equal starts. Walking forward there, a rule from 12 to
    // 16 bytes would write bytes 12 to 15 with its first pixel, over the start of the second
    // source pixel.
    const bool forward = Rule::Out > Rule::In ? d < s : d <= s;
    if (forward) {
        for (uint64_t i = 0; i < count; ++i)
            Rule::apply(s + i * Rule::In, d + i * Rule::Out);
    } else {
        // Testing before the decrement lets the unsigned counter reach index 0 and stop, and makes
        // a count of 0 run no step.
        for (uint64_t i = count; i-- > 0;)
            Rule::apply(s + i * Rule::In, d + i * Rule::Out);
    }
}

// Chooses the loop by address. The restrict promise of runDistinct would be false for overlapping
// spans, so these must go to the other loop.
template <typename Rule> void runPixels(const uint8_t* s, uint8_t* d, uint64_t count)
{
    const uint8_t* sEnd = s + count * Rule::In;
    const uint8_t* dEnd = d + count * Rule::Out;
    // The ends are exclusive, so buffers that merely touch still count as separate.
    if (sEnd <= d || dEnd <= s)
        runDistinct<Rule>(s, d, count);
    else
        runOverlapping<Rule>(s, d, count);
}

// Float RGBA to half RGBA as one plain run over every value, alpha included, and then the
// alpha halves set: the plain run vectorises where the per-pixel rule does not.
void runFloatToHalfRGBA(const uint8_t* s, uint8_t* d, uint64_t count)
{
    const uint8_t* sEnd = s + count * 16;
    const uint8_t* dEnd = d + count * 8;
    // The plain run does not hold a whole pixel before writing, so overlapping spans take the
    // per-pixel rule instead.
    if (!(sEnd <= d || dEnd <= s)) {
        runOverlapping<FloatRGBAToHalfRGBA>(s, d, count);
        return;
    }
    const auto halves = [](const uint8_t* __restrict from, uint8_t* __restrict to, uint64_t values) {
        for (uint64_t i = 0; i < values; ++i)
            store16(to + 2 * i, halfOf(loadFloat(from + 4 * i)));
    };
    // Four values per pixel; the halves made from source alpha are only placeholders for the loop
    // that follows.
    halves(s, d, count * 4);
    // Alpha is the fourth half of each 8-byte pixel, hence the offset 6.
    for (uint64_t i = 0; i < count; ++i)
        store16(d + 8 * i + 6, 0x3C00);
}

using RunFunction = void (*)(const uint8_t*, uint8_t*, uint64_t);

// Maps a pair of formats to the function that converts a span, or to nullptr when the pair is
// unsupported. Pairs are directed: RGBA32 to RGB24 exists, RGB24 to RGBA32 does not. Equal formats
// are not listed because convertPixelFormat copies them itself.
RunFunction findConverter(PixelFormat from, PixelFormat to)
{
    switch (from) {
    case PF_BYTE_RGB24:
        if (to == PF_BYTE_BGR24)
            return runPixels<SwapRB24>;
        if (to == PF_BYTE_BGRA32)
            return runPixels<RGB24ToBGRA32>;
        break;
    case PF_BYTE_BGR24:
        if (to == PF_BYTE_RGB24)
            return runPixels<SwapRB24>;
        if (to == PF_BYTE_BGRA32)
            return runPixels<BGR24ToBGRA32>;
        break;
    case PF_BYTE_RGBA32:
        switch (to) {
        case PF_BYTE_R8: return runPixels<Pick32To8<0>>;
        case PF_BYTE_RG16: return runPixels<RGBA32ToRG16>;
        case PF_BYTE_RGB24: return runPixels<RGBA32ToRGB24>;
        case PF_BYTE_BGRA32: return runPixels<SwapRB32>;
        case PF_R5G5B5A1: return runPixels<RGBA32ToR5G5B5A1>;
        case PF_R5G6B5: return runPixels<RGBA32ToR5G6B5>;
        case PF_R4G4B4A4: return runPixels<RGBA32ToR4G4B4A4>;
        default: break;
        }
        break;
    case PF_BYTE_BGRA32:
        if (to == PF_BYTE_R8)
            return runPixels<Pick32To8<2>>;
        if (to == PF_BYTE_RGB24)
            return runPixels<BGRA32ToRGB24>;
        if (to == PF_BYTE_RGBA32)
            return runPixels<SwapRB32>;
        break;
    case PF_FLOAT_RGBA64:
        if (to == PF_FLOAT_R11G11B10)
            return runPixels<HalfRGBAToR11G11B10>;
        break;
    case PF_FLOAT_RGB96:
        if (to == PF_FLOAT_RGBA128)
            return runPixels<FloatRGBToRGBA>;
        break;
    case PF_FLOAT_RGBA128:
        if (to == PF_FLOAT_RGBA64)
            return runFloatToHalfRGBA;
        if (to == PF_FLOAT_RGB96)
            return runPixels<FloatRGBAToRGB>;
        break;
    default: break;
    }
    return nullptr;
}

// Clamps instead of wrapping, so that a huge size cannot pass for a small one: 65536 x 65536
// pixels of 4 bytes are 2^34 bytes, which would wrap to 0.
inline uint32_t saturate32(uint64_t value) { return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }
} // namespace

// Each row starts with name, bytes per pixel and flags. Rows are found by PixelFormat value, so
// they must keep the order of that enum. Block formats carry 0 bytes per pixel, since their size
// comes from whole blocks in getMemorySize64, which the compressed flag selects.
const PixelFormatInfo PixelFormatUtil::pixelFormatInfos[PF_COUNT] = {
    {"PF_UNKNOWN", 0, 0, 0},
    {"PF_BYTE_R8", 1, M40, 1},
    {"PF_BYTE_RG16", 2, M100, 2},
    {"PF_BYTE_RGB24", 3, M100 | M40, 3},
    {"PF_BYTE_BGR24", 3, M100 | M40, 3},
    {"PF_BYTE_RGBA32", 4, M100 | M40 | A, 4},
    {"PF_BYTE_BGRA32", 4, M100 | M40 | A, 4},
    {"PF_BC1", 0, M100 | C, 3},
    {"PF_BC1_A", 0, M100 | C | A, 4},
    {"PF_BC2", 0, M100 | C | A, 4},
    {"PF_BC3", 0, M100 | C | A, 4},
    {"PF_BC4", 0, C, 1},
    {"PF_BC4S", 0, SG | C, 1},
    {"PF_BC5", 0, C, 2},
    {"PF_BC5S", 0, SG | C, 2},
    {"PF_BC6", 0, F | C, 3},
    {"PF_FLOAT_R16", 2, F, 1},
    {"PF_FLOAT_RGBA64", 8, F | A, 4},
    {"PF_FLOAT_R11G11B10", 4, M40 | F, 3},
    {"PF_FLOAT_R32", 4, F, 1},
    {"PF_FLOAT_RG64", 8, F, 2},
    {"PF_FLOAT_RGB96", 12, F, 3},
    {"PF_FLOAT_RGBA128", 16, F | A, 4},
    {"PF_DEPTH16", 2, D, 1},
    {"PF_DEPTH24", 4, D, 1},
    {"PF_DEPTH32", 4, D, 1},
    {"PF_A1R5G5B5", 2, M40 | A, 4},
    {"PF_SHORT_R16_UINT", 2, M40 | S16, 1},
    {"PF_SHORT_RG32_UINT", 4, M40 | S16, 2},
    {"PF_SHORT_RGBA64_UINT", 8, S16 | A, 4},
    {"PF_INT_R32_SINT", 4, SG | I32, 1},
    {"PF_INT_R32_UINT", 4, I32, 1},
    {"PF_INT_RG64_SINT", 8, SG | I32, 2},
    {"PF_INT_RG64_UINT", 8, I32, 2},
    {"PF_INT_RGBA128_SINT", 16, SG | I32 | A, 4},
    {"PF_INT_RGBA128_UINT", 16, I32 | A, 4},
    {"PF_PVRTC1_2BPP_RGB", 0, M100 | C, 3},
    {"PF_PVRTC1_2BPP_RGBA", 0, M100 | C | A, 4},
    {"PF_PVRTC1_4BPP_RGB", 0, M100 | C, 3},
    {"PF_PVRTC1_4BPP_RGBA", 0, M100 | C | A, 4},
    {"PF_EAC_R", 0, M100 | C, 1},
    {"PF_EAC_R_S", 0, SG | C, 1},
    {"PF_EAC_RG", 0, M100 | C, 2},
    {"PF_EAC_RG_S", 0, SG | C, 2},
    {"PF_ETC2_RGB", 0, M100 | C, 3},
    {"PF_ETC2_RGBA", 0, M100 | C | A, 4},
    {"PF_R5G5B5A1", 2, M40 | A, 4},
    {"PF_R5G6B5", 2, M40, 3},
    {"PF_R4G4B4A4", 2, M40 | A, 4},
    {"PF_ASTC4x4", 0, M100 | C, 3},
    {"PF_ASTC5x4", 0, M100 | C, 3},
    {"PF_ASTC5x5", 0, M100 | C, 3},
    {"PF_ASTC6x5", 0, M100 | C, 3},
    {"PF_ASTC6x6", 0, M100 | C, 3},
    {"PF_ASTC8x6", 0, M100 | C, 3},
    {"PF_ASTC10x5", 0, M100 | C, 3},
    {"PF_ASTC10x6", 0, M100 | C, 3},
    {"PF_ASTC8x8", 0, M100 | C, 3},
    {"PF_ASTC10x8", 0, M100 | C, 3},
    {"PF_ASTC10x10", 0, M100 | C, 3},
    {"PF_ASTC12x10", 0, M100 | C, 3},
    {"PF_ASTC12x12", 0, M100 | C, 3},
    {"PF_ASTC4x4_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC5x4_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC5x5_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC6x5_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC6x6_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC8x6_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC10x5_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC10x6_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC8x8_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC10x8_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC10x10_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC12x10_ALPHA", 0, M100 | C | A, 4},
    {"PF_ASTC12x12_ALPHA", 0, M100 | C | A, 4},
};

// Values outside the enum, negative ones included through the unsigned cast, give the PF_UNKNOWN
// row, so callers can use the name and flags without a check.
const PixelFormatInfo& PixelFormatUtil::getFormatInfo(PixelFormat format)
{
    return pixelFormatInfos[static_cast<uint32_t>(format) < PF_COUNT ? format : PF_UNKNOWN];
}

// Out-of-range values give "UNKNOWN", so the result can go straight into a log message.
const char* PixelFormatUtil::getImageFormatName(ImageFormat format)
{
    const uint32_t index = static_cast<uint32_t>(format);
    return index < static_cast<uint32_t>(ImageFormat::Count) ? ImageFormatNames[index] : ImageFormatNames[0];
}

const char* PixelFormatUtil::getComponentTypeName(ImageComponentType type)
{
    const uint32_t index = static_cast<uint32_t>(type);
    return index < static_cast<uint32_t>(ImageComponentType::Count) ? ComponentTypeNames[index] : ComponentTypeNames[0];
}

// Gives 0 for the unknown type and for values out of range.
uint32_t PixelFormatUtil::getComponentTypeSize(ImageComponentType type)
{
    const uint32_t index = static_cast<uint32_t>(type);
    return index < static_cast<uint32_t>(ImageComponentType::Count) ? ComponentTypeSizes[index] : 0;
}

// Uncompressed sizes are a plain product, widened to 64 bits before the first multiplication.
// Block formats round width and height up to whole blocks; depth does not enter their size.
uint64_t PixelFormatUtil::getMemorySize64(uint32_t width, uint32_t height, uint32_t depth, PixelFormat format)
{
    const PixelFormatInfo& info = getFormatInfo(format);
    if ((info.flags & FlagCompressed) == 0)
        return uint64_t(width) * height * depth * info.bytesPerPixel;

    const uint64_t w = width, h = height;
    switch (format) {
    case PF_BC1:
    case PF_BC1_A:
    case PF_BC4:
    case PF_BC4S:
    case PF_EAC_R:
    case PF_EAC_R_S:
    case PF_ETC2_RGB:
        // Blocks of 4x4 texels in 8 bytes: a 5x5 image needs 2 x 2 blocks, or 32 bytes.
        return 8 * divUp(w, 4) * divUp(h, 4);
    case PF_BC2:
    case PF_BC3:
    case PF_BC5:
    case PF_BC5S:
    case PF_BC6:
    case PF_EAC_RG:
    case PF_EAC_RG_S:
    case PF_ETC2_RGBA:
        // The same 4x4 grid with 16 bytes a block, so 5x5 texels take 64 bytes.
        return 16 * divUp(w, 4) * divUp(h, 4);
    case PF_PVRTC1_2BPP_RGB:
    case PF_PVRTC1_2BPP_RGBA:
        // PVRTC1 data covers at least 2 x 2 blocks, hence the floor of 32 bytes: 8x8 texels at 2
        // bits come to 8 x 1 x 2 = 16 and are raised to 32.
        return std::max<uint64_t>(32, 8 * divUp(w, 8) * divUp(h, 4));
    case PF_PVRTC1_4BPP_RGB:
    case PF_PVRTC1_4BPP_RGBA:
        return std::max<uint64_t>(32, 8 * divUp(w, 4) * divUp(h, 4));
    default: break;
    }
    // The 13 opaque ASTC formats are followed directly by their 13 alpha twins in the same order,
    // so the remainder finds the block size for both. PF_ASTC8x6_ALPHA has offset 18, and 18 % 13
    // = 5 selects 8x6. Reordering the enum would break this.
    if (format >= PF_ASTC4x4 && format <= PF_ASTC12x12_ALPHA) {
        const uint8_t* block = AstcBlocks[(format - PF_ASTC4x4) % 13];
        return 16 * divUp(w, block[0]) * divUp(h, block[1]);
    }
    // Reached when a format is flagged as compressed in the table but has no size rule above, so a
    // new block format needs both.
    reportFailure("PixelFormatUtil::getMemorySize: invalid compressed pixel format", __LINE__);
    return 0;
}

// A result of 0xFFFFFFFF means that many bytes or more; use getMemorySize64 where the exact size
// matters.
uint32_t PixelFormatUtil::getMemorySize(uint32_t width, uint32_t height, uint32_t depth, PixelFormat format)
{
    return saturate32(getMemorySize64(width, height, depth, format));
}

// Copies equal formats and converts the pairs known to findConverter. Pitches are the bytes from
// one row start to the next, and 0 means tightly packed. There is no return value: null pointers
// end the call silently, unsupported pairs with a message.
void PixelFormatUtil::convertPixelFormat(const void* src, uint32_t srcPitch, PixelFormat srcFormat, void* dst,
                                         uint32_t dstPitch, PixelFormat dstFormat, uint32_t width, uint32_t height,
                                         uint32_t depth)
{
    if (src == nullptr || dst == nullptr)
        return;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);

    // Rows are counted by the packed row of the width, so that padded pitches on either side
    // neither lose rows nor reach past the last row's pixels.
    const uint32_t packedSrc = getMemorySize(width, 1, 1, srcFormat);
    const uint32_t packedDst = getMemorySize(width, 1, 1, dstFormat);
    if (srcPitch == 0)
        srcPitch = packedSrc;
    if (dstPitch == 0)
        dstPitch = packedDst;
    // Kept in 64 bits so that the row count derived from it is not cut by saturation.
    const uint64_t total = getMemorySize64(width, height, depth, srcFormat);

    // Needs no converter, so compressed data can be copied too. A row is then a row of blocks: BC1
    // at 8x8 has 16 bytes a row and 32 in total, which makes 2 rows.
    if (srcFormat == dstFormat) {
        // A zero width or an unknown format gives an empty row, which must not reach the division.
        if (packedSrc == 0)
            return;
        const uint64_t rows = total / packedSrc; // pixel rows, or block rows
        // With no rows, rows - 1 below would wrap to a huge length.
        if (rows == 0)
            return;
        if (srcPitch == dstPitch) {
            // The last row counts only with its pixels, so padding behind it is not touched: 3
            // rows of 200 bytes at pitch 256 move 2 x 256 + 200 = 712 bytes. Using memmove allows
            // the two blocks to overlap.
            memmove(d, s, (rows - 1) * srcPitch + packedSrc);
            return;
        }
        // A destination pitch shorter than the row cuts the row, so that it does not run into the
        // next one.
        const uint32_t rowBytes = std::min(packedSrc, dstPitch);
        for (uint64_t row = 0; row < rows; ++row)
            memmove(d + row * dstPitch, s + row * srcPitch, rowBytes);
        return;
    }

    // Blocks pass only through the equal-format copy above; the rules of findConverter work on
    // single pixels.
    if ((getFormatInfo(srcFormat).flags & FlagCompressed) != 0 ||
        (getFormatInfo(dstFormat).flags & FlagCompressed) != 0) {
        reportFailure("PixelFormatUtil::convertPixelFormat: compression/decompression not supported", __LINE__);
        return;
    }

    const RunFunction run = findConverter(srcFormat, dstFormat);
    if (run == nullptr) {
        LogManager::getInstance().printInfo(
            "PixelFormatUtil::convertPixelFormat: conversion from %s to %s  currently not supported\n",
            getFormatInfo(srcFormat).name, getFormatInfo(dstFormat).name);
        return;
    }

    // Depth slices follow one another without a gap, so they are treated as further rows.
    const uint64_t rows = uint64_t(height) * depth;
    // Without padding the image is one span, so a single overlap test and one walking direction
    // cover all of it.
    if (srcPitch == packedSrc && dstPitch == packedDst) {
        run(s, d, rows * width);
        return;
    }
    // Rows are run one at a time at their own pitch, which leaves the padding between them out of
    // the conversion.
    for (uint64_t row = 0; row < rows; ++row)
        run(s + row * srcPitch, d + row * dstPitch, width);
}

// Surplus mantissa bits are cut, not rounded: 65535.0f becomes 0x7BFF, which is 65504, while
// 65536.0f becomes infinity.
uint16_t PixelFormatUtil::floatToHalf(float value) { return halfOf(value); }

// Writes one pixel from channels in the range 0 to 255. The destination must have room for the
// format's bytes per pixel but needs no alignment. A null destination or a format without a case
// below writes nothing and logs nothing.
void PixelFormatUtil::packColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a, PixelFormat format, void* dst)
{
    if (dst == nullptr)
        return;
    uint8_t* d = static_cast<uint8_t*>(dst);
    const auto byte = [](uint32_t v) { return static_cast<uint8_t>(v); };
    // The channel becomes the high byte of the 16-bit value: 255 gives 0xFF00.
    const auto shifted = [](uint32_t v) { return static_cast<uint16_t>(v << 8); };
    // Maps 0 to 255 onto 0 to 1, with 255 giving exactly 1.0.
    const auto unit = [](uint32_t v) { return static_cast<float>(v) / 255.0f; };

    switch (format) {
    case PF_BYTE_R8: d[0] = byte(r); break;
    case PF_BYTE_RG16:
        d[0] = byte(r);
        d[1] = byte(g);
        break;
    case PF_BYTE_RGB24:
        d[0] = byte(r);
        d[1] = byte(g);
        d[2] = byte(b);
        break;
    case PF_BYTE_BGR24:
        d[0] = byte(b);
        d[1] = byte(g);
        d[2] = byte(r);
        break;
    case PF_BYTE_RGBA32:
        d[0] = byte(r);
        d[1] = byte(g);
        d[2] = byte(b);
        d[3] = byte(a);
        break;
    case PF_BYTE_BGRA32:
        d[0] = byte(b);
        d[1] = byte(g);
        d[2] = byte(r);
        d[3] = byte(a);
        break;
    case PF_A1R5G5B5:
        // Alpha has one bit, taken from bit 7 of the channel and moved to bit 15, so 128 and above
        // count as opaque. Opaque red gives 0x8000 | 0x7C00 = 0xFC00.
        store16(d, static_cast<uint16_t>(q5(r) << 10 | (a & 0x80u) << 8 | q5(g) << 5 | q5(b)));
        break;
    case PF_SHORT_R16_UINT: store16(d, shifted(r)); break;
    case PF_SHORT_RG32_UINT:
        store16(d, shifted(r));
        store16(d + 2, shifted(g));
        break;
    case PF_SHORT_RGBA64_UINT:
        store16(d, shifted(r));
        store16(d + 2, shifted(g));
        store16(d + 4, shifted(b));
        store16(d + 6, shifted(a));
        break;
    case PF_FLOAT_R16: store16(d, floatToHalf(unit(r))); break;
    case PF_FLOAT_RGBA64:
        store16(d, floatToHalf(unit(r)));
        store16(d + 2, floatToHalf(unit(g)));
        store16(d + 4, floatToHalf(unit(b)));
        store16(d + 6, floatToHalf(unit(a)));
        break;
    case PF_FLOAT_R32: storeFloat(d, unit(r)); break;
    case PF_FLOAT_RGB96:
        storeFloat(d, unit(r));
        storeFloat(d + 4, unit(g));
        storeFloat(d + 8, unit(b));
        break;
    case PF_FLOAT_RGBA128:
        storeFloat(d, unit(r));
        storeFloat(d + 4, unit(g));
        storeFloat(d + 8, unit(b));
        storeFloat(d + 12, unit(a));
        break;
    default: break;
    }
}

// Chooses by channel count first and image format second. The component type decides only for RGB,
// RGBA, BGRA and R11G11B10; elsewhere it is not looked at. A combination without a match is logged
// under the texture's name and gives PF_UNKNOWN.
PixelFormat PixelFormatUtil::getTextureFormat(uint32_t numChannels, ImageFormat format, ImageComponentType type,
                                              bool warnRaw, const char* name)
{
    // The name goes into %s below, which must not receive null.
    if (name == nullptr)
        name = "";
    const uint32_t f = static_cast<uint32_t>(format);
    // Handled before the channel check because the count only selects the alpha variant here: 4
    // gives it, any other value the opaque one. The offset carries over from one enum to the
    // other, so both must list the block sizes in the same order: ASTC6x6 has offset 4 in each.
    if (format >= ImageFormat::ASTC4x4 && format <= ImageFormat::ASTC12x12) {
        const uint32_t base = numChannels == 4 ? PF_ASTC4x4_ALPHA : PF_ASTC4x4;
        return static_cast<PixelFormat>(base + (f - static_cast<uint32_t>(ImageFormat::ASTC4x4)));
    }
    if (numChannels < 1 || numChannels > 4) {
        LogManager::getInstance().printError("Error: Texture %s invalid number of channels (%u).\n", name, numChannels);
        return PF_UNKNOWN;
    }

    PixelFormat result = PF_UNKNOWN;
    bool raw = false;
    // Sets the format and its raw mark together. When no case calls it, the result stays
    // PF_UNKNOWN, which the check after the switch relies on.
    const auto take = [&](PixelFormat chosen, bool isRaw) {
        result = chosen;
        raw = isRaw;
    };
    using IF = ImageFormat;
    using CT = ImageComponentType;
    // The count matters even for the same image format: BC1 gives PF_BC1 with 3 channels and
    // PF_BC1_A with 4.
    switch (numChannels) {
    case 1:
        switch (format) {
        case IF::R: take(PF_BYTE_R8, true); break;
        case IF::BC4: take(PF_BC4, false); break;
        case IF::BC4S: take(PF_BC4S, false); break;
        case IF::EAC_R: take(PF_EAC_R, false); break;
        case IF::EAC_R_S: take(PF_EAC_R_S, false); break;
        default: break;
        }
        break;
    case 2:
        switch (format) {
        case IF::RG: take(PF_BYTE_RG16, true); break;
        case IF::BC5: take(PF_BC5, false); break;
        case IF::BC5S: take(PF_BC5S, false); break;
        case IF::EAC_RG: take(PF_EAC_RG, false); break;
        case IF::EAC_RG_S: take(PF_EAC_RG_S, false); break;
        default: break;
        }
        break;
    case 3:
        switch (format) {
        case IF::RGB:
            if (type == CT::UNSIGNED_BYTE)
                take(PF_BYTE_RGB24, true);
            else if (type == CT::SIGNED_FLOAT)
                take(PF_FLOAT_RGB96, true);
            break;
        case IF::BGR: take(PF_BYTE_BGR24, true); break;
        case IF::BC1: take(PF_BC1, false); break;
        case IF::BC6: take(PF_BC6, false); break;
        case IF::PVRTC1_2BPP_RGB: take(PF_PVRTC1_2BPP_RGB, false); break;
        case IF::PVRTC1_4BPP_RGB: take(PF_PVRTC1_4BPP_RGB, false); break;
        case IF::ETC2_RGB: take(PF_ETC2_RGB, false); break;
        // The packed 16-bit formats do not count as raw, so they cause no performance warning,
        // unlike R11G11B10 below.
        case IF::R5G6B5: take(PF_R5G6B5, false); break;
        case IF::R11G11B10:
            if (type == CT::UNSIGNED_FLOAT)
                take(PF_FLOAT_R11G11B10, true);
            break;
        default: break;
        }
        break;
    // Only 4 channels can arrive here, since other counts were handled or refused above.
    default:
        switch (format) {
        case IF::RGBA:
            if (type == CT::UNSIGNED_BYTE)
                take(PF_BYTE_RGBA32, true);
            else if (type == CT::SIGNED_HALF)
                take(PF_FLOAT_RGBA64, true);
            else if (type == CT::SIGNED_FLOAT)
                take(PF_FLOAT_RGBA128, true);
            break;
        case IF::BGRA:
            if (type == CT::UNSIGNED_BYTE)
                take(PF_BYTE_BGRA32, true);
            break;
        case IF::BC1: take(PF_BC1_A, false); break;
        case IF::BC2: take(PF_BC2, false); break;
        case IF::BC3: take(PF_BC3, false); break;
        case IF::PVRTC1_2BPP_RGBA: take(PF_PVRTC1_2BPP_RGBA, false); break;
        case IF::PVRTC1_4BPP_RGBA: take(PF_PVRTC1_4BPP_RGBA, false); break;
        case IF::ETC2_RGBA: take(PF_ETC2_RGBA, false); break;
        case IF::R4G4B4A4: take(PF_R4G4B4A4, false); break;
        case IF::R5G5B5A1: take(PF_R5G5B5A1, false); break;
        default: break;
        }
        break;
    }

    // Collects the mismatches of all four groups, including a known layout with an unsupported
    // type such as RGB with SIGNED_HALF.
    if (result == PF_UNKNOWN) {
        LogManager::getInstance().printError("Error: Texture %s invalid %u-channel format %s with type %s.\n", name,
                                             numChannels, getImageFormatName(format), getComponentTypeName(type));
        return PF_UNKNOWN;
    }
    // Only a hint: the raw format is still returned, and callers that want it on purpose pass
    // false for warnRaw.
    if (raw && warnRaw)
        LogManager::getInstance().printWarning("Warning (performance): Texture %s raw format.\n", name);
    return result;
}
