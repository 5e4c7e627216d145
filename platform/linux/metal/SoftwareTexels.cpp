#include "platform/linux/metal/SoftwareTexels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <atomic>
#include <smmintrin.h>
#define BX_TEXELS_SSE41 1
#else
#define BX_TEXELS_SSE41 0
#endif

namespace mtl::software
{
namespace
{
float unorm(uint32_t value, uint32_t bits) { return static_cast<float>(value) / static_cast<float>((1u << bits) - 1); }

uint32_t toUnorm(float value, uint32_t bits)
{
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    return static_cast<uint32_t>(v * static_cast<float>((1u << bits) - 1) + 0.5f);
}

float bitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t floatToBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Every half float decoded once: sampling float targets reads them per tap.
struct HalfTable
{
    float values[65536];
    HalfTable()
    {
        for (uint32_t i = 0; i < 65536; ++i)
            values[i] = fromHalf(static_cast<uint16_t>(i));
    }
};

// Built before main: the sampling roads read it without a guard, and their decodes capture
// nothing, so calls between them pass every argument in registers.
const HalfTable g_halfTable;

inline __attribute__((always_inline)) const HalfTable& halfTable() { return g_halfTable; }

// Small floats of RG11B10: 5 exponent bits and 6 (or 5) mantissa bits, no sign.
inline __attribute__((always_inline)) float smallFloat(uint32_t bits, uint32_t mantissaBits)
{
    const uint32_t exponent = bits >> mantissaBits;
    const uint32_t mantissa = bits & ((1u << mantissaBits) - 1);
    return halfTable().values[(exponent << 10) | (mantissa << (10 - mantissaBits))];
}

// The three channels of an RG11B10 texel from the half table already at hand: each small
// float's bits, moved up to a half's exponent and mantissa, index it directly.
struct SmallFloats
{
    float r, g, b;
};
inline __attribute__((always_inline)) SmallFloats smallFloats(const float* half, uint32_t bits)
{
    return {half[(bits & 0x7FFu) << 4], half[((bits >> 11) & 0x7FFu) << 4], half[(bits >> 22) << 5]};
}

uint32_t toSmallFloat(float value, uint32_t mantissaBits)
{
    if (!(value > 0.0f))
        return 0; // negative and NaN to zero
    const uint16_t half = toHalf(value);
    return (half & 0x7FFFu) >> (10 - mantissaBits);
}

template <typename T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

struct SrgbTable
{
    float toLinear[256];
    float unorm8[256]; // the plain 8-bit values, as unorm() gives them
    SrgbTable()
    {
        for (int i = 0; i < 256; ++i) {
            const float v = static_cast<float>(i) / 255.0f;
            toLinear[i] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
            unorm8[i] = unorm(static_cast<uint32_t>(i), 8);
        }
    }
};

// The linear values halfway between neighbouring sRGB codes: an encode is the count of those
// below the value, the exact rounding of the formula without its power.
struct SrgbBounds
{
    float bounds[255];
    SrgbBounds()
    {
        for (int i = 0; i < 255; ++i)
            bounds[i] = srgbToLinear((static_cast<float>(i) + 0.5f) / 255.0f);
    }
};

uint8_t encodeSrgb8(float v)
{
    static const SrgbBounds table;
    if (!(v > 0.0f))
        return 0;
    int lo = 0, hi = 255; // the answer lies in [lo, hi]
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (v >= table.bounds[mid])
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<uint8_t>(lo);
}

// Built before main, as the half table.
const SrgbTable g_srgbTable;

inline __attribute__((always_inline)) const SrgbTable& srgbTable() { return g_srgbTable; }

inline __attribute__((always_inline)) uint32_t wrap(int32_t i, uint32_t size, uint32_t mode)
{
    const auto n = static_cast<int32_t>(size);
    switch (static_cast<SamplerAddressMode>(mode)) {
    case SamplerAddressMode::Repeat:
        // Power-of-two sides, the usual case, without the division.
        if ((size & (size - 1)) == 0)
            return static_cast<uint32_t>(i) & (size - 1);
        i %= n;
        return static_cast<uint32_t>(i < 0 ? i + n : i);
    case SamplerAddressMode::MirrorRepeat: {
        int32_t m = i % (2 * n);
        m = m < 0 ? m + 2 * n : m;
        return static_cast<uint32_t>(m >= n ? 2 * n - 1 - m : m);
    }
    case SamplerAddressMode::MirrorClampToEdge:
        i = i < 0 ? -1 - i : i;
        return static_cast<uint32_t>(std::min(i, n - 1));
    case SamplerAddressMode::ClampToEdge:
    default:
        return static_cast<uint32_t>(std::clamp(i, 0, n - 1));
    }
}

// Texel coordinate from a float that may lie far outside the texture.
int32_t texelIndex(float v)
{
    return static_cast<int32_t>(std::floor(std::clamp(v, -1.0e8f, 1.0e8f)));
}

} // namespace

uint32_t cubeFace(const float* d, float st[2])
{
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    uint32_t face;
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = d[0] >= 0 ? 0 : 1;
        ma = ax;
        sc = d[0] >= 0 ? -d[2] : d[2];
        tc = -d[1];
    } else if (ay >= az) {
        face = d[1] >= 0 ? 2 : 3;
        ma = ay;
        sc = d[0];
        tc = d[1] >= 0 ? d[2] : -d[2];
    } else {
        face = d[2] >= 0 ? 4 : 5;
        ma = az;
        sc = d[2] >= 0 ? d[0] : -d[0];
        tc = -d[1];
    }
    ma = ma > 0 ? ma : 1.0f;
    st[0] = 0.5f * (sc / ma + 1.0f);
    st[1] = 0.5f * (tc / ma + 1.0f);
    return face;
}

namespace
{

bool passesCompare(CompareFunction f, float r, float v)
{
    switch (f) {
    case CompareFunction::Never: return false;
    case CompareFunction::Less: return r < v;
    case CompareFunction::Equal: return r == v;
    case CompareFunction::LessEqual: return r <= v;
    case CompareFunction::Greater: return r > v;
    case CompareFunction::NotEqual: return r != v;
    case CompareFunction::GreaterEqual: return r >= v;
    case CompareFunction::Always: return true;
    }
    return false;
}

struct Footprint
{
    uint32_t dimensions; // of the level: 1, 2 or 3
    uint32_t slice;
    float coord[3]; // normalised or texel coordinates on the slice
};

// The footprint of a 2D or 2D-array texture, for roads that know the type.
inline __attribute__((always_inline)) Footprint footprint2D(const SoftwareTexture& t, const float* coord,
                                                            uint32_t array)
{
    Footprint f{};
    f.dimensions = 2;
    if (t.textureType() == TextureType::Type2DArray)
        f.slice = std::min(array, t.sliceCount() - 1);
    f.coord[0] = coord[0];
    f.coord[1] = coord[1];
    return f;
}

Footprint footprint(const SoftwareTexture& t, const float* coord, uint32_t array)
{
    Footprint f{};
    switch (t.textureType()) {
    case TextureType::Type1D:
        f.dimensions = 1;
        f.coord[0] = coord[0];
        break;
    case TextureType::Type3D:
        f.dimensions = 3;
        std::copy(coord, coord + 3, f.coord);
        break;
    case TextureType::TypeCube:
        f.dimensions = 2;
        f.slice = cubeFace(coord, f.coord);
        break;
    default:
        return footprint2D(t, coord, array);
    }
    return f;
}

// One filtered sample of one level; compare, when given, turns each tap into 0 or 1 first.
void filterLevel(const SoftwareTexture& t, const bx_sampler& s, const Footprint& f, uint32_t level, bool linear,
                 const int* offset, const float* compareRef, float out[4])
{
    const Size size = t.levelSize(level);
    const uint32_t sides[3] = {size.width, size.height, size.depth};
    int32_t i0[3] = {0, 0, 0};
    float frac[3] = {0, 0, 0};
    const uint32_t dims = f.dimensions;
    for (uint32_t d = 0; d < dims; ++d) {
        float u = s.normalized != 0 ? f.coord[d] * static_cast<float>(sides[d]) : f.coord[d];
        if (std::isnan(u))
            u = 0;
        if (linear) {
            u -= 0.5f;
            const float fl = std::floor(std::clamp(u, -1.0e8f, 1.0e8f));
            i0[d] = static_cast<int32_t>(fl);
            frac[d] = u - fl;
        } else {
            i0[d] = texelIndex(u);
        }
        if (offset != nullptr)
            i0[d] += offset[d];
    }
    const PixelFormat format = t.pixelFormat();
    if (dims == 2 && compareRef == nullptr) {
        // The common case without the general loop: rows of one level and slice.
        const uint8_t* base = t.texelAt(level, f.slice, 0, 0, 0);
        const size_t pixel = bytesPerPixel(format);
        const size_t row = static_cast<size_t>(sides[0]) * pixel;
        const uint32_t x0 = wrap(i0[0], sides[0], s.address[0]), y0 = wrap(i0[1], sides[1], s.address[1]);
        if (!linear) {
            decodeTexel(format, base + y0 * row + x0 * pixel, out);
            return;
        }
        const uint32_t x1 = wrap(i0[0] + 1, sides[0], s.address[0]), y1 = wrap(i0[1] + 1, sides[1], s.address[1]);
        float a[4], b[4], c[4], d[4];
        const uint8_t* const taps[4] = {base + y0 * row + x0 * pixel, base + y0 * row + x1 * pixel,
                                        base + y1 * row + x0 * pixel, base + y1 * row + x1 * pixel};
        float* const values[4] = {a, b, c, d};
        // The formats render targets and images mostly have, decoded here without a call per tap.
        if (format == PixelFormat::RGBA8Unorm || format == PixelFormat::BGRA8Unorm ||
            format == PixelFormat::RGBA8Unorm_sRGB || format == PixelFormat::BGRA8Unorm_sRGB) {
            const bool bgra = format == PixelFormat::BGRA8Unorm || format == PixelFormat::BGRA8Unorm_sRGB;
            const SrgbTable& table = srgbTable();
            const float* colour = isSrgbFormat(format) ? table.toLinear : table.unorm8;
            for (int k = 0; k < 4; ++k) {
                const uint8_t* p = taps[k];
                values[k][0] = colour[p[bgra ? 2 : 0]];
                values[k][1] = colour[p[1]];
                values[k][2] = colour[p[bgra ? 0 : 2]];
                values[k][3] = table.unorm8[p[3]];
            }
        } else if (format == PixelFormat::R8Unorm || format == PixelFormat::RG8Unorm) {
            const float* unorm8 = srgbTable().unorm8;
            const bool two = format == PixelFormat::RG8Unorm;
            for (int k = 0; k < 4; ++k) {
                values[k][0] = unorm8[taps[k][0]];
                values[k][1] = two ? unorm8[taps[k][1]] : 0.0f;
                values[k][2] = 0.0f;
                values[k][3] = 1.0f;
            }
        } else if (format == PixelFormat::RG11B10Float) {
            for (int k = 0; k < 4; ++k) {
                const auto v = load<uint32_t>(taps[k]);
                values[k][0] = smallFloat(v & 0x7FFu, 6);
                values[k][1] = smallFloat((v >> 11) & 0x7FFu, 6);
                values[k][2] = smallFloat(v >> 22, 5);
                values[k][3] = 1.0f;
            }
        } else if (format == PixelFormat::RGBA16Float) {
            const float* half = halfTable().values;
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < 4; ++i)
                    values[k][i] = half[load<uint16_t>(taps[k] + 2 * i)];
        } else {
            for (int k = 0; k < 4; ++k)
                decodeTexel(format, taps[k], values[k]);
        }
        const float fx = frac[0], fy = frac[1];
        for (int i = 0; i < 4; ++i) {
            const float top = a[i] + fx * (b[i] - a[i]);
            const float bottom = c[i] + fx * (d[i] - c[i]);
            out[i] = top + fy * (bottom - top);
        }
        return;
    }
    if (dims == 2 && format == PixelFormat::Depth32Float) {
        // Shadow maps: the four taps of one slice, compared, in the general loop's order.
        const uint8_t* base = t.texelAt(level, f.slice, 0, 0, 0);
        const size_t row = static_cast<size_t>(sides[0]) * 4;
        const uint32_t xs[2] = {wrap(i0[0], sides[0], s.address[0]), wrap(i0[0] + 1, sides[0], s.address[0])};
        const uint32_t ys[2] = {wrap(i0[1], sides[1], s.address[1]), wrap(i0[1] + 1, sides[1], s.address[1])};
        const auto compareFunction = static_cast<CompareFunction>(s.compare);
        const float r = *compareRef;
        float sum = 0, weights = 0;
        for (uint32_t k = 0; k < (linear ? 4u : 1u); ++k) {
            const uint32_t sx = k & 1u, sy = (k >> 1) & 1u;
            const float weight = linear ? (sx != 0 ? frac[0] : 1.0f - frac[0]) * (sy != 0 ? frac[1] : 1.0f - frac[1])
                                        : 1.0f;
            if (weight == 0.0f && linear)
                continue;
            const float v = load<float>(base + ys[sy] * row + xs[sx] * 4);
            if (passesCompare(compareFunction, r, v))
                sum += weight;
            weights += weight;
        }
        out[0] = sum;
        out[1] = out[2] = 0;
        out[3] = weights;
        return;
    }
    if (dims == 3 && compareRef == nullptr) {
        // Volumes (colour tables): the eight taps' addresses once, then the general loop's sum.
        const size_t pixel = bytesPerPixel(format);
        const uint8_t* base = t.texelAt(level, f.slice, 0, 0, 0);
        const size_t row = static_cast<size_t>(sides[0]) * pixel, plane = row * sides[1];
        size_t at[3][2];
        for (uint32_t d = 0; d < 3; ++d)
            for (uint32_t step = 0; step < 2; ++step)
                at[d][step] = wrap(i0[d] + static_cast<int32_t>(step), sides[d], s.address[d]) *
                              (d == 0 ? pixel : d == 1 ? row : plane);
        const bool color8 = format == PixelFormat::RGBA8Unorm || format == PixelFormat::BGRA8Unorm;
        const bool bgra = format == PixelFormat::BGRA8Unorm;
        const float* unorm8 = srgbTable().unorm8;
        float sum[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < (linear ? 8u : 1u); ++k) {
            float weight = 1.0f;
            size_t offsetBytes = 0;
            for (uint32_t d = 0; d < 3; ++d) {
                const uint32_t step = (k >> d) & 1u;
                offsetBytes += at[d][step];
                if (linear)
                    weight *= step != 0 ? frac[d] : 1.0f - frac[d];
            }
            if (weight == 0.0f && linear)
                continue;
            const uint8_t* p = base + offsetBytes;
            float texel[4];
            if (color8) {
                texel[0] = unorm8[p[bgra ? 2 : 0]];
                texel[1] = unorm8[p[1]];
                texel[2] = unorm8[p[bgra ? 0 : 2]];
                texel[3] = unorm8[p[3]];
            } else if (format == PixelFormat::RG11B10Float) {
                const auto v = load<uint32_t>(p);
                texel[0] = smallFloat(v & 0x7FFu, 6);
                texel[1] = smallFloat((v >> 11) & 0x7FFu, 6);
                texel[2] = smallFloat(v >> 22, 5);
                texel[3] = 1.0f;
            } else {
                decodeTexel(format, p, texel);
            }
            for (int i = 0; i < 4; ++i)
                sum[i] += weight * texel[i];
        }
        std::copy(sum, sum + 4, out);
        return;
    }
    float sum[4] = {0, 0, 0, 0};
    const uint32_t taps = linear ? 1u << dims : 1u;
    for (uint32_t k = 0; k < taps; ++k) {
        uint32_t c[3] = {0, 0, 0};
        float weight = 1.0f;
        for (uint32_t d = 0; d < dims; ++d) {
            const uint32_t step = (k >> d) & 1u;
            c[d] = wrap(i0[d] + static_cast<int32_t>(step), sides[d], s.address[d]);
            if (linear)
                weight *= step != 0 ? frac[d] : 1.0f - frac[d];
        }
        if (weight == 0.0f && taps > 1)
            continue;
        float texel[4];
        decodeTexel(format, t.texelAt(level, f.slice, c[0], c[1], c[2]), texel);
        if (compareRef != nullptr)
            texel[0] = passesCompare(static_cast<CompareFunction>(s.compare), *compareRef, texel[0]) ? 1.0f : 0.0f;
        for (int i = 0; i < 4; ++i)
            sum[i] += weight * texel[i];
    }
    std::copy(sum, sum + 4, out);
}

#if BX_TEXELS_SSE41
bool haveSse41()
{
    __builtin_cpu_init(); // static initialisers may run before the library's own
    return __builtin_cpu_supports("sse4.1") != 0;
}

const bool g_haveSse41 = haveSse41();
// SSE4.1 filters where the processor has it and tests did not turn them off: one load per sample.
std::atomic<bool> g_vectorSampling{g_haveSse41};

inline __attribute__((always_inline)) bool vectorSampling() { return g_vectorSampling.load(std::memory_order_relaxed); }
#endif

// A texel's four channels: in a register where the target has one, else an array. lerp4 is
// a + t (b - a) per channel without fused multiply-adds, so both give the same bits.
#if defined(__SSE2__)
using Texel4 = __m128;
inline Texel4 texel4(float r, float g, float b, float a) { return _mm_setr_ps(r, g, b, a); }
inline Texel4 lerp4(Texel4 a, Texel4 b, float t) { return _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(t), _mm_sub_ps(b, a))); }
inline void store4(Texel4 c, float out[4]) { _mm_storeu_ps(out, c); }
#else
struct Texel4
{
    float v[4];
};
inline Texel4 texel4(float r, float g, float b, float a) { return {{r, g, b, a}}; }
inline Texel4 lerp4(const Texel4& a, const Texel4& b, float t)
{
    Texel4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] + t * (b.v[i] - a.v[i]);
    return r;
}
inline void store4(const Texel4& c, float out[4]) { std::copy(c.v, c.v + 4, out); }
#endif

// Float channels as decodeTexel gives them: the missing ones 0, alpha 1.
template <int Channels>
inline __attribute__((always_inline)) Texel4 decodeFloats(const uint8_t* p)
{
    float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < Channels; ++i)
        v[i] = load<float>(p + 4 * i);
    return texel4(v[0], v[1], v[2], v[3]);
}

#if defined(__SSE2__)
// RGBA8 or BGRA8 unorm channels as the table holds them (value / 255, correctly rounded).
template <bool Bgra>
inline __attribute__((always_inline)) Texel4 decodeUnorm8(const uint8_t* p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(load<int32_t>(p));
    const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
    const __m128 v = _mm_div_ps(_mm_cvtepi32_ps(words), _mm_set1_ps(255.0f));
    return Bgra ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 2)) : v;
}
#endif

// The texels a 2D filter of one level reads, by filterLevel's operations: the nearest one in
// tap[0], or the 2 x 2 block (row by row) and the fractions between them. coord: the
// footprint's two coordinates on the slice.
struct LevelTaps2D
{
    const uint8_t* tap[4];
    float fx, fy;
};

inline __attribute__((always_inline)) LevelTaps2D levelTaps2D(const SoftwareTexture& t, const bx_sampler& s,
                                                              const float* coord, uint32_t slice, uint32_t level,
                                                              bool linear, const int* offset, uint32_t pixel)
{
    const Size size = t.levelSize(level);
    const uint8_t* base = t.texelAt(level, slice, 0, 0, 0);
    const size_t row = static_cast<size_t>(size.width) * pixel;
    float u = s.normalized != 0 ? coord[0] * static_cast<float>(size.width) : coord[0];
    float v = s.normalized != 0 ? coord[1] * static_cast<float>(size.height) : coord[1];
    u = std::isnan(u) ? 0.0f : u;
    v = std::isnan(v) ? 0.0f : v;
    const int32_t ox = offset != nullptr ? offset[0] : 0, oy = offset != nullptr ? offset[1] : 0;
    LevelTaps2D taps{};
    if (!linear) {
        const uint32_t x = wrap(texelIndex(u) + ox, size.width, s.address[0]);
        const uint32_t y = wrap(texelIndex(v) + oy, size.height, s.address[1]);
        taps.tap[0] = base + y * row + x * pixel;
        return taps;
    }
    u -= 0.5f;
    v -= 0.5f;
    const float fu = std::floor(std::clamp(u, -1.0e8f, 1.0e8f)), fv = std::floor(std::clamp(v, -1.0e8f, 1.0e8f));
    const int32_t iu = static_cast<int32_t>(fu) + ox, iv = static_cast<int32_t>(fv) + oy;
    taps.fx = u - fu;
    taps.fy = v - fv;
    const uint32_t x0 = wrap(iu, size.width, s.address[0]), x1 = wrap(iu + 1, size.width, s.address[0]);
    const uint32_t y0 = wrap(iv, size.height, s.address[1]), y1 = wrap(iv + 1, size.height, s.address[1]);
    taps.tap[0] = base + y0 * row + x0 * pixel;
    taps.tap[1] = base + y0 * row + x1 * pixel;
    taps.tap[2] = base + y1 * row + x0 * pixel;
    taps.tap[3] = base + y1 * row + x1 * pixel;
    return taps;
}

// filterLevel's 2D path without its general set-up, by the same operations; decode reads one
// texel of the level's format.
template <typename Decode>
inline __attribute__((always_inline)) Texel4 filter2D(const SoftwareTexture& t, const bx_sampler& s, const float* coord,
                                                      uint32_t slice, uint32_t level, bool linear, const int* offset,
                                                      uint32_t pixel, const Decode& decode)
{
    const LevelTaps2D taps = levelTaps2D(t, s, coord, slice, level, linear, offset, pixel);
    if (!linear)
        return decode(taps.tap[0]);
    const Texel4 a = decode(taps.tap[0]), b = decode(taps.tap[1]);
    const Texel4 c = decode(taps.tap[2]), d = decode(taps.tap[3]);
    return lerp4(lerp4(a, b, taps.fx), lerp4(c, d, taps.fx), taps.fy);
}

// Whether a sample at lod filters linearly: the magnifying filter at or below zero.
inline __attribute__((always_inline)) bool linearAt(const bx_sampler& s, float lod)
{
    return (lod <= 0.0f ? s.mag_filter : s.min_filter) == static_cast<unsigned>(SamplerMinMagFilter::Linear);
}

// The level a 2D sample filters, and whether the next one is blended in by weight.
struct MipLevels
{
    uint32_t first = 0;
    bool two = false;
    float weight = 0.0f;
};

// The two levels a linear mip filter blends at lod over levels (more than one).
inline __attribute__((always_inline)) MipLevels linearMipLevels(uint32_t levels, float lod)
{
    const float l = std::clamp(lod, 0.0f, static_cast<float>(levels - 1));
    MipLevels pick;
    pick.first = static_cast<uint32_t>(std::floor(l));
    pick.weight = l - static_cast<float>(pick.first);
    pick.two = pick.weight > 0.0f && pick.first + 1 < levels;
    return pick;
}

// The level a nearest mip filter takes at lod over levels (one level gives level 0).
inline __attribute__((always_inline)) MipLevels nearestMipLevels(uint32_t levels, float lod)
{
    const float l = std::clamp(lod, 0.0f, static_cast<float>(levels - 1));
    MipLevels pick;
    pick.first = static_cast<uint32_t>(std::floor(l + 0.5f));
    return pick;
}

inline __attribute__((always_inline)) MipLevels mipLevels(const SoftwareTexture& t, const bx_sampler& s, float lod)
{
    const auto mip = static_cast<SamplerMipFilter>(s.mip_filter);
    const uint32_t levels = t.mipmapLevelCount();
    if (mip == SamplerMipFilter::NotMipmapped || levels == 1)
        return MipLevels{};
    if (mip == SamplerMipFilter::Nearest)
        return nearestMipLevels(levels, lod);
    return linearMipLevels(levels, lod);
}

// The levels of a sample whose mip filter is settled: the nearest level, else the linear pair.
template <bool NearestMip>
inline __attribute__((always_inline)) MipLevels settledMipLevels(uint32_t levels, float lod)
{
    return NearestMip ? nearestMipLevels(levels, lod) : linearMipLevels(levels, lod);
}

// 8-bit unorm texels filter in fixed point, as GPUs filter them: the two weights of a lerp
// hold 8 fractional bits and sum to 256, a level's value is rounded to 8.8, two levels blend
// by an 8-bit weight, and the result turns to float once. A lerp of equal texels gives them
// back, so an area of one colour samples to exactly that colour. Every road of these formats
// (plain, vector, the usual sample) filters by these rules, so they give the same bits.
namespace unorm8
{
// 255 in 8.16: the blended levels' values lie in [0, Scale], below 2^24, so floats hold every
// step exactly and one division rounds the result.
constexpr float Scale = 255.0f * 65536.0f;

// A lerp's weight from its fraction: rounded to nearest, clamped to [0, 256], NaN to 0.
inline __attribute__((always_inline)) uint32_t weight(float fraction)
{
    float x = fraction * 256.0f;
    x = x > 0.0f ? x : 0.0f;
    x = x < 256.0f ? x : 256.0f;
    return static_cast<uint32_t>(x + 0.5f);
}

template <PixelFormat Format>
constexpr uint32_t pixelBytes()
{
    return Format == PixelFormat::R8Unorm ? 1 : Format == PixelFormat::RG8Unorm ? 2 : 4;
}

// A texel's four bytes in memory order; R8 and RG8 get blue 0 and alpha 255 after theirs,
// as decodeTexel reads them.
template <PixelFormat Format>
inline __attribute__((always_inline)) uint32_t texel(const uint8_t* p)
{
    if constexpr (Format == PixelFormat::R8Unorm)
        return p[0] | 0xFF000000u;
    else if constexpr (Format == PixelFormat::RG8Unorm)
        return load<uint16_t>(p) | 0xFF000000u;
    else
        return load<uint32_t>(p);
}

// The byte of channel i (red, green, blue, alpha) in a texel.
template <PixelFormat Format>
constexpr uint32_t channelByte(uint32_t i)
{
    return Format == PixelFormat::BGRA8Unorm && (i == 0 || i == 2) ? 2 - i : i;
}

template <PixelFormat Format>
inline __attribute__((always_inline)) uint32_t channel(uint32_t texel, uint32_t i)
{
    return (texel >> (8 * channelByte<Format>(i))) & 0xFFu;
}

// One level's four channels in 8.8.
struct Level
{
    uint32_t v[4];
};

template <PixelFormat Format>
inline __attribute__((always_inline)) Level nearest(uint32_t texel)
{
    Level r;
    for (uint32_t i = 0; i < 4; ++i)
        r.v[i] = channel<Format>(texel, i) << 8;
    return r;
}

// The level blend by w (0: the first level alone), to float.
inline __attribute__((always_inline)) void blend(const Level& a, const Level& b, uint32_t w, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<float>(a.v[i] * (256 - w) + b.v[i] * w) / Scale;
}

// filter2D of one level of an 8-bit unorm format, by the same coordinate operations.
template <PixelFormat Format>
inline __attribute__((always_inline)) Level filter2D(const SoftwareTexture& t, const bx_sampler& s,
                                                     const float* coord, uint32_t slice, uint32_t level, bool linear,
                                                     const int* offset)
{
    const LevelTaps2D taps = levelTaps2D(t, s, coord, slice, level, linear, offset, pixelBytes<Format>());
    if (!linear)
        return nearest<Format>(texel<Format>(taps.tap[0]));
    const uint32_t wx = weight(taps.fx), wy = weight(taps.fy);
    const uint32_t a = texel<Format>(taps.tap[0]), b = texel<Format>(taps.tap[1]);
    const uint32_t c = texel<Format>(taps.tap[2]), d = texel<Format>(taps.tap[3]);
    Level r;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t top = channel<Format>(a, i) * (256 - wx) + channel<Format>(b, i) * wx;
        const uint32_t bottom = channel<Format>(c, i) * (256 - wx) + channel<Format>(d, i) * wx;
        r.v[i] = (top * (256 - wy) + bottom * wy + 128) >> 8;
    }
    return r;
}

// sample2DPlain of an 8-bit unorm format.
template <PixelFormat Format>
__attribute__((noinline)) void sample2DPlain(const SoftwareTexture& t, const bx_sampler& s, const float* coord,
                                             uint32_t slice, float lod, const int* offset, float out[4])
{
    const bool linear = linearAt(s, lod);
    const MipLevels pick = mipLevels(t, s, lod);
    const uint32_t w = pick.two ? weight(pick.weight) : 0;
    const Level a = filter2D<Format>(t, s, coord, slice, pick.first, linear, offset);
    const Level b = w != 0 ? filter2D<Format>(t, s, coord, slice, pick.first + 1, linear, offset) : Level{};
    blend(a, b, w, out);
}
} // namespace unorm8

#if BX_TEXELS_SSE41
// wrap() of the four lanes; vectorWrap: every lane clamps to the edge or repeats a power of two.
__attribute__((target("sse4.1"), always_inline)) inline void wrapLanesSse41(__m128i i, bool vectorWrap, __m128i last,
                                                                            __m128i repeatMask,
                                                                            const uint32_t sides[4],
                                                                            const uint32_t modes[2], uint32_t out[4])
{
    if (vectorWrap) {
        const __m128i clamped = _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()), last);
        const __m128i repeated = _mm_and_si128(i, last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_blendv_epi8(clamped, repeated, repeatMask));
        return;
    }
    int32_t v[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), i);
    for (int k = 0; k < 4; ++k)
        out[k] = wrap(v[k], sides[k], modes[k & 1]);
}

// The taps of filterLevelsBody's levels: bases and rows of both, the wrapped lower (lo) and, for
// a linear filter, upper (hi) texel coordinates in lanes u, v of the first level, then of the
// second, and the fractions between them in the same lanes.
struct LevelTapsSse41
{
    const uint8_t* base0;
    const uint8_t* base1;
    size_t row0, row1;
    uint32_t lo[4], hi[4];
    __m128 frac;
};

// The coordinates of both levels worked out side by side in one register, by filter2D's
// operations, and the wrapping of the usual address modes done there too. Usual as
// filterLevelsBody's.
template <bool Usual>
__attribute__((target("sse4.1"), always_inline)) inline void
levelTapsSse41(const SoftwareTexture& t, const bx_sampler& s, const float* coord, uint32_t slice, uint32_t first,
               uint32_t second, bool linear, const int* offset, LevelTapsSse41& taps)
{
    const SoftwareTexture::LevelView& a = t.levelView(first, slice);
    const SoftwareTexture::LevelView& b = t.levelView(second, slice);
    const __m128i sides = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&a.width)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&b.width)));
    __m128 c = _mm_setr_ps(coord[0], coord[1], coord[0], coord[1]);
    if (s.normalized != 0)
        c = _mm_mul_ps(c, _mm_cvtepi32_ps(sides));
    c = _mm_and_ps(c, _mm_cmpord_ps(c, c)); // NaN to 0
    if (linear)
        c = _mm_sub_ps(c, _mm_set1_ps(0.5f));
    const __m128 fl = _mm_floor_ps(_mm_min_ps(_mm_max_ps(c, _mm_set1_ps(-1.0e8f)), _mm_set1_ps(1.0e8f)));
    __m128i i0 = _mm_cvttps_epi32(fl);
    if (offset != nullptr)
        i0 = _mm_add_epi32(i0, _mm_setr_epi32(offset[0], offset[1], offset[0], offset[1]));
    taps.frac = _mm_sub_ps(c, fl);

    const uint32_t modes[2] = {s.address[0], s.address[1]};
    const uint32_t laneSides[4] = {a.width, a.height, b.width, b.height};
    // Per lane: repeat, and whether wrap() takes a road the register cannot (mirroring, or
    // repeat of a side that is not a power of two).
    const __m128i laneModes = _mm_setr_epi32(static_cast<int32_t>(modes[0]), static_cast<int32_t>(modes[1]),
                                             static_cast<int32_t>(modes[0]), static_cast<int32_t>(modes[1]));
    const __m128i last = _mm_sub_epi32(sides, _mm_set1_epi32(1));
    const __m128i repeatMask =
        _mm_cmpeq_epi32(laneModes, _mm_set1_epi32(static_cast<int32_t>(SamplerAddressMode::Repeat)));
    const __m128i pow2 = _mm_cmpeq_epi32(_mm_and_si128(sides, last), _mm_setzero_si128());
    const __m128i mirror = _mm_or_si128(
        _mm_cmpeq_epi32(laneModes, _mm_set1_epi32(static_cast<int32_t>(SamplerAddressMode::MirrorRepeat))),
        _mm_cmpeq_epi32(laneModes, _mm_set1_epi32(static_cast<int32_t>(SamplerAddressMode::MirrorClampToEdge))));
    const __m128i scalarLanes = _mm_or_si128(mirror, _mm_andnot_si128(pow2, repeatMask));
    const bool vectorWrap = Usual || _mm_testz_si128(scalarLanes, scalarLanes) != 0;
    taps.base0 = a.base;
    taps.base1 = b.base;
    taps.row0 = a.row;
    taps.row1 = b.row;
    wrapLanesSse41(i0, vectorWrap, last, repeatMask, laneSides, modes, taps.lo);
    if (linear)
        wrapLanesSse41(_mm_add_epi32(i0, _mm_set1_epi32(1)), vectorWrap, last, repeatMask, laneSides, modes, taps.hi);
}

// filter2D of one level, or of two blended by w, both levels' taps from levelTapsSse41.
// Usual: the caller knows both filters are linear, the mip filter is linear (nearest with
// NearestMip) and every side clamps to the edge or repeats a power of two; what that settles is
// folded away.
template <bool Usual, bool NearestMip = false, typename Decode>
__attribute__((target("sse4.1"), always_inline)) inline void
filterLevelsBody(const SoftwareTexture& t, const bx_sampler& s, const float* coord, uint32_t slice, float lod,
                 const int* offset, uint32_t pixel, const Decode& decode, float out[4])
{
    const bool linear = Usual || linearAt(s, lod);
    const MipLevels pick = Usual ? settledMipLevels<NearestMip>(t.mipmapLevelCount(), lod) : mipLevels(t, s, lod);
    const bool two = pick.two;
    const float w = pick.weight;
    LevelTapsSse41 taps;
    levelTapsSse41<Usual>(t, s, coord, slice, pick.first, two ? pick.first + 1 : pick.first, linear, offset, taps);
    const uint8_t* const base0 = taps.base0;
    const uint8_t* const base1 = taps.base1;
    const size_t row0 = taps.row0, row1 = taps.row1;
    const uint32_t* const lo = taps.lo;
    const uint32_t* const hi = taps.hi;
    const __m128 frac = taps.frac;
    const auto blend = [](Texel4 x, Texel4 y, __m128 by) __attribute__((always_inline)) {
        return _mm_add_ps(x, _mm_mul_ps(by, _mm_sub_ps(y, x)));
    };
    if (!linear) {
        const Texel4 r = decode(base0 + lo[1] * row0 + lo[0] * pixel);
        store4(two ? lerp4(r, decode(base1 + lo[3] * row1 + lo[2] * pixel), w) : r, out);
        return;
    }
    const __m128 fx0 = _mm_shuffle_ps(frac, frac, 0x00), fy0 = _mm_shuffle_ps(frac, frac, 0x55);
    const Texel4 r = blend(blend(decode(base0 + lo[1] * row0 + lo[0] * pixel), decode(base0 + lo[1] * row0 + hi[0] * pixel), fx0),
                           blend(decode(base0 + hi[1] * row0 + lo[0] * pixel), decode(base0 + hi[1] * row0 + hi[0] * pixel), fx0),
                           fy0);
    if (!two) {
        store4(r, out);
        return;
    }
    const __m128 fx1 = _mm_shuffle_ps(frac, frac, 0xAA), fy1 = _mm_shuffle_ps(frac, frac, 0xFF);
    const Texel4 r1 = blend(blend(decode(base1 + lo[3] * row1 + lo[2] * pixel), decode(base1 + lo[3] * row1 + hi[2] * pixel), fx1),
                            blend(decode(base1 + hi[3] * row1 + lo[2] * pixel), decode(base1 + hi[3] * row1 + hi[2] * pixel), fx1),
                            fy1);
    store4(lerp4(r, r1, w), out);
}

template <typename Decode>
__attribute__((target("sse4.1"))) inline void filterLevelsSse41(const SoftwareTexture& t, const bx_sampler& s,
                                                                const float* coord, uint32_t slice, float lod,
                                                                const int* offset, uint32_t pixel,
                                                                const Decode& decode, float out[4])
{
    filterLevelsBody<false>(t, s, coord, slice, lod, offset, pixel, decode, out);
}

namespace unorm8
{
// The byte shuffle of a register of four taps (two of a row, then two of the next) to the
// words of one row's lerps: per channel, the left tap's byte, then the right one's.
template <PixelFormat Format>
__attribute__((target("sse4.1"), always_inline)) inline __m128i rowShuffle(int row)
{
    const auto at = [row](uint32_t i, int right) { return static_cast<char>(8 * row + 4 * right + static_cast<int>(channelByte<Format>(i))); };
    return _mm_setr_epi8(at(0, 0), -1, at(0, 1), -1, at(1, 0), -1, at(1, 1), -1, at(2, 0), -1, at(2, 1), -1,
                         at(3, 0), -1, at(3, 1), -1);
}

// One level's bilinear value in 8.8, as floats: the 2 x 2 taps in one register, both rows' lerps
// by word products with the pairs (256 - wx, wx), the vertical lerp and its rounding in floats
// that hold each step exactly (every product stays below 2^24).
template <PixelFormat Format>
__attribute__((target("sse4.1"), always_inline)) inline __m128 level(const uint8_t* base, size_t row, uint32_t x0,
                                                                     uint32_t y0, uint32_t x1, uint32_t y1,
                                                                     __m128i top, __m128i bottom, __m128i wx,
                                                                     __m128 wy, __m128 wyRest)
{
    constexpr uint32_t pixel = pixelBytes<Format>();
    __m128i taps = _mm_cvtsi32_si128(static_cast<int>(texel<Format>(base + y0 * row + x0 * pixel)));
    taps = _mm_insert_epi32(taps, static_cast<int>(texel<Format>(base + y0 * row + x1 * pixel)), 1);
    taps = _mm_insert_epi32(taps, static_cast<int>(texel<Format>(base + y1 * row + x0 * pixel)), 2);
    taps = _mm_insert_epi32(taps, static_cast<int>(texel<Format>(base + y1 * row + x1 * pixel)), 3);
    const __m128 upper = _mm_cvtepi32_ps(_mm_madd_epi16(_mm_shuffle_epi8(taps, top), wx));
    const __m128 lower = _mm_cvtepi32_ps(_mm_madd_epi16(_mm_shuffle_epi8(taps, bottom), wx));
    const __m128 v = _mm_add_ps(_mm_mul_ps(upper, wyRest), _mm_mul_ps(lower, wy));
    return _mm_floor_ps(_mm_mul_ps(_mm_add_ps(v, _mm_set1_ps(128.0f)), _mm_set1_ps(1.0f / 256.0f)));
}

// filterLevelsBody of an 8-bit unorm format by the fixed-point rules, the level blend exact in
// floats too.
template <bool Usual, PixelFormat Format, bool NearestMip = false>
__attribute__((target("sse4.1"), always_inline)) inline void filterLevels(const SoftwareTexture& t,
                                                                          const bx_sampler& s, const float* coord,
                                                                          uint32_t slice, float lod, const int* offset,
                                                                          float out[4])
{
    constexpr uint32_t pixel = pixelBytes<Format>();
    const bool linear = Usual || linearAt(s, lod);
    const MipLevels pick = Usual ? settledMipLevels<NearestMip>(t.mipmapLevelCount(), lod) : mipLevels(t, s, lod);
    const uint32_t w = pick.two ? weight(pick.weight) : 0;
    const bool two = w != 0;
    LevelTapsSse41 taps;
    levelTapsSse41<Usual>(t, s, coord, slice, pick.first, two ? pick.first + 1 : pick.first, linear, offset, taps);
    const uint32_t* const lo = taps.lo;
    const uint32_t* const hi = taps.hi;
    if (!linear) {
        const Level a = nearest<Format>(texel<Format>(taps.base0 + lo[1] * taps.row0 + lo[0] * pixel));
        const Level b = two ? nearest<Format>(texel<Format>(taps.base1 + lo[3] * taps.row1 + lo[2] * pixel)) : Level{};
        blend(a, b, w, out);
        return;
    }
    // weight() of the four fractions: lanes wx, wy of the first level, then of the second.
    const __m128 x = _mm_min_ps(_mm_max_ps(_mm_mul_ps(taps.frac, _mm_set1_ps(256.0f)), _mm_setzero_ps()),
                                _mm_set1_ps(256.0f));
    const __m128i q = _mm_cvttps_epi32(_mm_add_ps(x, _mm_set1_ps(0.5f)));
    // Word pairs (256 - w, w) for the rows' products; the vertical weights as floats.
    const __m128i pairs = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), q), _mm_slli_epi32(q, 16));
    const __m128 qf = _mm_cvtepi32_ps(q), rest = _mm_sub_ps(_mm_set1_ps(256.0f), qf);
    const __m128i top = rowShuffle<Format>(0), bottom = rowShuffle<Format>(1);
    const __m128 a = level<Format>(taps.base0, taps.row0, lo[0], lo[1], hi[0], hi[1], top, bottom, _mm_shuffle_epi32(pairs, 0x00),
                           _mm_shuffle_ps(qf, qf, 0x55), _mm_shuffle_ps(rest, rest, 0x55));
    __m128 m = _mm_mul_ps(a, _mm_set1_ps(256.0f));
    if (two) {
        const __m128 b = level<Format>(taps.base1, taps.row1, lo[2], lo[3], hi[2], hi[3], top, bottom, _mm_shuffle_epi32(pairs, 0xAA),
                               _mm_shuffle_ps(qf, qf, 0xFF), _mm_shuffle_ps(rest, rest, 0xFF));
        const auto wf = static_cast<float>(w);
        m = _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(256.0f - wf)), _mm_mul_ps(b, _mm_set1_ps(wf)));
    }
    _mm_storeu_ps(out, _mm_div_ps(m, _mm_set1_ps(Scale)));
}

template <PixelFormat Format>
__attribute__((target("sse4.1"))) void filterLevelsSse41(const SoftwareTexture& t, const bx_sampler& s,
                                                         const float* coord, uint32_t slice, float lod,
                                                         const int* offset, float out[4])
{
    filterLevels<false, Format>(t, s, coord, slice, lod, offset, out);
}
} // namespace unorm8

// wrap() of a volume's three coordinates; vectorWrap: each clamps to the edge or repeats a
// power of two.
__attribute__((target("sse4.1"), always_inline)) inline void wrapVolumeSse41(__m128i i, bool vectorWrap, __m128i last,
                                                                             __m128i repeat, const uint32_t sides[3],
                                                                             const unsigned modes[3], uint32_t out[4])
{
    if (vectorWrap) {
        const __m128i clamped = _mm_min_epi32(_mm_max_epi32(i, _mm_setzero_si128()), last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_blendv_epi8(clamped, _mm_and_si128(i, last), repeat));
        return;
    }
    int32_t v[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), i);
    for (int d = 0; d < 3; ++d)
        out[d] = wrap(v[d], sides[d], modes[d]);
}

// filterLevel of one level of a volume (colour tables), by the same operations: the three
// coordinates side by side in one register, each tap's weight multiplied in the plain road's
// order (x, then y, then z) and the sum taken tap after tap over the four channels at once.
// A tap of weight zero adds nothing, as the plain road skips it (an infinite texel stays out).
template <typename Decode>
__attribute__((target("sse4.1"))) inline void filterVolumeSse41(const SoftwareTexture& t, const bx_sampler& s,
                                                                const Footprint& f, uint32_t level, bool linear,
                                                                const int* offset, uint32_t pixel,
                                                                const Decode& decode, float out[4])
{
    const Size size = t.levelSize(level);
    const __m128i sides = _mm_setr_epi32(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height),
                                         static_cast<int32_t>(size.depth), 1);
    __m128 c = _mm_setr_ps(f.coord[0], f.coord[1], f.coord[2], 0.0f);
    if (s.normalized != 0)
        c = _mm_mul_ps(c, _mm_cvtepi32_ps(sides));
    c = _mm_and_ps(c, _mm_cmpord_ps(c, c)); // NaN to 0
    if (linear)
        c = _mm_sub_ps(c, _mm_set1_ps(0.5f));
    const __m128 fl = _mm_floor_ps(_mm_min_ps(_mm_max_ps(c, _mm_set1_ps(-1.0e8f)), _mm_set1_ps(1.0e8f)));
    __m128i i0 = _mm_cvttps_epi32(fl);
    if (offset != nullptr)
        i0 = _mm_add_epi32(i0, _mm_setr_epi32(offset[0], offset[1], offset[2], 0));
    const uint32_t laneSides[3] = {size.width, size.height, size.depth};
    // Clamping to the edge and repeating a power of two in the register, other modes lane by lane.
    const __m128i modes = _mm_setr_epi32(static_cast<int32_t>(s.address[0]), static_cast<int32_t>(s.address[1]),
                                         static_cast<int32_t>(s.address[2]),
                                         static_cast<int32_t>(SamplerAddressMode::ClampToEdge));
    const __m128i last = _mm_sub_epi32(sides, _mm_set1_epi32(1));
    const __m128i repeat = _mm_cmpeq_epi32(modes, _mm_set1_epi32(static_cast<int32_t>(SamplerAddressMode::Repeat)));
    const __m128i clamp = _mm_cmpeq_epi32(modes, _mm_set1_epi32(static_cast<int32_t>(SamplerAddressMode::ClampToEdge)));
    const __m128i pow2 = _mm_cmpeq_epi32(_mm_and_si128(sides, last), _mm_setzero_si128());
    const __m128i vectorLanes = _mm_or_si128(clamp, _mm_and_si128(repeat, pow2));
    const bool vectorWrap = _mm_movemask_ps(_mm_castsi128_ps(vectorLanes)) == 0xF;
    const uint8_t* base = t.texelAt(level, f.slice, 0, 0, 0);
    const size_t row = static_cast<size_t>(size.width) * pixel, plane = row * size.height;
    uint32_t lo[4];
    wrapVolumeSse41(i0, vectorWrap, last, repeat, laneSides, s.address, lo);
    if (!linear) {
        const Texel4 texel = decode(base + lo[2] * plane + lo[1] * row + lo[0] * pixel);
        store4(_mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_set1_ps(1.0f), texel)), out);
        return;
    }
    uint32_t hi[4];
    wrapVolumeSse41(_mm_add_epi32(i0, _mm_set1_epi32(1)), vectorWrap, last, repeat, laneSides, s.address, hi);
    const size_t xs[2] = {lo[0] * pixel, hi[0] * pixel};
    const size_t ys[2] = {lo[1] * row, hi[1] * row};
    const size_t zs[2] = {lo[2] * plane, hi[2] * plane};
    const __m128 frac = _mm_sub_ps(c, fl);
    const __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), frac);
    // Lanes of the taps k = 0..3 (x step k & 1, y step k >> 1), then times z's weight.
    const __m128 wx = _mm_blend_ps(_mm_shuffle_ps(rest, rest, 0x00), _mm_shuffle_ps(frac, frac, 0x00), 0xA);
    const __m128 wy = _mm_blend_ps(_mm_shuffle_ps(rest, rest, 0x55), _mm_shuffle_ps(frac, frac, 0x55), 0xC);
    const __m128 wxy = _mm_mul_ps(wx, wy);
    alignas(16) float weights[8];
    _mm_store_ps(weights, _mm_mul_ps(wxy, _mm_shuffle_ps(rest, rest, 0xAA)));
    _mm_store_ps(weights + 4, _mm_mul_ps(wxy, _mm_shuffle_ps(frac, frac, 0xAA)));
    __m128 sum = _mm_setzero_ps();
    for (uint32_t k = 0; k < 8; ++k) {
        const __m128 weight = _mm_set1_ps(weights[k]);
        const Texel4 texel = decode(base + zs[k >> 2] + ys[(k >> 1) & 1u] + xs[k & 1u]);
        const __m128 kept = _mm_cmpneq_ps(weight, _mm_setzero_ps());
        sum = _mm_add_ps(sum, _mm_and_ps(_mm_mul_ps(weight, texel), kept));
    }
    store4(sum, out);
}

// filterVolumeSse41 with the decode of the texture's format.
__attribute__((target("sse4.1"))) void filterVolume(const SoftwareTexture& t, const bx_sampler& s, const Footprint& f,
                                                    uint32_t level, bool linear, const int* offset, float out[4])
{
    const PixelFormat format = t.pixelFormat();
    switch (format) {
    case PixelFormat::RG11B10Float:
    {
        const float* half = halfTable().values;
        filterVolumeSse41(t, s, f, level, linear, offset, 4,
                          [half](const uint8_t* p) __attribute__((always_inline)) {
                              const SmallFloats c = smallFloats(half, load<uint32_t>(p));
                              return texel4(c.r, c.g, c.b, 1.0f);
                          },
                          out);
        return;
    }
    case PixelFormat::RGBA8Unorm:
        filterVolumeSse41(t, s, f, level, linear, offset, 4,
                          [](const uint8_t* p) __attribute__((always_inline)) { return decodeUnorm8<false>(p); }, out);
        return;
    case PixelFormat::BGRA8Unorm:
        filterVolumeSse41(t, s, f, level, linear, offset, 4,
                          [](const uint8_t* p) __attribute__((always_inline)) { return decodeUnorm8<true>(p); }, out);
        return;
    case PixelFormat::RGBA16Float: {
        const float* half = halfTable().values;
        filterVolumeSse41(t, s, f, level, linear, offset, 8,
                          [&](const uint8_t* p) __attribute__((always_inline)) {
                              return texel4(half[load<uint16_t>(p)], half[load<uint16_t>(p + 2)],
                                            half[load<uint16_t>(p + 4)], half[load<uint16_t>(p + 6)]);
                          },
                          out);
        return;
    }
    default:
        filterVolumeSse41(t, s, f, level, linear, offset, bytesPerPixel(format),
                          [format](const uint8_t* p) __attribute__((always_inline)) {
                              float v[4];
                              decodeTexel(format, p, v);
                              return texel4(v[0], v[1], v[2], v[3]);
                          },
                          out);
        return;
    }
}
#endif

// sample2D without the vector filters, out of line: the roads that pick between them stay
// small enough to need no frame of their own.
template <typename Decode>
__attribute__((noinline)) void sample2DPlain(const SoftwareTexture& t, const bx_sampler& s, const float* coord,
                                             uint32_t slice, float lod, const int* offset, uint32_t pixel,
                                             const Decode& decode, float out[4])
{
    const bool linear = linearAt(s, lod);
    const MipLevels pick = mipLevels(t, s, lod);
    Texel4 result = filter2D(t, s, coord, slice, pick.first, linear, offset, pixel, decode);
    if (pick.two)
        result = lerp4(result, filter2D(t, s, coord, slice, pick.first + 1, linear, offset, pixel, decode), pick.weight);
    store4(result, out);
}

// The level or two levels of a 2D sample, as sampleLevels picks them.
template <typename Decode>
inline __attribute__((always_inline)) void sample2D(const SoftwareTexture& t, const bx_sampler& s, const float* coord,
                                                    uint32_t slice, float lod, const int* offset, uint32_t pixel,
                                                    const Decode& decode, float out[4])
{
#if BX_TEXELS_SSE41
    if (vectorSampling())
        return filterLevelsSse41(t, s, coord, slice, lod, offset, pixel, decode, out);
#endif
    return sample2DPlain(t, s, coord, slice, lod, offset, pixel, decode, out);
}

#if BX_TEXELS_SSE41
// sampleLevels of a volume: its choice of levels, each filtered by filterVolume.
void sampleVolume(const SoftwareTexture& t, const bx_sampler& s, const Footprint& f, float lod, const int* offset,
                  float out[4])
{
    const bool linear =
        (lod <= 0.0f ? s.mag_filter : s.min_filter) == static_cast<unsigned>(SamplerMinMagFilter::Linear);
    const auto mip = static_cast<SamplerMipFilter>(s.mip_filter);
    const uint32_t levels = t.mipmapLevelCount();
    if (mip == SamplerMipFilter::NotMipmapped || levels == 1) {
        filterVolume(t, s, f, 0, linear, offset, out);
        return;
    }
    const float l = std::clamp(lod, 0.0f, static_cast<float>(levels - 1));
    if (mip == SamplerMipFilter::Nearest) {
        filterVolume(t, s, f, static_cast<uint32_t>(std::floor(l + 0.5f)), linear, offset, out);
        return;
    }
    const auto lo = static_cast<uint32_t>(std::floor(l));
    const float w = l - static_cast<float>(lo);
    filterVolume(t, s, f, lo, linear, offset, out);
    if (w > 0.0f && lo + 1 < levels) {
        float upper[4];
        filterVolume(t, s, f, lo + 1, linear, offset, upper);
        for (int i = 0; i < 4; ++i)
            out[i] += w * (upper[i] - out[i]);
    }
}
#endif


// sampleLevels of a 2D footprint without compare, at the slice and its two coordinates, for
// textures of format Format (Invalid: any other format, read from the texture): the formats
// images and render targets mostly have, decoded without a call per tap.
template <PixelFormat Format>
__attribute__((noinline)) void sample2DOf(const SoftwareTexture& t, const bx_sampler& s, const float* coord,
                                          uint32_t slice, float lod, const int* offset, float out[4])
{
    // Decodes capture nothing: the filters' calls keep every argument in a register.
    constexpr PixelFormat format = Format;
    switch (format) {
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::R8Unorm:
    case PixelFormat::RG8Unorm:
#if BX_TEXELS_SSE41
        if (vectorSampling())
            return unorm8::filterLevelsSse41<format>(t, s, coord, slice, lod, offset, out);
#endif
        return unorm8::sample2DPlain<format>(t, s, coord, slice, lod, offset, out);
#if defined(__SSE2__)
    case PixelFormat::RGBA8Unorm_sRGB:
    case PixelFormat::BGRA8Unorm_sRGB: {
        // The channel order known when the taps are decoded.
        constexpr bool b = format == PixelFormat::BGRA8Unorm_sRGB;
        sample2D(t, s, coord, slice, lod, offset, 4,
                 [](const uint8_t* p) __attribute__((always_inline)) {
                     const SrgbTable& table = g_srgbTable;
                     return texel4(table.toLinear[p[b ? 2 : 0]], table.toLinear[p[1]], table.toLinear[p[b ? 0 : 2]],
                                   table.unorm8[p[3]]);
                 },
                 out);
        return;
    }
#else
    case PixelFormat::RGBA8Unorm_sRGB:
    case PixelFormat::BGRA8Unorm_sRGB: {
        const bool bgra = format == PixelFormat::BGRA8Unorm_sRGB;
        const SrgbTable& table = srgbTable();
        const float* colour = table.toLinear;
        const float* alpha = table.unorm8;
        sample2D(t, s, coord, slice, lod, offset, 4,
                 [&](const uint8_t* p) __attribute__((always_inline)) {
                     return texel4(colour[p[bgra ? 2 : 0]], colour[p[1]], colour[p[bgra ? 0 : 2]], alpha[p[3]]);
                 },
                 out);
        return;
    }
#endif
    case PixelFormat::RGBA16Float: {
        sample2D(t, s, coord, slice, lod, offset, 8,
                 [](const uint8_t* p) __attribute__((always_inline)) {
                     const float* half = g_halfTable.values;
                     return texel4(half[load<uint16_t>(p)], half[load<uint16_t>(p + 2)],
                                   half[load<uint16_t>(p + 4)], half[load<uint16_t>(p + 6)]);
                 },
                 out);
        return;
    }
    case PixelFormat::RG11B10Float: {
        sample2D(t, s, coord, slice, lod, offset, 4,
                 [](const uint8_t* p) __attribute__((always_inline)) {
                     const SmallFloats c = smallFloats(g_halfTable.values, load<uint32_t>(p));
                     return texel4(c.r, c.g, c.b, 1.0f);
                 },
                 out);
        return;
    }
    case PixelFormat::R32Float:
    case PixelFormat::Depth32Float:
    case PixelFormat::Depth32Float_Stencil8:
        sample2D(t, s, coord, slice, lod, offset, format == PixelFormat::Depth32Float_Stencil8 ? 8 : 4,
                 [](const uint8_t* p) __attribute__((always_inline)) { return decodeFloats<1>(p); }, out);
        return;
    case PixelFormat::RG32Float:
        sample2D(t, s, coord, slice, lod, offset, 8, [](const uint8_t* p) __attribute__((always_inline)) { return decodeFloats<2>(p); }, out);
        return;
    case PixelFormat::RGBA32Float:
        sample2D(t, s, coord, slice, lod, offset, 16, [](const uint8_t* p) __attribute__((always_inline)) { return decodeFloats<4>(p); }, out);
        return;
    case PixelFormat::R16Float:
    case PixelFormat::RG16Float: {
        constexpr bool two = format == PixelFormat::RG16Float;
        sample2D(t, s, coord, slice, lod, offset, two ? 4 : 2,
                 [](const uint8_t* p) __attribute__((always_inline)) {
                     const float* half = g_halfTable.values;
                     return texel4(half[load<uint16_t>(p)], two ? half[load<uint16_t>(p + 2)] : 0.0f, 0.0f, 1.0f);
                 },
                 out);
        return;
    }
    default: {
        const PixelFormat actual = t.pixelFormat();
        sample2D(t, s, coord, slice, lod, offset, bytesPerPixel(actual),
                 [actual](const uint8_t* p) __attribute__((always_inline)) {
                     float v[4];
                     decodeTexel(actual, p, v);
                     return texel4(v[0], v[1], v[2], v[3]);
                 },
                 out);
        return;
    }
    }
}

// sample2DOf of each format by its number (Invalid's for formats without one of their own).
using Sample2DOf = void (*)(const SoftwareTexture& t, const bx_sampler& s, const float* coord, uint32_t slice,
                            float lod, const int* offset, float out[4]);
constexpr uint32_t FormatNumbers = static_cast<uint32_t>(PixelFormat::Depth32Float_Stencil8) + 1;
struct Sample2DTable
{
    Sample2DOf of[FormatNumbers];
};

constexpr Sample2DTable makeSample2DTable()
{
    Sample2DTable table{};
    for (Sample2DOf& of : table.of)
        of = sample2DOf<PixelFormat::Invalid>;
#define BX_SAMPLE_2D_OF(format) table.of[static_cast<uint32_t>(PixelFormat::format)] = sample2DOf<PixelFormat::format>;
    BX_SAMPLE_2D_OF(RGBA8Unorm)
    BX_SAMPLE_2D_OF(BGRA8Unorm)
    BX_SAMPLE_2D_OF(RGBA8Unorm_sRGB)
    BX_SAMPLE_2D_OF(BGRA8Unorm_sRGB)
    BX_SAMPLE_2D_OF(R8Unorm)
    BX_SAMPLE_2D_OF(RG8Unorm)
    BX_SAMPLE_2D_OF(RGBA16Float)
    BX_SAMPLE_2D_OF(RG11B10Float)
    BX_SAMPLE_2D_OF(R32Float)
    BX_SAMPLE_2D_OF(Depth32Float)
    BX_SAMPLE_2D_OF(Depth32Float_Stencil8)
    BX_SAMPLE_2D_OF(RG32Float)
    BX_SAMPLE_2D_OF(RGBA32Float)
    BX_SAMPLE_2D_OF(R16Float)
    BX_SAMPLE_2D_OF(RG16Float)
#undef BX_SAMPLE_2D_OF
    return table;
}

constexpr Sample2DTable g_sample2DOf = makeSample2DTable();

// sample2DOf of the texture's format, found by one load: every argument passed on as it came,
// so the call is a jump.
inline __attribute__((always_inline)) void sampleLevels2D(const SoftwareTexture& t, const bx_sampler& s,
                                                          const float* coord, uint32_t slice, float lod,
                                                          const int* offset, float out[4])
{
    const auto format = static_cast<uint32_t>(t.pixelFormat());
    const Sample2DOf of = format < FormatNumbers ? g_sample2DOf.of[format] : sample2DOf<PixelFormat::Invalid>;
    return of(t, s, coord, slice, lod, offset, out);
}

void sampleLevels(const SoftwareTexture& t, const bx_sampler& s, const Footprint& f, float lod, const int* offset,
                  const float* compareRef, float out[4])
{
    if (f.dimensions == 2 && compareRef == nullptr) {
        sampleLevels2D(t, s, f.coord, f.slice, lod, offset, out);
        return;
    }
#if BX_TEXELS_SSE41
    if (f.dimensions == 3 && compareRef == nullptr && vectorSampling()) {
        sampleVolume(t, s, f, lod, offset, out);
        return;
    }
#endif
    const auto last = static_cast<float>(t.mipmapLevelCount() - 1);
    const bool magnify = lod <= 0.0f;
    const bool linear = (magnify ? s.mag_filter : s.min_filter) == static_cast<unsigned>(SamplerMinMagFilter::Linear);
    const auto mip = static_cast<SamplerMipFilter>(s.mip_filter);
    if (mip == SamplerMipFilter::NotMipmapped || t.mipmapLevelCount() == 1) {
        filterLevel(t, s, f, 0, linear, offset, compareRef, out);
        return;
    }
    const float l = std::clamp(lod, 0.0f, last);
    if (mip == SamplerMipFilter::Nearest) {
        filterLevel(t, s, f, static_cast<uint32_t>(std::floor(l + 0.5f)), linear, offset, compareRef, out);
        return;
    }
    const auto lo = static_cast<uint32_t>(std::floor(l));
    const float w = l - static_cast<float>(lo);
    filterLevel(t, s, f, lo, linear, offset, compareRef, out);
    if (w > 0.0f && lo + 1 < t.mipmapLevelCount()) {
        float upper[4];
        filterLevel(t, s, f, lo + 1, linear, offset, compareRef, upper);
        for (int i = 0; i < 4; ++i)
            out[i] += w * (upper[i] - out[i]);
    }
}
} // namespace

float srgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

float linearToSrgb(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    if (v >= 1.0f)
        return 1.0f;
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

ChannelKind channelKind(PixelFormat format)
{
    switch (format) {
    case PixelFormat::R16Uint:
    case PixelFormat::RG16Uint:
    case PixelFormat::RGBA16Uint:
    case PixelFormat::R32Uint:
    case PixelFormat::RG32Uint:
    case PixelFormat::RGBA32Uint:
        return ChannelKind::Uint;
    case PixelFormat::R32Sint:
    case PixelFormat::RG32Sint:
    case PixelFormat::RGBA32Sint:
        return ChannelKind::Sint;
    default:
        return ChannelKind::Float;
    }
}

bool isSrgbFormat(PixelFormat format)
{
    return format == PixelFormat::RGBA8Unorm_sRGB || format == PixelFormat::BGRA8Unorm_sRGB;
}

uint32_t channelCount(PixelFormat format)
{
    switch (format) {
    case PixelFormat::R8Unorm:
    case PixelFormat::R16Float:
    case PixelFormat::R32Float:
    case PixelFormat::R16Uint:
    case PixelFormat::R32Sint:
    case PixelFormat::R32Uint:
    case PixelFormat::Depth16Unorm:
    case PixelFormat::Depth32Float:
    case PixelFormat::Depth32Float_Stencil8:
        return 1;
    case PixelFormat::RG8Unorm:
    case PixelFormat::RG16Float:
    case PixelFormat::RG32Float:
    case PixelFormat::RG16Uint:
    case PixelFormat::RG32Sint:
    case PixelFormat::RG32Uint:
        return 2;
    case PixelFormat::RG11B10Float:
    case PixelFormat::B5G6R5Unorm:
        return 3;
    case PixelFormat::Invalid:
        return 0;
    default:
        return 4;
    }
}

void decodeTexel(PixelFormat format, const uint8_t* p, float c[4])
{
    c[0] = c[1] = c[2] = 0.0f;
    c[3] = 1.0f;
    switch (format) {
    case PixelFormat::R8Unorm:
        c[0] = srgbTable().unorm8[p[0]];
        break;
    case PixelFormat::RG8Unorm:
        c[0] = srgbTable().unorm8[p[0]];
        c[1] = srgbTable().unorm8[p[1]];
        break;
    case PixelFormat::RGBA8Unorm: {
        const float* unorm8 = srgbTable().unorm8;
        for (int i = 0; i < 4; ++i)
            c[i] = unorm8[p[i]];
        break;
    }
    case PixelFormat::RGBA8Unorm_sRGB:
        for (int i = 0; i < 3; ++i)
            c[i] = srgbTable().toLinear[p[i]];
        c[3] = srgbTable().unorm8[p[3]];
        break;
    case PixelFormat::BGRA8Unorm: {
        const float* unorm8 = srgbTable().unorm8;
        c[0] = unorm8[p[2]];
        c[1] = unorm8[p[1]];
        c[2] = unorm8[p[0]];
        c[3] = unorm8[p[3]];
        break;
    }
    case PixelFormat::BGRA8Unorm_sRGB:
        c[0] = srgbTable().toLinear[p[2]];
        c[1] = srgbTable().toLinear[p[1]];
        c[2] = srgbTable().toLinear[p[0]];
        c[3] = srgbTable().unorm8[p[3]];
        break;
    case PixelFormat::R16Float:
    case PixelFormat::RG16Float:
    case PixelFormat::RGBA16Float:
    {
        const float* half = halfTable().values;
        for (uint32_t i = 0; i < channelCount(format); ++i)
            c[i] = half[load<uint16_t>(p + 2 * i)];
        break;
    }
    case PixelFormat::R32Float:
    case PixelFormat::RG32Float:
    case PixelFormat::RGBA32Float:
    case PixelFormat::Depth32Float:
    case PixelFormat::Depth32Float_Stencil8:
        for (uint32_t i = 0; i < channelCount(format); ++i)
            c[i] = load<float>(p + 4 * i);
        break;
    case PixelFormat::Depth16Unorm:
        c[0] = unorm(load<uint16_t>(p), 16);
        break;
    case PixelFormat::RGB10A2Unorm: {
        const auto v = load<uint32_t>(p);
        c[0] = unorm(v & 0x3FFu, 10);
        c[1] = unorm((v >> 10) & 0x3FFu, 10);
        c[2] = unorm((v >> 20) & 0x3FFu, 10);
        c[3] = unorm(v >> 30, 2);
        break;
    }
    case PixelFormat::RG11B10Float: {
        const auto v = load<uint32_t>(p);
        c[0] = smallFloat(v & 0x7FFu, 6);
        c[1] = smallFloat((v >> 11) & 0x7FFu, 6);
        c[2] = smallFloat(v >> 22, 5);
        break;
    }
    case PixelFormat::B5G6R5Unorm: {
        const auto v = load<uint16_t>(p);
        c[0] = unorm(v >> 11, 5);
        c[1] = unorm((v >> 5) & 0x3Fu, 6);
        c[2] = unorm(v & 0x1Fu, 5);
        break;
    }
    case PixelFormat::A1BGR5Unorm: {
        const auto v = load<uint16_t>(p);
        c[0] = unorm(v >> 11, 5);
        c[1] = unorm((v >> 6) & 0x1Fu, 5);
        c[2] = unorm((v >> 1) & 0x1Fu, 5);
        c[3] = static_cast<float>(v & 1u);
        break;
    }
    case PixelFormat::ABGR4Unorm: {
        const auto v = load<uint16_t>(p);
        c[0] = unorm(v >> 12, 4);
        c[1] = unorm((v >> 8) & 0xFu, 4);
        c[2] = unorm((v >> 4) & 0xFu, 4);
        c[3] = unorm(v & 0xFu, 4);
        break;
    }
    case PixelFormat::R16Uint:
    case PixelFormat::RG16Uint:
    case PixelFormat::RGBA16Uint:
        c[3] = bitsToFloat(1);
        for (uint32_t i = 0; i < channelCount(format); ++i)
            c[i] = bitsToFloat(load<uint16_t>(p + 2 * i));
        break;
    case PixelFormat::R32Uint:
    case PixelFormat::RG32Uint:
    case PixelFormat::RGBA32Uint:
    case PixelFormat::R32Sint:
    case PixelFormat::RG32Sint:
    case PixelFormat::RGBA32Sint:
        c[3] = bitsToFloat(1);
        for (uint32_t i = 0; i < channelCount(format); ++i)
            c[i] = bitsToFloat(load<uint32_t>(p + 4 * i));
        break;
    case PixelFormat::Invalid:
        break;
    }
}

void encodeTexel(PixelFormat format, const float c[4], uint8_t* p)
{
    switch (format) {
    case PixelFormat::R8Unorm:
        p[0] = static_cast<uint8_t>(toUnorm(c[0], 8));
        break;
    case PixelFormat::RG8Unorm:
        p[0] = static_cast<uint8_t>(toUnorm(c[0], 8));
        p[1] = static_cast<uint8_t>(toUnorm(c[1], 8));
        break;
    case PixelFormat::RGBA8Unorm:
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(toUnorm(c[i], 8));
        break;
    case PixelFormat::RGBA8Unorm_sRGB:
        for (int i = 0; i < 3; ++i)
            p[i] = encodeSrgb8(c[i]);
        p[3] = static_cast<uint8_t>(toUnorm(c[3], 8));
        break;
    case PixelFormat::BGRA8Unorm:
        p[0] = static_cast<uint8_t>(toUnorm(c[2], 8));
        p[1] = static_cast<uint8_t>(toUnorm(c[1], 8));
        p[2] = static_cast<uint8_t>(toUnorm(c[0], 8));
        p[3] = static_cast<uint8_t>(toUnorm(c[3], 8));
        break;
    case PixelFormat::BGRA8Unorm_sRGB:
        p[0] = encodeSrgb8(c[2]);
        p[1] = encodeSrgb8(c[1]);
        p[2] = encodeSrgb8(c[0]);
        p[3] = static_cast<uint8_t>(toUnorm(c[3], 8));
        break;
    case PixelFormat::R16Float:
    case PixelFormat::RG16Float:
    case PixelFormat::RGBA16Float:
        for (uint32_t i = 0; i < channelCount(format); ++i)
            store<uint16_t>(p + 2 * i, toHalf(c[i]));
        break;
    case PixelFormat::R32Float:
    case PixelFormat::RG32Float:
    case PixelFormat::RGBA32Float:
    case PixelFormat::Depth32Float:
        for (uint32_t i = 0; i < channelCount(format); ++i)
            store<float>(p + 4 * i, c[i]);
        break;
    case PixelFormat::Depth32Float_Stencil8:
        store<float>(p, c[0]);
        break;
    case PixelFormat::Depth16Unorm:
        store<uint16_t>(p, static_cast<uint16_t>(toUnorm(c[0], 16)));
        break;
    case PixelFormat::RGB10A2Unorm:
        store<uint32_t>(p, toUnorm(c[0], 10) | toUnorm(c[1], 10) << 10 | toUnorm(c[2], 10) << 20 |
                               toUnorm(c[3], 2) << 30);
        break;
    case PixelFormat::RG11B10Float:
        store<uint32_t>(p, toSmallFloat(c[0], 6) | toSmallFloat(c[1], 6) << 11 | toSmallFloat(c[2], 5) << 22);
        break;
    case PixelFormat::B5G6R5Unorm:
        store<uint16_t>(p, static_cast<uint16_t>(toUnorm(c[0], 5) << 11 | toUnorm(c[1], 6) << 5 | toUnorm(c[2], 5)));
        break;
    case PixelFormat::A1BGR5Unorm:
        store<uint16_t>(p, static_cast<uint16_t>(toUnorm(c[0], 5) << 11 | toUnorm(c[1], 5) << 6 |
                                                 toUnorm(c[2], 5) << 1 | toUnorm(c[3], 1)));
        break;
    case PixelFormat::ABGR4Unorm:
        store<uint16_t>(p, static_cast<uint16_t>(toUnorm(c[0], 4) << 12 | toUnorm(c[1], 4) << 8 |
                                                 toUnorm(c[2], 4) << 4 | toUnorm(c[3], 4)));
        break;
    case PixelFormat::R16Uint:
    case PixelFormat::RG16Uint:
    case PixelFormat::RGBA16Uint:
        for (uint32_t i = 0; i < channelCount(format); ++i)
            store<uint16_t>(p + 2 * i, static_cast<uint16_t>(floatToBits(c[i])));
        break;
    case PixelFormat::R32Uint:
    case PixelFormat::RG32Uint:
    case PixelFormat::RGBA32Uint:
    case PixelFormat::R32Sint:
    case PixelFormat::RG32Sint:
    case PixelFormat::RGBA32Sint:
        for (uint32_t i = 0; i < channelCount(format); ++i)
            store<uint32_t>(p + 4 * i, floatToBits(c[i]));
        break;
    case PixelFormat::Invalid:
        break;
    }
}

bx_sampler toShaderSampler(const SamplerDescriptor& d)
{
    bx_sampler s{};
    s.min_filter = static_cast<unsigned>(d.minFilter);
    s.mag_filter = static_cast<unsigned>(d.magFilter);
    s.mip_filter = static_cast<unsigned>(d.mipFilter);
    s.address[0] = static_cast<unsigned>(d.sAddressMode);
    s.address[1] = static_cast<unsigned>(d.tAddressMode);
    s.address[2] = static_cast<unsigned>(d.rAddressMode);
    s.max_anisotropy = std::clamp(d.maxAnisotropy, 1u, 16u);
    s.compare = static_cast<unsigned>(d.compareFunction);
    s.normalized = 1;
    s.lod_min = 0.0f;
    s.lod_max = 1000.0f;
    s.road = samplerRoad(s);
    return s;
}

namespace
{
// log2 of a positive footprint for the level of detail: the exponent plus a polynomial of the
// mantissa, within 2e-5 and exact at powers of two, as hardware finds levels. A level needs
// no more than the mip weight's 8 bits; every road picks its level by this one function.
inline __attribute__((always_inline)) float levelLog2(float x)
{
    const uint32_t bits = floatToBits(x);
    const auto exponent = static_cast<float>(static_cast<int32_t>(bits >> 23) - 127);
    const float m = bitsToFloat((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f; // mantissa in [0, 1)
    // The polynomial's terms in pairs (Estrin), for a short chain of dependent operations.
    const float m2 = m * m;
    const float low = 1.4419169425964355f + m * -0.7090954780578613f;
    const float middle = 0.4156035780906677f + m * -0.19357313215732574f;
    const float p = low + m2 * middle + (m2 * m2) * 0.04514811933040619f;
    return exponent + m * p;
}

// The level of a footprint from the square of its longer side: half the square's log2, with
// no root (the root keeps the order of its arguments, NaN included). At or below zero, and
// NaN, a level below every other.
inline __attribute__((always_inline)) float lodOfSquare(float square)
{
    return square > 0 ? 0.5f * levelLog2(square) : -1000.0f;
}
} // namespace

float selectLod(const SoftwareTexture& t, const bx_sampler& s, const float* dx, const float* dy, uint32_t dims,
                float bias, float axis[3], uint32_t& probes)
{
    const uint32_t sides[3] = {t.width(), t.height(), t.depth()};
    float lx = 0, ly = 0;
    float vx[3] = {0, 0, 0}, vy[3] = {0, 0, 0};
    for (uint32_t d = 0; d < dims; ++d) {
        const float scale = s.normalized != 0 ? static_cast<float>(sides[d]) : 1.0f;
        vx[d] = dx[d] * scale;
        vy[d] = dy[d] * scale;
        lx += vx[d] * vx[d];
        ly += vy[d] * vy[d];
    }
    const float squares = std::max(lx, ly);
    lx = std::sqrt(lx);
    ly = std::sqrt(ly);
    const float major = std::max(lx, ly), minor = std::min(lx, ly);
    probes = 1;
    axis[0] = axis[1] = axis[2] = 0;
    if (s.max_anisotropy > 1 && minor > 0 && major > minor) {
        float rho = major;
        probes = std::min(static_cast<uint32_t>(std::ceil(major / minor)), s.max_anisotropy);
        rho = major / static_cast<float>(probes);
        const float* v = lx >= ly ? vx : vy;
        for (uint32_t d = 0; d < dims; ++d)
            axis[d] = s.normalized != 0 ? v[d] / static_cast<float>(sides[d]) : v[d];
        return std::clamp(levelLog2(rho) + bias, s.lod_min, s.lod_max);
    }
    return std::clamp(lodOfSquare(squares) + bias, s.lod_min, s.lod_max);
}

namespace
{
// The squared lengths of a 2D footprint's two sides in texels, by selectLod's operations.
inline __attribute__((always_inline)) void footprintSquares2D(const SoftwareTexture& t, const bx_sampler& s,
                                                              const float d[4], float& lx, float& ly)
{
    const float sx = s.normalized != 0 ? static_cast<float>(t.width()) : 1.0f;
    const float sy = s.normalized != 0 ? static_cast<float>(t.height()) : 1.0f;
    const float x0 = d[0] * sx, x1 = d[1] * sy, y0 = d[2] * sx, y1 = d[3] * sy;
    lx = 0;
    ly = 0;
    lx += x0 * x0;
    ly += y0 * y0;
    lx += x1 * x1;
    ly += y1 * y1;
}
} // namespace

#if BX_TEXELS_SSE41
namespace
{
// selectLod's operations on two coordinates from footprintSquares2D's sums, without its loops
// and probe axis.
float lodOfSquares(const bx_sampler& s, float lx, float ly, float bias)
{
    // selectLod's choice of side, NaNs included (std::max keeps its first).
    return std::clamp(lodOfSquare(std::max(lx, ly)) + bias, s.lod_min, s.lod_max);
}
} // namespace
#endif

float selectLod2D(const SoftwareTexture& t, const bx_sampler& s, const float d[4], float bias)
{
#if BX_TEXELS_SSE41
    if (vectorSampling() && s.max_anisotropy <= 1) {
        float lx, ly;
        footprintSquares2D(t, s, d, lx, ly);
        return lodOfSquares(s, lx, ly, bias);
    }
#endif
    float axis[3];
    uint32_t probes = 1;
    return selectLod(t, s, d, d + 2, 2, bias, axis, probes);
}

float sampleLod2D(const SoftwareTexture& t, const bx_sampler& s, const float d[4], float bias)
{
    if (s.max_anisotropy <= 1 && bias <= 0.0f && s.lod_min <= 0.0f) {
        // Sides of at most a texel: the logarithm is at most zero, and so is the level.
        float lx, ly;
        footprintSquares2D(t, s, d, lx, ly);
        if (lx <= 1.0f && ly <= 1.0f)
            return 0.0f;
#if BX_TEXELS_SSE41
        if (vectorSampling())
            return lodOfSquares(s, lx, ly, bias);
#endif
    }
    return selectLod2D(t, s, d, bias);
}

namespace
{
// The sampler's part of what the usual roads take: both filters linear, no anisotropy, the
// first two sides clamped to the edge (0) or repeating (2).
bool usualSamplerState(const bx_sampler& s)
{
    constexpr auto linear = static_cast<unsigned>(SamplerMinMagFilter::Linear);
    constexpr auto repeat = static_cast<unsigned>(SamplerAddressMode::Repeat);
    return s.min_filter == linear && s.mag_filter == linear && s.max_anisotropy <= 1 &&
           ((s.address[0] | s.address[1]) & ~repeat) == 0;
}
} // namespace

#if BX_TEXELS_SSE41
namespace
{
// The filters of the usual roads at lod for a format they take, their checks settled.
template <PixelFormat Format, bool NearestMip>
__attribute__((target("sse4.1"), always_inline)) inline void usualLevels(const SoftwareTexture& t, const bx_sampler& s,
                                                                         const float* coord, uint32_t slice, float lod,
                                                                         const int* offset, float out[4])
{
    constexpr bool srgb = Format == PixelFormat::RGBA8Unorm_sRGB || Format == PixelFormat::BGRA8Unorm_sRGB;
    constexpr bool bgra = Format == PixelFormat::BGRA8Unorm || Format == PixelFormat::BGRA8Unorm_sRGB;
    if constexpr (srgb) {
        filterLevelsBody<true, NearestMip>(t, s, coord, slice, lod, offset, 4,
                                           [](const uint8_t* p) __attribute__((always_inline)) {
                                               const SrgbTable& table = g_srgbTable;
                                               return texel4(table.toLinear[p[bgra ? 2 : 0]], table.toLinear[p[1]],
                                                             table.toLinear[p[bgra ? 0 : 2]], table.unorm8[p[3]]);
                                           },
                                           out);
    } else if constexpr (Format == PixelFormat::RG11B10Float) {
        filterLevelsBody<true, NearestMip>(t, s, coord, slice, lod, offset, 4,
                                           [](const uint8_t* p) __attribute__((always_inline)) {
                                               const SmallFloats c = smallFloats(g_halfTable.values, load<uint32_t>(p));
                                               return texel4(c.r, c.g, c.b, 1.0f);
                                           },
                                           out);
    } else {
        unorm8::filterLevels<true, Format, NearestMip>(t, s, coord, slice, lod, offset, out);
    }
}

inline __attribute__((always_inline)) uint32_t slice2D(const SoftwareTexture& t, uint32_t array)
{
    return t.textureType() == TextureType::Type2DArray ? std::min(array, t.sliceCount() - 1) : 0;
}

// sampleLod2D and sampleTexture2D in one body for a format the usual images have: the level
// and both levels' filters with nothing between them to decide again.
template <PixelFormat Format, bool NearestMip>
__attribute__((target("sse4.1"))) void sampleUsualOf(const SoftwareTexture& t, const bx_sampler& s,
                                                     const float* coord, uint32_t array, const float d[4],
                                                     float bias, const int* offset, float out[4])
{
    float lx, ly;
    footprintSquares2D(t, s, d, lx, ly);
    const float lod =
        bias <= 0.0f && s.lod_min <= 0.0f && lx <= 1.0f && ly <= 1.0f ? 0.0f : lodOfSquares(s, lx, ly, bias);
    usualLevels<Format, NearestMip>(t, s, coord, slice2D(t, array), lod, offset, out);
}

// sampleTexture2D at level zero: every mip filter takes level 0 alone there.
template <PixelFormat Format>
__attribute__((target("sse4.1"))) void sampleLevelZeroOf(const SoftwareTexture& t, const bx_sampler& s,
                                                         const float* coord, uint32_t array, const int* offset,
                                                         float out[4])
{
    usualLevels<Format, false>(t, s, coord, slice2D(t, array), 0.0f, offset, out);
}

// sampleCubeFace of a face the usual roads take.
template <PixelFormat Format, bool NearestMip>
__attribute__((target("sse4.1"))) void sampleUsualFaceOf(const SoftwareTexture& t, const bx_sampler& s, uint32_t face,
                                                         const float st[2], float lod, const int* offset, float out[4])
{
    usualLevels<Format, NearestMip>(t, s, st, face, lod, offset, out);
}

// Whether the usual roads take a texture and sampler: a usual sampler state and a texture of
// the type asked for (2D: 2D or 2D array), repeating only power-of-two sides.
bool usualShape(const SoftwareTexture& t, const bx_sampler& s, bool cube = false)
{
    constexpr auto repeat = static_cast<unsigned>(SamplerAddressMode::Repeat);
    const unsigned a0 = s.address[0], a1 = s.address[1];
    if (!usualSamplerState(s))
        return false;
    const TextureType type = t.textureType();
    if (cube ? type != TextureType::TypeCube : type != TextureType::Type2D && type != TextureType::Type2DArray)
        return false;
    const uint32_t w = t.width(), h = t.height();
    return (a0 != repeat || (w & (w - 1)) == 0) && (a1 != repeat || (h & (h - 1)) == 0);
}
} // namespace
#endif

namespace
{
// The usual roads' choices whatever setVectorSampling says, for settleSampleRoads.
UsualSample2D usualSample2DOf(const SoftwareTexture& t, const bx_sampler& s)
{
#if BX_TEXELS_SSE41
    const auto mip = static_cast<SamplerMipFilter>(s.mip_filter);
    if (mip == SamplerMipFilter::NotMipmapped || t.mipmapLevelCount() < 2 || !usualShape(t, s))
        return nullptr;
    const bool nearest = mip == SamplerMipFilter::Nearest;
    switch (t.pixelFormat()) {
    case PixelFormat::RGBA8Unorm:
        return nearest ? sampleUsualOf<PixelFormat::RGBA8Unorm, true> : sampleUsualOf<PixelFormat::RGBA8Unorm, false>;
    case PixelFormat::BGRA8Unorm:
        return nearest ? sampleUsualOf<PixelFormat::BGRA8Unorm, true> : sampleUsualOf<PixelFormat::BGRA8Unorm, false>;
    case PixelFormat::RGBA8Unorm_sRGB:
        return nearest ? sampleUsualOf<PixelFormat::RGBA8Unorm_sRGB, true>
                       : sampleUsualOf<PixelFormat::RGBA8Unorm_sRGB, false>;
    case PixelFormat::BGRA8Unorm_sRGB:
        return nearest ? sampleUsualOf<PixelFormat::BGRA8Unorm_sRGB, true>
                       : sampleUsualOf<PixelFormat::BGRA8Unorm_sRGB, false>;
    default: return nullptr;
    }
#else
    (void)t, (void)s;
    return nullptr;
#endif
}

UsualCubeFace usualCubeFaceOf(const SoftwareTexture& t, const bx_sampler& s)
{
#if BX_TEXELS_SSE41
    // Without mips the level is 0 whatever lod says, which the usual filters do not know.
    const auto mip = static_cast<SamplerMipFilter>(s.mip_filter);
    if (mip == SamplerMipFilter::NotMipmapped || !usualShape(t, s, true))
        return nullptr;
    const bool nearest = mip == SamplerMipFilter::Nearest;
    switch (t.pixelFormat()) {
    case PixelFormat::RGBA8Unorm:
        return nearest ? sampleUsualFaceOf<PixelFormat::RGBA8Unorm, true>
                       : sampleUsualFaceOf<PixelFormat::RGBA8Unorm, false>;
    case PixelFormat::BGRA8Unorm:
        return nearest ? sampleUsualFaceOf<PixelFormat::BGRA8Unorm, true>
                       : sampleUsualFaceOf<PixelFormat::BGRA8Unorm, false>;
    default: return nullptr;
    }
#else
    (void)t, (void)s;
    return nullptr;
#endif
}

LevelZeroSample2D levelZeroSample2DOf(const SoftwareTexture& t, const bx_sampler& s)
{
#if BX_TEXELS_SSE41
    if (!usualShape(t, s))
        return nullptr;
    switch (t.pixelFormat()) {
    case PixelFormat::RGBA8Unorm: return sampleLevelZeroOf<PixelFormat::RGBA8Unorm>;
    case PixelFormat::BGRA8Unorm: return sampleLevelZeroOf<PixelFormat::BGRA8Unorm>;
    case PixelFormat::RGBA8Unorm_sRGB: return sampleLevelZeroOf<PixelFormat::RGBA8Unorm_sRGB>;
    case PixelFormat::BGRA8Unorm_sRGB: return sampleLevelZeroOf<PixelFormat::BGRA8Unorm_sRGB>;
    case PixelFormat::R8Unorm: return sampleLevelZeroOf<PixelFormat::R8Unorm>;
    case PixelFormat::RG8Unorm: return sampleLevelZeroOf<PixelFormat::RG8Unorm>;
    case PixelFormat::RG11B10Float: return sampleLevelZeroOf<PixelFormat::RG11B10Float>;
    default: return nullptr;
    }
#else
    (void)t, (void)s;
    return nullptr;
#endif
}

} // namespace

UsualSample2D usualSample2D(const SoftwareTexture& t, const bx_sampler& s)
{
    return settledRoadsOn() ? usualSample2DOf(t, s) : nullptr;
}

UsualCubeFace usualCubeFace(const SoftwareTexture& t, const bx_sampler& s)
{
    return settledRoadsOn() ? usualCubeFaceOf(t, s) : nullptr;
}

LevelZeroSample2D levelZeroSample2D(const SoftwareTexture& t, const bx_sampler& s)
{
    return settledRoadsOn() ? levelZeroSample2DOf(t, s) : nullptr;
}

uint32_t samplerRoad(const bx_sampler& s)
{
    constexpr auto repeat = static_cast<unsigned>(SamplerAddressMode::Repeat);
    if (!usualSamplerState(s) || s.mip_filter > static_cast<unsigned>(SamplerMipFilter::Linear))
        return 0;
    return 1 + s.mip_filter * 4 + (s.address[0] == repeat ? 2 : 0) + (s.address[1] == repeat ? 1 : 0);
}

std::array<SoftwareTexture::SampleRoad, SoftwareTexture::SamplerRoads> settleSampleRoads(const SoftwareTexture& t)
{
    std::array<SoftwareTexture::SampleRoad, SoftwareTexture::SamplerRoads> roads{};
    constexpr auto repeat = static_cast<unsigned>(SamplerAddressMode::Repeat);
    const TextureType type = t.textureType();
    const bool flat = type == TextureType::Type2D || type == TextureType::Type2DArray;
    for (uint32_t road = 1; road <= SoftwareTexture::SamplerRoads; ++road) {
        // A sampler of the class: what rtSample reads of one.
        bx_sampler s{};
        s.min_filter = s.mag_filter = static_cast<unsigned>(SamplerMinMagFilter::Linear);
        s.mip_filter = (road - 1) / 4;
        s.address[0] = ((road - 1) & 2) != 0 ? repeat : 0;
        s.address[1] = ((road - 1) & 1) != 0 ? repeat : 0;
        s.max_anisotropy = 1;
        // rtSample's lodFree: the level changes nothing without mips.
        const bool levelFree = s.mip_filter == 0 || t.mipmapLevelCount() == 1;
        SoftwareTexture::SampleRoad& r = roads[road - 1];
        if (flat && !levelFree) {
            r = {static_cast<uint32_t>(SampleRoadKind::Levels2D), reinterpret_cast<void (*)()>(usualSample2DOf(t, s))};
        } else if (flat) {
            r = {static_cast<uint32_t>(SampleRoadKind::LevelZero2D),
                 reinterpret_cast<void (*)()>(levelZeroSample2DOf(t, s))};
        } else if (type == TextureType::TypeCube) {
            const auto kind = levelFree ? SampleRoadKind::CubeLevelZero : SampleRoadKind::CubeLevels;
            r = {static_cast<uint32_t>(kind), reinterpret_cast<void (*)()>(usualCubeFaceOf(t, s))};
        }
    }
    return roads;
}

void sampleTexture(const SoftwareTexture& t, const bx_sampler& s, const float* coord, uint32_t array, float lod,
                   const float* axis, uint32_t probes, const int* offset, float out[4])
{
    const Footprint f = footprint(t, coord, array);
    if (probes <= 1 || axis == nullptr || t.textureType() == TextureType::TypeCube) {
        sampleLevels(t, s, f, lod, offset, nullptr, out);
        return;
    }
    // Probes spread along the footprint's long axis, averaged.
    float sum[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < probes; ++i) {
        Footprint p = f;
        const float at = (static_cast<float>(i) + 0.5f) / static_cast<float>(probes) - 0.5f;
        for (uint32_t d = 0; d < f.dimensions; ++d)
            p.coord[d] += at * axis[d];
        float v[4];
        sampleLevels(t, s, p, lod, offset, nullptr, v);
        for (int k = 0; k < 4; ++k)
            sum[k] += v[k];
    }
    for (int k = 0; k < 4; ++k)
        out[k] = sum[k] / static_cast<float>(probes);
}

void sampleTexture2D(const SoftwareTexture& t, const bx_sampler& s, const float* coord, uint32_t array, float lod,
                     const int* offset, float out[4])
{
    const uint32_t slice = t.textureType() == TextureType::Type2DArray ? std::min(array, t.sliceCount() - 1) : 0;
    sampleLevels2D(t, s, coord, slice, lod, offset, out);
}

void sampleCubeFace(const SoftwareTexture& t, const bx_sampler& s, uint32_t face, const float st[2], float lod,
                    const int* offset, float out[4])
{
    sampleLevels2D(t, s, st, face, lod, offset, out);
}

float sampleCompare(const SoftwareTexture& t, const bx_sampler& s, const float* coord, uint32_t array, float reference,
                    float lod, const int* offset)
{
    const TextureType type = t.textureType();
    const Footprint f = type == TextureType::Type2D || type == TextureType::Type2DArray ? footprint2D(t, coord, array)
                                                                                        : footprint(t, coord, array);
    float out[4];
    sampleLevels(t, s, f, lod, offset, &reference, out);
    return out[0];
}

void gatherTexture(const SoftwareTexture& t, const bx_sampler& s, const float* coord, uint32_t array,
                   const int* offset, uint32_t component, float out[4])
{
    const Footprint f = footprint(t, coord, array);
    const Size size = t.levelSize(0);
    const uint32_t sides[2] = {size.width, size.height};
    int32_t i0[2];
    for (int d = 0; d < 2; ++d) {
        const float u = (s.normalized != 0 ? f.coord[d] * static_cast<float>(sides[d]) : f.coord[d]) - 0.5f;
        i0[d] = texelIndex(std::isnan(u) ? 0.0f : u) + (offset != nullptr ? offset[d] : 0);
    }
    // x: (0, 1), y: (1, 1), z: (1, 0), w: (0, 0) of the 2 x 2 block.
    static const int corner[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    const uint32_t channel = std::min(component, 3u);
    for (int k = 0; k < 4; ++k) {
        const uint32_t x = wrap(i0[0] + corner[k][0], sides[0], s.address[0]);
        const uint32_t y = wrap(i0[1] + corner[k][1], sides[1], s.address[1]);
        float texel[4];
        decodeTexel(t.pixelFormat(), t.texelAt(0, f.slice, x, y, 0), texel);
        out[k] = texel[channel];
    }
}

#if BX_TEXELS_SSE41
std::atomic<bool> g_settledRoadsOn{g_haveSse41};
#else
std::atomic<bool> g_settledRoadsOn{false};
#endif

void setVectorSampling(bool allowed)
{
#if BX_TEXELS_SSE41
    g_vectorSampling.store(allowed && g_haveSse41);
    g_settledRoadsOn.store(allowed && g_haveSse41);
#else
    (void)allowed;
#endif
}

void readTexel(const SoftwareTexture& t, const uint32_t* coord, uint32_t array, uint32_t sample, uint32_t lod,
               float out[4])
{
    const PixelFormat format = t.pixelFormat();
    if (t.textureType() == TextureType::Type2D && lod == 0 && sample == 0 && coord[0] < t.width() &&
        coord[1] < t.height()) {
        // Data tables (lights, instances) read a texel at a time: level 0 of a plain 2D texture
        // without the general set-up.
        const uint8_t* p = t.texelAt(0, 0, coord[0], coord[1], 0);
        switch (format) {
        case PixelFormat::RGBA32Float:
            store4(decodeFloats<4>(p), out);
            return;
        case PixelFormat::R32Float:
        case PixelFormat::Depth32Float:
            store4(decodeFloats<1>(p), out);
            return;
        default:
            decodeTexel(format, p, out);
            return;
        }
    }
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (lod >= t.mipmapLevelCount() || sample >= t.sampleCount())
        return;
    const Size size = t.levelSize(lod);
    uint32_t c[3] = {coord[0], 0, 0};
    uint32_t slice = 0;
    switch (t.textureType()) {
    case TextureType::Type1D:
        break;
    case TextureType::Type3D:
        c[1] = coord[1];
        c[2] = coord[2];
        break;
    case TextureType::Type2DArray:
    case TextureType::TypeCube:
        c[1] = coord[1];
        slice = array;
        break;
    default:
        c[1] = coord[1];
        break;
    }
    if (c[0] >= size.width || c[1] >= size.height || c[2] >= size.depth || slice >= t.sliceCount())
        return;
    const uint8_t* p = t.texelAt(lod, slice, c[0], c[1], c[2], sample);
    if (format == PixelFormat::Depth32Float || format == PixelFormat::R32Float)
        store4(decodeFloats<1>(p), out);
    else
        decodeTexel(format, p, out);
}
} // namespace mtl::software
