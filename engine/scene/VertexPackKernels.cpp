#include "engine/scene/VertexPackKernels.h"

// GCC 12 takes the intrinsics' deliberately undefined pass-through operands for
// uninitialised reads once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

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

constexpr VertexPackKernels::Converters Avx2{&shortsAvx2<false>, &shortsAvx2<true>, &bytesAvx2};
constexpr VertexPackKernels::Converters Avx512{&shortsAvx512<false>, &shortsAvx512<true>, &bytesAvx512};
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
