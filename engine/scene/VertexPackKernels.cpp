#include "engine/scene/VertexPackKernels.h"

#include "engine/scene/VertexPackGroups.h"

// GCC 12 takes the intrinsics' deliberately undefined pass-through operands for
// uninitialised reads once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// The kernels carry their instruction set as a function attribute, so the rest of the build
// stays for any x86-64 and a processor without them never reaches them. None enables FMA:
// the scale and the rounding half must round separately, as in the plain conversion, and a
// compiler may fuse a multiply and an add written as separate operations. The AVX-512 ones
// use the explicitly rounded forms, which are never fused.
#define BX_TARGET_AVX2 __attribute__((target("avx2")))
#define BX_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace
{
constexpr float ShortScale = 32767.0f;
constexpr float TexCoordScale = 0.125f;
constexpr float ByteScale = 255.0f;

// --- AVX2: eight lanes ---

BX_TARGET_AVX2 inline __m256i lanesBelow8(uint32_t count)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

BX_TARGET_AVX2 inline __m256 load8(const float* at, uint32_t count)
{
    return count >= 8 ? _mm256_loadu_ps(at) : _mm256_maskload_ps(at, lanesBelow8(count));
}

// Rounded half away from zero, NaN as 0, the upper clamp here and the lower one left to
// the signed saturation of the pack (everything below -32768, -inf included, converts to a
// negative integer; from 2^31 up conversion gives INT_MIN, hence the upper clamp first).
template <bool TexCoords>
BX_TARGET_AVX2 inline __m256i toShorts8(__m256 value)
{
    if constexpr (TexCoords)
        value = _mm256_mul_ps(value, _mm256_set1_ps(TexCoordScale));
    __m256 r = _mm256_mul_ps(value, _mm256_set1_ps(ShortScale));
    const __m256 half = _mm256_or_ps(_mm256_and_ps(r, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
    r = _mm256_add_ps(r, half);
    r = _mm256_and_ps(r, _mm256_cmp_ps(r, r, _CMP_ORD_Q));
    r = _mm256_min_ps(r, _mm256_set1_ps(ShortScale));
    return _mm256_cvttps_epi32(r);
}

template <bool TexCoords>
BX_TARGET_AVX2 void shortsAvx2(const float* source, uint32_t count, int16_t* destination)
{
    for (uint32_t i = 0; i < count; i += 16) {
        const uint32_t left = count - i;
        const __m256i a = toShorts8<TexCoords>(load8(source + i, left));
        const __m256i b = toShorts8<TexCoords>(left > 8 ? load8(source + i + 8, left - 8) : _mm256_setzero_ps());
        // The pack works per 128-bit half; the quadword permute restores the order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), packed);
    }
}

// value x 255 + bias truncated toward zero within 0 to 255; max takes its second operand
// for NaN, so NaN gives 0.
BX_TARGET_AVX2 inline __m256i toBytes8(__m256 value, __m256 bias)
{
    __m256 r = _mm256_add_ps(_mm256_mul_ps(value, _mm256_set1_ps(ByteScale)), bias);
    r = _mm256_max_ps(r, _mm256_setzero_ps());
    r = _mm256_min_ps(r, _mm256_set1_ps(ByteScale));
    return _mm256_cvttps_epi32(r);
}

BX_TARGET_AVX2 void bytesAvx2(const float* source, uint32_t count, float bias, uint8_t* destination)
{
    const __m256 biasLanes = _mm256_set1_ps(bias);
    for (uint32_t i = 0; i < count; i += 16) {
        const uint32_t left = count - i;
        const __m256i a = toBytes8(load8(source + i, left), biasLanes);
        const __m256i b = toBytes8(left > 8 ? load8(source + i + 8, left - 8) : _mm256_setzero_ps(), biasLanes);
        const __m256i words = _mm256_packs_epi32(a, b);
        // Per half: a0-3 b0-3 repeated; gather the four dwords into a0-7 b0-7.
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm256_castsi256_si128(ordered));
    }
}

BX_TARGET_AVX2 inline __m128i low(__m256i v)
{
    return _mm256_castsi256_si128(v);
}

BX_TARGET_AVX2 inline __m128i high(__m256i v)
{
    return _mm256_extracti128_si256(v, 1);
}

// toShorts8 without the NaN and upper clamps, for the common case: where it gives another
// value the conversion gives INT_MIN (NaN, from 2^31 up), which the pack narrows to -32768.
// Every other lane packs alike: above 32767 the pack saturates as the clamp would. The sign
// of the rounding half is taken from the product (a product keeps the sign even where it
// underflows), so that each value is loaded once.
BX_TARGET_AVX2 inline __m256i quickShorts8(__m256 value, __m256 factor)
{
    const __m256 r = _mm256_mul_ps(value, factor);
    // The blend picks by the sign bit alone, as the and-or it replaces did.
    const __m256 half = _mm256_blendv_ps(_mm256_set1_ps(0.5f), _mm256_set1_ps(-0.5f), r);
    return _mm256_cvttps_epi32(_mm256_add_ps(r, half));
}

// toBytes8 without the clamps, likewise: it can differ only where the conversion gives
// INT_MIN (NaN, from 2^31 up), which the signed pack narrows to -32768; below 0 and above 255
// the packs clamp as the clamps would.
BX_TARGET_AVX2 inline __m256i quickBytes8(__m256 value, __m256 bias)
{
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(value, _mm256_set1_ps(ByteScale)), bias));
}

// One multiply for texture coordinates: value / 8 is exact but where it falls below the
// normal range, and there both forms give 0.
constexpr float TexCoordShortScale = TexCoordScale * ShortScale; // 4095.875, exact

// Four floats from each address, the first in the low lane.
BX_TARGET_AVX2 inline __m256 loadLanes(const float* first, const float* second)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(first)), _mm_loadu_ps(second), 1);
}

// Eight vertices with the exact conversions, written as two fours; out of line, so that the
// common road keeps its values in registers.
template <bool NormalSlot, bool Colors, bool Tangents>
[[gnu::noinline]] BX_TARGET_AVX2 void packEightExactly(const VertexPackKernels::Streams& s, size_t first, uint8_t* out)
{
    constexpr uint32_t Stride = VertexPackGroups::Stride<NormalSlot, Colors, Tangents>;
    const __m256 colorBias = _mm256_set1_ps(0.5f);
    VertexPackGroups::Four a;
    VertexPackGroups::Four b;
    if constexpr (NormalSlot) {
        const float* n = s.normals + first * 3;
        const __m256i n0 = toShorts8<false>(_mm256_loadu_ps(n));
        const __m256i n1 = toShorts8<false>(_mm256_loadu_ps(n + 8));
        const __m256i n2 = toShorts8<false>(_mm256_loadu_ps(n + 16));
        a.normals[0] = _mm_packs_epi32(low(n0), high(n0));
        a.normals[1] = _mm_packs_epi32(low(n1), low(n1));
        b.normals[0] = _mm_packs_epi32(high(n1), low(n2));
        b.normals[1] = _mm_packs_epi32(high(n2), high(n2));
    }
    if constexpr (Tangents) {
        const float* t = s.tangents + first * 4;
        for (int k = 0; k < 2; ++k) {
            const __m256i lanes = toShorts8<false>(_mm256_loadu_ps(t + 8 * k));
            a.tangents[k] = _mm_packs_epi32(low(lanes), high(lanes));
            const __m256i later = toShorts8<false>(_mm256_loadu_ps(t + 16 + 8 * k));
            b.tangents[k] = _mm_packs_epi32(low(later), high(later));
        }
    }
    if constexpr (Colors) {
        const float* c = s.colors + first * 4;
        const __m256i c0 = toBytes8(_mm256_loadu_ps(c), colorBias);
        const __m256i c1 = toBytes8(_mm256_loadu_ps(c + 8), colorBias);
        const __m256i c2 = toBytes8(_mm256_loadu_ps(c + 16), colorBias);
        const __m256i c3 = toBytes8(_mm256_loadu_ps(c + 24), colorBias);
        a.colors = _mm_packus_epi16(_mm_packs_epi32(low(c0), high(c0)), _mm_packs_epi32(low(c1), high(c1)));
        b.colors = _mm_packus_epi16(_mm_packs_epi32(low(c2), high(c2)), _mm_packs_epi32(low(c3), high(c3)));
    }
    const float* uv = s.texCoords + first * 2;
    const __m256i uv0 = toShorts8<true>(_mm256_loadu_ps(uv));
    const __m256i uv1 = toShorts8<true>(_mm256_loadu_ps(uv + 8));
    a.texCoords = _mm_packs_epi32(low(uv0), high(uv0));
    b.texCoords = _mm_packs_epi32(low(uv1), high(uv1));
    const float* positions = s.positions + first * 3;
    uint8_t* vertex = out + first * Stride;
    VertexPackGroups::writeFour<NormalSlot, Colors, Tangents>(positions, a, vertex);
    VertexPackGroups::writeFour<NormalSlot, Colors, Tangents>(positions + 12, b, vertex + 4 * Stride);
}

// A register's low lane at the first address and its high lane at the second.
BX_TARGET_AVX2 inline void storeLanes(uint8_t* first, uint8_t* second, __m256i value)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), low(value));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second), high(value));
}

// The slot values of eight vertices as packEightQuickly lays them out.
struct EightRows
{
    __m256i slots[2]; // vertex K's normal slot in quadword K % 2 of slots[K / 2]
    __m256i pairs[2];
    __m256i uv;
    __m256i tangents[2];
    __m128i highTangents[2];
};

// Vertex K of the first four and of the second.
template <int K, bool NormalSlot, bool Colors, bool Tangents>
[[gnu::always_inline]] BX_TARGET_AVX2 inline void writeQuickVertex(const EightRows& r, const float* positions,
                                                                  uint8_t* vertex)
{
    constexpr uint32_t Stride = VertexPackGroups::Stride<NormalSlot, Colors, Tangents>;
    uint8_t* v = vertex + K * Stride;
    uint8_t* w = v + 4 * Stride;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions + 3 * K)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions + 12 + 3 * K)));
    v += 12;
    w += 12;
    const __m256i pair = r.pairs[K / 2];
    if constexpr (NormalSlot && Colors) {
        const __m256i slots = r.slots[K / 2];
        storeLanes(v, w, K % 2 == 0 ? _mm256_unpacklo_epi64(slots, pair) : _mm256_unpackhi_epi64(slots, pair));
        v += 16;
        w += 16;
    } else {
        if constexpr (NormalSlot) {
            if constexpr (K % 2 == 0) {
                VertexPackGroups::storeLow(v, low(r.slots[K / 2]));
                VertexPackGroups::storeLow(w, high(r.slots[K / 2]));
            } else {
                VertexPackGroups::storeHigh(v, low(r.slots[K / 2]));
                VertexPackGroups::storeHigh(w, high(r.slots[K / 2]));
            }
            v += 8;
            w += 8;
        }
        if constexpr (Colors) {
            const __m256i at = K % 2 == 0 ? pair : _mm256_unpackhi_epi64(pair, pair);
            VertexPackGroups::storeLow(v, low(at));
            VertexPackGroups::storeLow(w, high(at));
            v += 8;
            w += 8;
        } else {
            const int32_t first = _mm256_extract_epi32(r.uv, K);
            const int32_t second = _mm256_extract_epi32(r.uv, 4 + K);
            std::memcpy(v, &first, 4);
            std::memcpy(w, &second, 4);
            v += 4;
            w += 4;
        }
    }
    if constexpr (Tangents) {
        if constexpr (K / 2 == 0) {
            VertexPackGroups::storeLow(v, low(r.tangents[K % 2]));
            VertexPackGroups::storeLow(w, r.highTangents[K % 2]);
        } else {
            VertexPackGroups::storeHigh(v, low(r.tangents[K % 2]));
            VertexPackGroups::storeHigh(w, r.highTangents[K % 2]);
        }
    }
}

// Eight vertices with the quick conversions, written at once in the layout writeFour gives:
// the two fours side by side in the 128-bit lanes (the low lane the first four), so that every
// step after the conversions serves both, and the packs work on whole registers. Returns
// false where any packed value is -32768 (a value at or past a lower bound, or one the quick
// conversions may get wrong); the caller then packs the eight again exactly.
template <bool NormalSlot, bool Colors, bool Tangents>
[[gnu::always_inline]] BX_TARGET_AVX2 inline bool packEightQuickly(const VertexPackKernels::Streams& s, size_t first,
                                                                  uint8_t* out)
{
    constexpr uint32_t Stride = VertexPackGroups::Stride<NormalSlot, Colors, Tangents>;
    const __m256 shortScale = _mm256_set1_ps(ShortScale);
    // Texture coordinates: 16-bit pairs of vertices 0 1 4 5 | 2 3 6 7, put in order by quadwords.
    const float* uvAt = s.texCoords + first * 2;
    const __m256 texScale = _mm256_set1_ps(TexCoordShortScale);
    const __m256i uvPacked = _mm256_packs_epi32(quickShorts8(_mm256_loadu_ps(uvAt), texScale),
                                                quickShorts8(_mm256_loadu_ps(uvAt + 8), texScale));
    __m256i lowest = uvPacked;
    const __m256i uv = _mm256_permute4x64_epi64(uvPacked, 0xD8);
    // Whole normal slots, vertex K and K + 4 a register: each vertex's x y z and the next
    // value, which the zero factor makes the slot's zero (or NaN from an infinite or NaN value,
    // which the check catches). The last vertex reads one value of the vertex after it.
    __m256i slots[2] = {};
    if constexpr (NormalSlot) {
        const float* n = s.normals + first * 3;
        const __m256 slotScale = _mm256_setr_ps(ShortScale, ShortScale, ShortScale, 0.0f, ShortScale, ShortScale,
                                                ShortScale, 0.0f);
        slots[0] = _mm256_packs_epi32(quickShorts8(loadLanes(n, n + 12), slotScale),
                                      quickShorts8(loadLanes(n + 3, n + 15), slotScale));
        slots[1] = _mm256_packs_epi32(quickShorts8(loadLanes(n + 6, n + 18), slotScale),
                                      quickShorts8(loadLanes(n + 9, n + 21), slotScale));
        lowest = _mm256_min_epi16(lowest, _mm256_min_epi16(slots[0], slots[1]));
    }
    // Tangents of vertices 0 2 | 4 6 and 1 3 | 5 7, a quadword each.
    __m256i tangents[2] = {};
    if constexpr (Tangents) {
        const float* t = s.tangents + first * 4;
        const __m256i t0123 = _mm256_packs_epi32(quickShorts8(_mm256_loadu_ps(t), shortScale),
                                                 quickShorts8(_mm256_loadu_ps(t + 8), shortScale));
        const __m256i t4567 = _mm256_packs_epi32(quickShorts8(_mm256_loadu_ps(t + 16), shortScale),
                                                 quickShorts8(_mm256_loadu_ps(t + 24), shortScale));
        lowest = _mm256_min_epi16(lowest, _mm256_min_epi16(t0123, t4567));
        tangents[0] = _mm256_permute2x128_si256(t0123, t4567, 0x20);
        tangents[1] = _mm256_permute2x128_si256(t0123, t4567, 0x31);
    }
    // Colour and texture pair of vertices 0 1 | 4 5 and 2 3 | 6 7, a quadword each.
    __m256i pairs[2] = {uv, uv};
    if constexpr (Colors) {
        const float* c = s.colors + first * 4;
        const __m256 bias = _mm256_set1_ps(0.5f);
        const __m256i c0 = _mm256_packs_epi32(quickBytes8(_mm256_loadu_ps(c), bias),
                                              quickBytes8(_mm256_loadu_ps(c + 8), bias));
        const __m256i c1 = _mm256_packs_epi32(quickBytes8(_mm256_loadu_ps(c + 16), bias),
                                              quickBytes8(_mm256_loadu_ps(c + 24), bias));
        lowest = _mm256_min_epi16(lowest, _mm256_min_epi16(c0, c1));
        // Colours of vertices 0 2 4 6 | 1 3 5 7, put in order.
        const __m256i colors = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(c0, c1),
                                                           _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        pairs[0] = _mm256_unpacklo_epi32(colors, uv);
        pairs[1] = _mm256_unpackhi_epi32(colors, uv);
    }
    const EightRows rows{{slots[0], slots[1]}, {pairs[0], pairs[1]}, uv,
                         {tangents[0], tangents[1]}, {high(tangents[0]), high(tangents[1])}};
    const float* positions = s.positions + first * 3;
    uint8_t* vertex = out + first * Stride;
    writeQuickVertex<0, NormalSlot, Colors, Tangents>(rows, positions, vertex);
    writeQuickVertex<1, NormalSlot, Colors, Tangents>(rows, positions, vertex);
    writeQuickVertex<2, NormalSlot, Colors, Tangents>(rows, positions, vertex);
    writeQuickVertex<3, NormalSlot, Colors, Tangents>(rows, positions, vertex);
    return _mm256_movemask_epi8(_mm256_cmpeq_epi16(lowest, _mm256_set1_epi16(INT16_MIN))) == 0;
}

// Eight whole vertices at a time: each stream converted eight lanes a register. Layouts
// VertexPackGroups has, with one texture set; the set's last vertex and the few after the
// last eight are left to the caller. An eight with an odd value is packed again exactly
// over the bytes the quick road wrote.
template <bool NormalSlot, bool Colors, bool Tangents>
BX_TARGET_AVX2 uint32_t eightsAvx2(const VertexPackKernels::Streams& streams, uint32_t count, uint8_t* out)
{
    // A local copy: the stores could otherwise alias the stream pointers.
    const VertexPackKernels::Streams s = streams;
    const uint32_t eights = count > 0 ? (count - 1) / 8 : 0;
    for (uint32_t g = 0; g < eights; ++g) {
        const size_t first = static_cast<size_t>(g) * 8;
        if (!packEightQuickly<NormalSlot, Colors, Tangents>(s, first, out)) [[unlikely]]
            packEightExactly<NormalSlot, Colors, Tangents>(s, first, out);
    }
    return eights * 8;
}

BX_TARGET_AVX2 uint32_t interleaveLayoutAvx2(uint32_t layout, uint32_t texCoordSlots,
                                             const VertexPackKernels::Streams& streams, uint32_t count, uint8_t* out)
{
    using namespace VertexPackKernels;
    if (texCoordSlots != 1 || (layout & (LayoutFourWeights | LayoutFourthLane)) != 0)
        return 0;
    using Function = uint32_t (*)(const Streams&, uint32_t, uint8_t*);
    constexpr Function table[8] = {&eightsAvx2<false, false, false>, &eightsAvx2<true, false, false>,
                                   &eightsAvx2<false, true, false>,  &eightsAvx2<true, true, false>,
                                   &eightsAvx2<false, false, true>,  &eightsAvx2<true, false, true>,
                                   &eightsAvx2<false, true, true>,   &eightsAvx2<true, true, true>};
    return table[((layout & LayoutNormalSlot) != 0 ? 1 : 0) | ((layout & LayoutColors) != 0 ? 2 : 0) |
                 ((layout & LayoutTangents) != 0 ? 4 : 0)](streams, count, out);
}

// --- AVX-512: sixteen lanes ---

constexpr int Nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

BX_TARGET_AVX512 inline __m512 load16(const float* at, uint32_t count)
{
    if (count >= 16)
        return _mm512_loadu_ps(at);
    return _mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << count) - 1u), at);
}

template <bool TexCoords>
BX_TARGET_AVX512 inline __m512i toShorts16(__m512 value)
{
    if constexpr (TexCoords)
        value = _mm512_mul_round_ps(value, _mm512_set1_ps(TexCoordScale), Nearest);
    __m512 r = _mm512_mul_round_ps(value, _mm512_set1_ps(ShortScale), Nearest);
    // (sign of r) | 0.5 in one logic operation.
    const __m512i half = _mm512_ternarylogic_epi32(_mm512_castps_si512(r), _mm512_set1_epi32(INT32_MIN),
                                                   _mm512_castps_si512(_mm512_set1_ps(0.5f)), 0xEA);
    r = _mm512_add_round_ps(r, _mm512_castsi512_ps(half), Nearest);
    // The zeroing mask turns NaN into 0 in the same operation as the upper clamp.
    r = _mm512_maskz_min_ps(_mm512_cmp_ps_mask(r, r, _CMP_ORD_Q), r, _mm512_set1_ps(ShortScale));
    return _mm512_cvttps_epi32(r);
}

template <bool TexCoords>
BX_TARGET_AVX512 void shortsAvx512(const float* source, uint32_t count, int16_t* destination)
{
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    for (uint32_t i = 0; i < count; i += 32) {
        const uint32_t left = count - i;
        const __m512i a = toShorts16<TexCoords>(load16(source + i, left));
        const __m512i b = toShorts16<TexCoords>(left > 16 ? load16(source + i + 16, left - 16) : _mm512_setzero_ps());
        const __m512i packed = _mm512_permutexvar_epi64(order, _mm512_packs_epi32(a, b));
        _mm512_storeu_si512(destination + i, packed);
    }
}

BX_TARGET_AVX512 inline __m512i toBytes16(__m512 value, __m512 bias)
{
    __m512 r = _mm512_add_round_ps(_mm512_mul_round_ps(value, _mm512_set1_ps(ByteScale), Nearest), bias, Nearest);
    r = _mm512_max_ps(r, _mm512_setzero_ps());
    r = _mm512_min_ps(r, _mm512_set1_ps(ByteScale));
    return _mm512_cvttps_epi32(r);
}

BX_TARGET_AVX512 void bytesAvx512(const float* source, uint32_t count, float bias, uint8_t* destination)
{
    const __m512 biasLanes = _mm512_set1_ps(bias);
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    for (uint32_t i = 0; i < count; i += 32) {
        const uint32_t left = count - i;
        const __m512i a = toBytes16(load16(source + i, left), biasLanes);
        const __m512i b = toBytes16(left > 16 ? load16(source + i + 16, left - 16) : _mm512_setzero_ps(), biasLanes);
        // Values are within 0 to 255, so both saturating packs only narrow.
        const __m512i words = _mm512_permutexvar_epi64(order, _mm512_packs_epi32(a, b));
        const __m512i bytes = _mm512_packus_epi16(words, words);
        // Per 128-bit lane the low 8 bytes are the lane's words; gather the four of them.
        const __m512i gathered = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 0, 0, 0, 0), bytes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm512_castsi512_si256(gathered));
    }
}

// --- AVX-512: sixteen whole vertices at a time, assembled in registers ---
//
// Each stream of 16 vertices is converted and packed into one or two registers; every
// 64-byte row of the output then starts from the positions it holds, read straight from the
// source, and takes each other slot's values with one two-table dword permute whose first
// table is the row itself (no masks, no merges). The packs interleave their operands per
// 128-bit lane, which the permute indices absorb.

using VertexPackKernels::LayoutColors;
using VertexPackKernels::LayoutFourthLane;
using VertexPackKernels::LayoutFourWeights;
using VertexPackKernels::LayoutNormalSlot;
using VertexPackKernels::LayoutTangents;

constexpr uint32_t GroupVertices = 16;

// The registers of a group a row takes values from.
enum GroupSource : uint32_t
{
    NormalsLow, // normal slots of vertices 0-7: x y z and the fourth lane, as 16-bit values
    NormalsHigh,
    ColorBytes,
    TexCoordShorts,
    TangentsLow,
    TangentsHigh,
    WeightBytes,
    IndexBytes,
    NumGroupSources,
    PositionFloats = NumGroupSources, // not a register: the row's own source read
};

constexpr uint32_t dwordsPerVertex(uint32_t layout, uint32_t texCoordSlots)
{
    return 3 + ((layout & LayoutFourWeights) != 0 ? 2 : 0) + ((layout & LayoutNormalSlot) != 0 ? 2 : 0) +
           ((layout & LayoutColors) != 0 ? 1 : 0) + texCoordSlots + ((layout & LayoutTangents) != 0 ? 2 : 0);
}

// The dword of four bytes of vertex v after packing four registers of four vertices each
// with two signed and one unsigned pack.
constexpr uint32_t byteQuadDword(uint32_t v)
{
    return 4 * (v & 3) + (v >> 2);
}

struct Place
{
    uint32_t source;
    uint32_t dword; // within the source register; for positions, the float within the group
};

// Where each output dword of a group comes from, which permutes each row takes, and their
// indices, all worked out at compile time once per layout.
template <uint32_t Layout, uint32_t TexCoordSlots>
struct GroupLayout
{
    static constexpr uint32_t PerVertex = dwordsPerVertex(Layout, TexCoordSlots);
    static constexpr uint32_t Rows = PerVertex; // 16 vertices of PerVertex dwords, 16 dwords a row

    // The first float of the positions a row reads.
    static constexpr uint32_t positionOffset(uint32_t row) { return 3 * (row * 16 / PerVertex); }
};

template <uint32_t Rows>
struct GroupPlaces
{
    Place at[Rows * 16];
};

template <uint32_t Layout, uint32_t TexCoordSlots>
constexpr auto groupPlaces()
{
    constexpr uint32_t perVertex = dwordsPerVertex(Layout, TexCoordSlots);
    GroupPlaces<perVertex> p{};
    for (uint32_t v = 0; v < GroupVertices; ++v) {
        uint32_t o = v * perVertex;
        for (uint32_t k = 0; k < 3; ++k)
            p.at[o++] = {PositionFloats, 3 * v + k};
        if constexpr ((Layout & LayoutFourWeights) != 0)
            p.at[o++] = {WeightBytes, byteQuadDword(v)};
        if constexpr ((Layout & LayoutNormalSlot) != 0)
            for (uint32_t e = 0; e < 2; ++e)
                p.at[o++] = {v < 8 ? NormalsLow : NormalsHigh, 2 * (v & 7) + e};
        if constexpr ((Layout & LayoutColors) != 0)
            p.at[o++] = {ColorBytes, byteQuadDword(v)};
        if constexpr ((Layout & LayoutFourWeights) != 0)
            p.at[o++] = {IndexBytes, v};
        if constexpr (TexCoordSlots != 0)
            p.at[o++] = {TexCoordShorts, 4 * ((v & 7) >> 1) + (v & 1) + 2 * (v >> 3)};
        if constexpr ((Layout & LayoutTangents) != 0)
            for (uint32_t e = 0; e < 2; ++e)
                p.at[o++] = {v < 8 ? TangentsLow : TangentsHigh, 4 * (v & 3) + 2 * ((v >> 2) & 1) + e};
    }
    return p;
}

template <uint32_t Layout, uint32_t TexCoordSlots>
constexpr GroupPlaces<dwordsPerVertex(Layout, TexCoordSlots)> PlacesOf = groupPlaces<Layout, TexCoordSlots>();

template <uint32_t Rows>
struct GroupSteps
{
    bool uses[Rows][NumGroupSources];
    uint32_t step[Rows][NumGroupSources]; // the permute's place among all of the group's
    uint32_t count;
    bool valid; // every row takes a permute, which also puts its positions in place
};

template <uint32_t Layout, uint32_t TexCoordSlots>
constexpr auto groupSteps()
{
    using Plan = GroupLayout<Layout, TexCoordSlots>;
    const auto& places = PlacesOf<Layout, TexCoordSlots>;
    GroupSteps<Plan::Rows> out{};
    out.valid = true;
    for (uint32_t row = 0; row < Plan::Rows; ++row) {
        bool any = false;
        for (uint32_t l = 0; l < 16; ++l) {
            const Place& at = places.at[row * 16 + l];
            if (at.source != PositionFloats)
                out.uses[row][at.source] = true;
            else if (at.dword < Plan::positionOffset(row) || at.dword >= Plan::positionOffset(row) + 16)
                out.valid = false;
        }
        for (uint32_t s = 0; s < NumGroupSources; ++s)
            if (out.uses[row][s]) {
                out.step[row][s] = out.count++;
                any = true;
            }
        out.valid = out.valid && any;
    }
    return out;
}

template <uint32_t Layout, uint32_t TexCoordSlots>
constexpr GroupSteps<dwordsPerVertex(Layout, TexCoordSlots)> StepsOf = groupSteps<Layout, TexCoordSlots>();

struct alignas(64) Lanes
{
    int32_t index[16];
};

template <uint32_t Count>
struct GroupIndices
{
    Lanes step[Count > 0 ? Count : 1];
};

// Lanes from the source take 16 + its dword; the row's first permute also moves the
// positions from where the read put them; every other lane keeps what the row holds.
template <uint32_t Layout, uint32_t TexCoordSlots>
constexpr auto groupIndices()
{
    using Plan = GroupLayout<Layout, TexCoordSlots>;
    const auto& places = PlacesOf<Layout, TexCoordSlots>;
    const auto& steps = StepsOf<Layout, TexCoordSlots>;
    GroupIndices<StepsOf<Layout, TexCoordSlots>.count> out{};
    for (uint32_t row = 0; row < Plan::Rows; ++row) {
        bool first = true;
        for (uint32_t s = 0; s < NumGroupSources; ++s) {
            if (!steps.uses[row][s])
                continue;
            int32_t* lanes = out.step[steps.step[row][s]].index;
            for (uint32_t l = 0; l < 16; ++l) {
                const Place& at = places.at[row * 16 + l];
                if (at.source == s)
                    lanes[l] = static_cast<int32_t>(16 + at.dword);
                else if (first && at.source == PositionFloats)
                    lanes[l] = static_cast<int32_t>(at.dword - Plan::positionOffset(row));
                else
                    lanes[l] = static_cast<int32_t>(l);
            }
            first = false;
        }
    }
    return out;
}

template <uint32_t Layout, uint32_t TexCoordSlots>
constexpr GroupIndices<StepsOf<Layout, TexCoordSlots>.count> IndicesOf = groupIndices<Layout, TexCoordSlots>();

// Words of the two normal registers as picked from packs(n0, n1) (table 0-31) and
// packs(n2, fourth lanes) (32-63).
struct NormalQuadIndices
{
    alignas(64) int16_t half[2][32];
};

constexpr NormalQuadIndices normalQuadIndices()
{
    NormalQuadIndices out{};
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t v = 0; v < 8; ++v)
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t vertex = 8 * h + v;
                uint32_t word;
                if (c == 3) {
                    word = 32 + 8 * (vertex / 4) + vertex % 4 + 4;
                } else {
                    const uint32_t f = 3 * vertex + c;
                    const uint32_t r = f / 16;
                    const uint32_t q = f % 16;
                    word = (r == 2 ? 32 : 0) + 8 * (q / 4) + q % 4 + (r == 1 ? 4 : 0);
                }
                out.half[h][4 * v + c] = static_cast<int16_t>(word);
            }
    return out;
}

constexpr NormalQuadIndices NormalQuad = normalQuadIndices();

BX_TARGET_AVX512 inline __m512i loadIndex(const void* at)
{
    return _mm512_load_si512(at);
}

template <uint32_t Layout, uint32_t TexCoordSlots, uint32_t Row, uint32_t Source>
BX_TARGET_AVX512 inline __m512i takeFrom(__m512i row, const __m512i (&sources)[NumGroupSources])
{
    constexpr const auto& steps = StepsOf<Layout, TexCoordSlots>;
    if constexpr (steps.uses[Row][Source])
        return _mm512_permutex2var_epi32(
            row, loadIndex(IndicesOf<Layout, TexCoordSlots>.step[steps.step[Row][Source]].index), sources[Source]);
    else
        return row;
}

template <uint32_t Layout, uint32_t TexCoordSlots, uint32_t Row>
BX_TARGET_AVX512 inline void writeRow(const float* positions, const __m512i (&sources)[NumGroupSources],
                                      uint8_t* out)
{
    using Plan = GroupLayout<Layout, TexCoordSlots>;
    __m512i row = _mm512_castps_si512(_mm512_loadu_ps(positions + Plan::positionOffset(Row)));
    row = takeFrom<Layout, TexCoordSlots, Row, NormalsLow>(row, sources);
    row = takeFrom<Layout, TexCoordSlots, Row, NormalsHigh>(row, sources);
    row = takeFrom<Layout, TexCoordSlots, Row, ColorBytes>(row, sources);
    row = takeFrom<Layout, TexCoordSlots, Row, TexCoordShorts>(row, sources);
    row = takeFrom<Layout, TexCoordSlots, Row, TangentsLow>(row, sources);
    row = takeFrom<Layout, TexCoordSlots, Row, TangentsHigh>(row, sources);
    row = takeFrom<Layout, TexCoordSlots, Row, WeightBytes>(row, sources);
    row = takeFrom<Layout, TexCoordSlots, Row, IndexBytes>(row, sources);
    _mm512_storeu_si512(out + 64 * Row, row);
}

template <uint32_t Layout, uint32_t TexCoordSlots, uint32_t... Rows>
BX_TARGET_AVX512 inline void writeRows(std::integer_sequence<uint32_t, Rows...>, const float* positions,
                                       const __m512i (&sources)[NumGroupSources], uint8_t* out)
{
    (writeRow<Layout, TexCoordSlots, Rows>(positions, sources, out), ...);
}

// The same values as toShorts16 in fewer operations, with one multiply for texture
// coordinates (TexCoordShortScale). NaN becomes 0 through the class-driven fix-up, which
// needs no mask register.

BX_TARGET_AVX512 inline __m512i shortsOf16(__m512 scale, __m512 value)
{
    __m512 r = _mm512_mul_round_ps(value, scale, Nearest);
    const __m512i half = _mm512_ternarylogic_epi32(_mm512_castps_si512(r), _mm512_set1_epi32(INT32_MIN),
                                                   _mm512_castps_si512(_mm512_set1_ps(0.5f)), 0xEA);
    r = _mm512_add_round_ps(r, _mm512_castsi512_ps(half), Nearest);
    // Quiet and signalling NaN give +0 (response 8); every other class keeps the value (0).
    r = _mm512_fixupimm_ps(r, r, _mm512_set1_epi32(0x88), 0);
    return _mm512_cvttps_epi32(_mm512_min_ps(r, _mm512_set1_ps(ShortScale)));
}

// value x 255 + bias as toBytes16 gives it, with the lower clamp left to the packs: NaN
// stays NaN through the minimum (its second operand), and NaN, -inf and every negative value
// convert to a negative integer, which the unsigned pack makes 0.
BX_TARGET_AVX512 inline __m512i bytesOf16(__m512 value, __m512 bias)
{
    const __m512 r = _mm512_add_round_ps(_mm512_mul_round_ps(value, _mm512_set1_ps(ByteScale), Nearest), bias, Nearest);
    return _mm512_cvttps_epi32(_mm512_min_ps(_mm512_set1_ps(ByteScale), r));
}

// Four registers of four-value groups as one register of bytes, vertex v's four at
// byteQuadDword(v); the saturating packs make the lower clamp.
BX_TARGET_AVX512 inline __m512i byteQuads(const float* at, __m512 bias)
{
    const __m512i c0 = bytesOf16(_mm512_loadu_ps(at), bias);
    const __m512i c1 = bytesOf16(_mm512_loadu_ps(at + 16), bias);
    const __m512i c2 = bytesOf16(_mm512_loadu_ps(at + 32), bias);
    const __m512i c3 = bytesOf16(_mm512_loadu_ps(at + 48), bias);
    return _mm512_packus_epi16(_mm512_packs_epi32(c0, c1), _mm512_packs_epi32(c2, c3));
}

template <uint32_t Layout, uint32_t TexCoordSlots>
BX_TARGET_AVX512 uint32_t interleaveAvx512(const VertexPackKernels::Streams& streams, uint32_t count, uint8_t* out)
{
    // A local copy: the stores could otherwise alias the stream pointers, reloaded per group.
    const VertexPackKernels::Streams s = streams;
    using Plan = GroupLayout<Layout, TexCoordSlots>;
    if constexpr (Plan::PerVertex < 4) {
        return 0;
    } else if constexpr (!StepsOf<Layout, TexCoordSlots>.valid) {
        return 0;
    } else {
        constexpr uint32_t stride = 4 * Plan::PerVertex;
        // The last group's rows read a few positions past it, so the groups stop short of that.
        constexpr uint32_t positionReach = Plan::positionOffset(Plan::Rows - 1) + 16;
        uint32_t groups = count / GroupVertices;
        while (groups > 0 && (groups - 1) * uint64_t{GroupVertices * 3} + positionReach > uint64_t{count} * 3)
            --groups;
        const __m512 noBias = _mm512_setzero_ps();
        const __m512 colorBias = _mm512_set1_ps(0.5f);
        const __m512 shortScale = _mm512_set1_ps(ShortScale);
        const __m512 texScale = _mm512_set1_ps(TexCoordShortScale);
        for (uint32_t g = 0; g < groups; ++g) {
            const size_t first = static_cast<size_t>(g) * GroupVertices;
            __m512i sources[NumGroupSources];
            for (__m512i& source : sources)
                source = _mm512_setzero_si512();
            if constexpr ((Layout & LayoutNormalSlot) != 0) {
                const float* n = s.normals + first * 3;
                const __m512i n0 = shortsOf16(shortScale, _mm512_loadu_ps(n));
                const __m512i n1 = shortsOf16(shortScale, _mm512_loadu_ps(n + 16));
                const __m512i n2 = shortsOf16(shortScale, _mm512_loadu_ps(n + 32));
                __m512i fourth = _mm512_setzero_si512();
                if constexpr ((Layout & LayoutFourthLane) != 0)
                    fourth = s.generic != nullptr
                                 ? shortsOf16(shortScale, _mm512_loadu_ps(s.generic + first))
                                 : _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.lastLane + first)));
                const __m512i low = _mm512_packs_epi32(n0, n1);
                const __m512i high = _mm512_packs_epi32(n2, fourth);
                sources[NormalsLow] = _mm512_permutex2var_epi16(low, loadIndex(NormalQuad.half[0]), high);
                sources[NormalsHigh] = _mm512_permutex2var_epi16(low, loadIndex(NormalQuad.half[1]), high);
            }
            if constexpr ((Layout & LayoutColors) != 0)
                sources[ColorBytes] = byteQuads(s.colors + first * 4, colorBias);
            if constexpr (TexCoordSlots != 0) {
                const float* uv = s.texCoords + first * 2;
                sources[TexCoordShorts] = _mm512_packs_epi32(shortsOf16(texScale, _mm512_loadu_ps(uv)),
                                                             shortsOf16(texScale, _mm512_loadu_ps(uv + 16)));
            }
            if constexpr ((Layout & LayoutTangents) != 0) {
                const float* t = s.tangents + first * 4;
                sources[TangentsLow] = _mm512_packs_epi32(shortsOf16(shortScale, _mm512_loadu_ps(t)),
                                                          shortsOf16(shortScale, _mm512_loadu_ps(t + 16)));
                sources[TangentsHigh] = _mm512_packs_epi32(shortsOf16(shortScale, _mm512_loadu_ps(t + 32)),
                                                           shortsOf16(shortScale, _mm512_loadu_ps(t + 48)));
            }
            if constexpr ((Layout & LayoutFourWeights) != 0) {
                sources[WeightBytes] = byteQuads(s.weights + first * 4, noBias);
                sources[IndexBytes] = _mm512_loadu_si512(s.indices + first * 4);
            }
            writeRows<Layout, TexCoordSlots>(std::make_integer_sequence<uint32_t, Plan::Rows>(), s.positions + first * 3, sources,
                            out + first * stride);
        }
        return groups * GroupVertices;
    }
}

using InterleaveFunction = uint32_t (*)(const VertexPackKernels::Streams&, uint32_t, uint8_t*);

template <uint32_t... Layouts>
constexpr auto interleaveTable(std::integer_sequence<uint32_t, Layouts...>)
{
    return std::array<InterleaveFunction, 2 * sizeof...(Layouts)>{&interleaveAvx512<Layouts, 0>...,
                                                                    &interleaveAvx512<Layouts, 1>...};
}

constexpr auto InterleaveAvx512 = interleaveTable(std::make_integer_sequence<uint32_t, 32>());

BX_TARGET_AVX512 uint32_t interleaveLayoutAvx512(uint32_t layout, uint32_t texCoordSlots,
                                           const VertexPackKernels::Streams& streams, uint32_t count, uint8_t* out)
{
    if (layout >= 32 || texCoordSlots > 1)
        return 0;
    return InterleaveAvx512[texCoordSlots * 32 + layout](streams, count, out);
}

bool supportsAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool supportsAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

constexpr VertexPackKernels::Converters Avx2{&shortsAvx2<false>, &shortsAvx2<true>, &bytesAvx2,
                                              &interleaveLayoutAvx2};
constexpr VertexPackKernels::Converters Avx512{&shortsAvx512<false>, &shortsAvx512<true>, &bytesAvx512,
                                                &interleaveLayoutAvx512};
} // namespace

namespace VertexPackKernels
{
const Converters* avx2Converters()
{
    static const bool supported = supportsAvx2();
    return supported ? &Avx2 : nullptr;
}

const Converters* avx512Converters()
{
    static const bool supported = supportsAvx512();
    return supported ? &Avx512 : nullptr;
}
} // namespace VertexPackKernels
