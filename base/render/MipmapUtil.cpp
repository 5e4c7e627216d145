/*
 * Builds mip chains on the CPU by averaging blocks of neighbouring texels. generateMips picks a
 * filter from the pixel format, then generateChain walks faces and levels and feeds each finished
 * level back in as the source of the next. The walk over one level is shared by downsampleWith; a
 * small operation struct supplies the averaging for the channel type and, for 8-bit data, a faster
 * path for whole rows. The destination is therefore read as well as written.
 */
#include "base/render/MipmapUtil.h"

#include "base/2d/ImageUtil.h"
#include "base/3d/PixelFormatUtil.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Rounds down but never below 1: 5 gives 2, and 1 stays 1.
uint32_t half(uint32_t side)
{
    return std::max(side / 2, 1u);
}

// Walks the output texels of one level and hands each channel's 4 (or 8) samples to op.
template <typename T, typename Op>
void downsampleWith(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t d, uint32_t c, const Op& op)
{
    const uint32_t ow = half(w), oh = half(h), od = half(d);
    const size_t row = static_cast<size_t>(w) * c;
    const size_t layer = row * h;
    // A side of 1 has no neighbour, so its step is 0 and the same texel is read again; the divisor
    // can then stay 4 or 8.
    const size_t dx = w > 1 ? c : 0;
    const size_t dy = h > 1 ? row : 0;
    for (uint32_t z = 0; z < od; ++z) {
        // Output layer z starts at source layer 2z. With d = 5 there are two output layers, made
        // from layers 0-1 and 2-3.
        const T* l = src + (d >= 2 ? 2 * static_cast<size_t>(z) * layer : 0);
        for (uint32_t y = 0; y < oh; ++y) {
            const T* r = l + 2 * static_cast<size_t>(y) * row;
            uint32_t x = 0;
            // The fast path knows only two rows, so volumes skip it. It returns how many output
            // texels it wrote, and the loop below finishes the row from there.
            if (d < 2)
                x = op.rowFast(dst, r, r + dy, ow, c);
            dst += static_cast<size_t>(x) * c;
            for (; x < ow; ++x, dst += c) {
                const T* p = r + 2 * static_cast<size_t>(x) * c;
                for (uint32_t ch = 0; ch < c; ++ch) {
                    const T* s = p + ch;
                    if (d >= 2) {
                        // Layer 2z + 1 exists because z < d / 2 here.
                        const T* t = s + layer;
                        dst[ch] = op.avg8(ch, s[0], s[dx], s[dy], s[dx + dy], t[0], t[dx], t[dy], t[dx + dy]);
                    } else {
                        dst[ch] = op.avg4(ch, s[0], s[dx], s[dy], s[dx + dy]);
                    }
                }
            }
        }
    }
}

// Operations without a vector path.
struct NoFastRow
{
    template <typename T>
    uint32_t rowFast(T*, const T*, const T*, uint32_t, uint32_t) const
    {
        // Zero texels done leaves the whole row to the per-texel loop.
        return 0;
    }
};

// Truncating average of 8-bit channels: 1, 2, 2, 2 sum to 7 and give 1. The samples arrive as
// 32-bit values, so eight of 255 (2040) cannot overflow.
struct UnormOp8
{
    uint8_t avg4(uint32_t, uint32_t a, uint32_t b, uint32_t c, uint32_t d) const
    {
        return static_cast<uint8_t>((a + b + c + d) >> 2);
    }
    uint8_t avg8(uint32_t, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
                 uint32_t h) const
    {
        return static_cast<uint8_t>((a + b + c + d + e + f + g + h) >> 3);
    }
    // Four-channel rows in 16-byte steps: 4 source texels of each row give 2 output texels.
    uint32_t rowFast(uint8_t* dst, const uint8_t* r0, const uint8_t* r1, uint32_t ow, uint32_t c) const
    {
#if defined(__SSE2__)
        // The steps below treat a texel as 4 bytes, so other channel counts are left to the
        // general loop.
        if (c != 4)
            return 0;
        const __m128i zero = _mm_setzero_si128();
        uint32_t x = 0;
        // Stopping at x + 2 <= ow keeps the 16-byte loads inside the row. With ow = 3 one pass
        // runs, 2 is returned and the caller computes the third texel.
        for (; x + 2 <= ow; x += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 8 * static_cast<size_t>(x)));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 8 * static_cast<size_t>(x)));
            // Bytes are widened to 16 bits before adding, since four of them can reach 1020. lo
            // holds the vertical sums of source texels 0 and 1, hi those of 2 and 3.
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            // Shifting by 8 bytes lays the second texel's channels over the first's, so the low
            // half becomes the full 2 x 2 sum.
            const __m128i s0 = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
            const __m128i s1 = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
            // Dividing by a shift truncates just as avg4 does, so texels from either path match.
            const __m128i sum = _mm_srli_epi16(_mm_unpacklo_epi64(s0, s1), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * static_cast<size_t>(x)), _mm_packus_epi16(sum, zero));
        }
        return x;
#else
        (void)dst;
        (void)r0;
        (void)r1;
        (void)ow;
        (void)c;
        return 0;
#endif
    }
};

// Colour channels averaged in linear light: decoded to 16 bits, the sum cut to 11 bits.
template <uint32_t C>
void srgbRow(uint8_t* dst, const uint8_t* r0, const uint8_t* r1, uint32_t ow)
{
    const uint16_t* dec = ImageUtil::srgbToLinear16;
    const uint8_t* enc = ImageUtil::linearToSrgb8;
    for (uint32_t x = 0; x < ow; ++x, dst += C, r0 += 2 * C, r1 += 2 * C) {
        // Four decoded values add up to at most 262140, and shifting by 7 turns that into 2047,
        // the highest index the mask allows. The encoding table needs 2048 entries for this.
        for (uint32_t ch = 0; ch < 3; ++ch)
            dst[ch] = enc[((uint32_t{dec[r0[ch]]} + dec[r0[ch + C]] + dec[r1[ch]] + dec[r1[ch + C]]) >> 7) & 0x7FF];
        // Alpha carries no sRGB curve, so it is averaged as stored.
        if constexpr (C == 4)
            dst[3] = static_cast<uint8_t>((uint32_t{r0[3]} + r0[7] + r1[3] + r1[7]) >> 2);
    }
}

// Channels 0 to 2 are averaged in linear light, channels from 3 on as stored. Textures of one or
// two channels have no row path and reach the tables through avg4 and avg8.
struct SrgbOp8
{
    // Rows of whole texel pairs; a level one texel wide goes the general way.
    uint32_t rowFast(uint8_t* dst, const uint8_t* r0, const uint8_t* r1, uint32_t ow, uint32_t c) const
    {
        // srgbRow reads a second texel at a fixed offset, which a level one texel wide does not
        // have. Widths 2 and 3 also give ow = 1 and merely take the slower way.
        if (ow < 2)
            return 0;
        if (c == 4)
            srgbRow<4>(dst, r0, r1, ow);
        else if (c == 3)
            srgbRow<3>(dst, r0, r1, ow);
        else
            return 0;
        // The whole row is written, so the general loop has nothing left to do in it.
        return ow;
    }
    uint8_t avg4(uint32_t ch, uint32_t a, uint32_t b, uint32_t c, uint32_t d) const
    {
        if (ch >= 3)
            return static_cast<uint8_t>((a + b + c + d) >> 2);
        const uint16_t* dec = ImageUtil::srgbToLinear16;
        const uint32_t s = uint32_t{dec[a]} + dec[b] + dec[c] + dec[d];
        return ImageUtil::linearToSrgb8[(s >> 7) & 0x7FF];
    }
    uint8_t avg8(uint32_t ch, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
                 uint32_t h) const
    {
        if (ch >= 3)
            return static_cast<uint8_t>((a + b + c + d + e + f + g + h) >> 3);
        const uint16_t* dec = ImageUtil::srgbToLinear16;
        const uint32_t s =
            uint32_t{dec[a]} + dec[b] + dec[c] + dec[d] + dec[e] + dec[f] + dec[g] + dec[h];
        // Eight samples sum to at most 524280, one bit more than four, so a shift of 8 lands in
        // the same 0 to 2047 range.
        return ImageUtil::linearToSrgb8[(s >> 8) & 0x7FF];
    }
};

// Integers summed in a type wide enough for 8 samples, then shifted (the signed shift floors).
template <typename T, typename Wide>
struct IntegerOp : NoFastRow
{
    // Samples are converted to Wide before they are added. A signed sum of -5 gives -2 here, not
    // -1.
    T avg4(uint32_t, Wide a, Wide b, Wide c, Wide d) const { return static_cast<T>((a + b + c + d) >> 2); }
    T avg8(uint32_t, Wide a, Wide b, Wide c, Wide d, Wide e, Wide f, Wide g, Wide h) const
    {
        return static_cast<T>((a + b + c + d + e + f + g + h) >> 3);
    }
};

// There is no clamping: one NaN sample makes the average NaN, and so every texel averaged from it
// on later levels.
struct FloatOp : NoFastRow
{
    float avg4(uint32_t, float a, float b, float c, float d) const { return (a + b + c + d) * 0.25f; }
    float avg8(uint32_t, float a, float b, float c, float d, float e, float f, float g, float h) const
    {
        return (a + b + c + d + e + f + g + h) * 0.125f;
    }
};

// Rebuilds sign, exponent and mantissa in 32-bit layout. Every half value has an exact float, so
// nothing is rounded here.
float halfToFloat(uint16_t h)
{
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        // Infinity or NaN: the exponent becomes all ones and the mantissa is kept, so a NaN stays
        // a NaN.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // The exponent bias goes from 15 to 127, a difference of 112: 0x3C00 has exponent 15,
        // which becomes 127 and gives 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal: normalise the mantissa.
        uint32_t e = 113;
        // Shifts until bit 10, the implicit one of a normal number, is set. For 0x0001 that takes
        // 10 shifts, e drops to 103 and the result is 2^-24. The loop ends because a zero mantissa
        // was handled above.
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FF) << 13);
    }
    float f;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules.
    memcpy(&f, &bits, 4);
    return f;
}

// The stored bit patterns cannot be averaged as integers, so samples are decoded, averaged as
// floats and encoded again. Precision is cut back to half on every level, as the next one reads
// the stored result.
struct HalfOp : NoFastRow
{
    uint16_t avg4(uint32_t ch, uint16_t a, uint16_t b, uint16_t c, uint16_t d) const
    {
        return PixelFormatUtil::floatToHalf(
            FloatOp{}.avg4(ch, halfToFloat(a), halfToFloat(b), halfToFloat(c), halfToFloat(d)));
    }
    uint16_t avg8(uint32_t ch, uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f, uint16_t g,
                  uint16_t h) const
    {
        return PixelFormatUtil::floatToHalf(FloatOp{}.avg8(ch, halfToFloat(a), halfToFloat(b), halfToFloat(c),
                                                           halfToFloat(d), halfToFloat(e), halfToFloat(f),
                                                           halfToFloat(g), halfToFloat(h)));
    }
};

// Drives one face after another through levels 1..mipCount, each from the level before.
template <typename T, typename Level>
void generateChain(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t d, uint32_t c, uint32_t faces,
                   uint32_t mipCount, const Level& level)
{
    const size_t baseTexels = static_cast<size_t>(w) * h * d;
    for (uint32_t face = 0; face < faces; ++face) {
        // Each face starts again from its own base level in src, while dst simply runs on across
        // faces.
        const T* above = src + face * baseTexels * c;
        uint32_t lw = w, lh = h, ld = d;
        for (uint32_t mip = 1; mip <= mipCount; ++mip) {
            // Ends the chain at 1 x 1 x 1 even if more levels were asked for: a 4 x 2 base with
            // mipCount 5 writes only 2 x 1 and 1 x 1.
            if (lw == 1 && lh == 1 && ld == 1)
                break;
            level(dst, above, lw, lh, ld, c);
            lw = half(lw);
            lh = half(lh);
            ld = half(ld);
            // Must be taken before dst moves on. The sides are already halved, so dst then
            // advances by exactly the level just written.
            above = dst;
            dst += static_cast<size_t>(lw) * lh * ld * c;
        }
    }
}
} // namespace

// Chooses by bytes per channel: 8 bytes over 4 channels is 2 each, then the float flag decides
// between Half16 and Uint16.
MipmapUtil::Filter MipmapUtil::getFilter(uint32_t pixelFormat)
{
    const PixelFormatInfo& info = PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(pixelFormat));
    // The test for zero channels comes first because it guards the modulo here and the division
    // below. A size that does not divide evenly, such as 2 bytes over 3 channels, has no filter.
    if (info.numChannels == 0 || info.bytesPerPixel == 0 || (info.flags & PixelFormatUtil::FlagCompressed) != 0 ||
        info.bytesPerPixel % info.numChannels != 0)
        return Filter::None;
    switch (info.bytesPerPixel / info.numChannels) {
    case 1:
        return Filter::Byte8;
    case 2:
        return (info.flags & PixelFormatUtil::FlagFloat) != 0 ? Filter::Half16 : Filter::Uint16;
    case 4:
        // Depth32 is held as a float depth texture.
        if ((info.flags & PixelFormatUtil::FlagFloat) != 0 || pixelFormat == PF_DEPTH32)
            return Filter::Float32;
        return (info.flags & PixelFormatUtil::FlagSigned) != 0 ? Filter::Sint32 : Filter::Uint32;
    default:
        return Filter::None;
    }
}

// An 8 x 4 x 1 base with mipCount 3 gives 8 + 2 + 1 = 11 texels. The stop condition has to match
// generateChain, or a buffer sized from this count would not fit the chain.
size_t MipmapUtil::getChainTexelCount(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipCount)
{
    size_t texels = 0;
    uint32_t w = std::max(width, 1u), h = std::max(height, 1u), d = std::max(depth, 1u);
    for (uint32_t mip = 1; mip <= mipCount && !(w == 1 && h == 1 && d == 1); ++mip) {
        w = half(w);
        h = half(h);
        d = half(d);
        texels += static_cast<size_t>(w) * h * d;
    }
    return texels;
}

// Expects sides of at least 1; generateMips raises zeros before it calls this.
void MipmapUtil::generateMips8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t depth,
                               uint32_t channels, uint32_t faces, uint32_t mipCount, bool srgb)
{
    generateChain(dst, src, width, height, depth, channels, faces, mipCount, srgb ? downsampleSrgb8 : downsampleUnorm8);
}

// Casts both buffers to the channel type of the filter, so they must be aligned for that type. The
// srgb flag matters only for 8-bit channels.
bool MipmapUtil::generateMips(uint32_t pixelFormat, bool srgb, void* dst, const void* src, uint32_t width,
                              uint32_t height, uint32_t depth, uint32_t faces, uint32_t mipCount)
{
    const uint32_t c = PixelFormatUtil::getFormatInfo(static_cast<PixelFormat>(pixelFormat)).numChannels;
    // Same treatment of zero sides as in getChainTexelCount, so both agree on the chain's size.
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    depth = std::max(depth, 1u);
    switch (getFilter(pixelFormat)) {
    case Filter::Byte8:
        generateMips8(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), width, height, depth, c, faces,
                      mipCount, srgb);
        return true;
    case Filter::Uint16:
        generateChain(static_cast<uint16_t*>(dst), static_cast<const uint16_t*>(src), width, height, depth, c, faces,
                      mipCount, downsample16);
        return true;
    // Shares the 16-bit storage type with Uint16; only the level function differs.
    case Filter::Half16:
        generateChain(static_cast<uint16_t*>(dst), static_cast<const uint16_t*>(src), width, height, depth, c, faces,
                      mipCount, downsampleHalf16);
        return true;
    case Filter::Uint32:
        generateChain(static_cast<uint32_t*>(dst), static_cast<const uint32_t*>(src), width, height, depth, c, faces,
                      mipCount, downsample32);
        return true;
    case Filter::Sint32:
        generateChain(static_cast<int32_t*>(dst), static_cast<const int32_t*>(src), width, height, depth, c, faces,
                      mipCount, downsampleSigned32);
        return true;
    case Filter::Float32:
        generateChain(static_cast<float*>(dst), static_cast<const float*>(src), width, height, depth, c, faces,
                      mipCount, downsampleFloat32);
        return true;
    case Filter::None:
        break;
    }
    return false;
}

// This and the functions below only bind an operation to the shared walk. Their common parameter
// list lets generateChain take them as its level step.
void MipmapUtil::downsampleSrgb8(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, uint32_t d, uint32_t c)
{
    downsampleWith(dst, src, w, h, d, c, SrgbOp8{});
}

void MipmapUtil::downsampleUnorm8(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, uint32_t d, uint32_t c)
{
    downsampleWith(dst, src, w, h, d, c, UnormOp8{});
}

// Eight samples of 65535 sum to 524280, well within 32 bits.
void MipmapUtil::downsample16(uint16_t* dst, const uint16_t* src, uint32_t w, uint32_t h, uint32_t d, uint32_t c)
{
    downsampleWith(dst, src, w, h, d, c, IntegerOp<uint16_t, uint32_t>{});
}

void MipmapUtil::downsampleHalf16(uint16_t* dst, const uint16_t* src, uint32_t w, uint32_t h, uint32_t d, uint32_t c)
{
    downsampleWith(dst, src, w, h, d, c, HalfOp{});
}

void MipmapUtil::downsampleFloat32(float* dst, const float* src, uint32_t w, uint32_t h, uint32_t d, uint32_t c)
{
    downsampleWith(dst, src, w, h, d, c, FloatOp{});
}

// Eight full 32-bit values need 35 bits, hence the 64-bit sum.
void MipmapUtil::downsample32(uint32_t* dst, const uint32_t* src, uint32_t w, uint32_t h, uint32_t d, uint32_t c)
{
    downsampleWith(dst, src, w, h, d, c, IntegerOp<uint32_t, uint64_t>{});
}

// Both types must be signed, or negative samples would be averaged as huge positive ones.
void MipmapUtil::downsampleSigned32(int32_t* dst, const int32_t* src, uint32_t w, uint32_t h, uint32_t d, uint32_t c)
{
    downsampleWith(dst, src, w, h, d, c, IntegerOp<int32_t, int64_t>{});
}
