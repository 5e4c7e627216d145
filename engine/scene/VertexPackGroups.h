#pragma once

// Four whole packed vertices at a time from their converted values, shared by the plain
// kernel and the AVX2 one (which converts eight at a time and hands over two fours). Only
// layouts of position, normal slot (three values and a zero), colour, one texture set and
// tangent, every stream present. The four positions are read as three whole registers and
// written first, as 16 bytes each, whose spare bytes the slots after them overwrite; nothing
// is read or written past the four.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace VertexPackGroups
{
template <bool NormalSlot, bool Colors, bool Tangents>
constexpr uint32_t Stride = 12 + (NormalSlot ? 8 : 0) + (Colors ? 4 : 0) + 4 + (Tangents ? 8 : 0);

// The converted values of four vertices, narrowed: the normal components in order as 16-bit
// values (x0 y0 z0 x1 y1 z1 x2 y2, then z2 x3 y3 z3 in the low half), or with whole slots
// the normal slots two vertices a register, the tangents two vertices a register, the
// colour bytes of all four, and their texture coordinates.
struct Four
{
    __m128i normals[2];
    __m128i tangents[2];
    __m128i colors;
    __m128i texCoords;
};

// [low's first 8 bytes, high's last 8 bytes].
[[gnu::always_inline]] inline __m128i lowThenHigh(__m128i low, __m128i high)
{
    return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(high), _mm_castsi128_pd(low)));
}

[[gnu::always_inline]] inline void storeLow(uint8_t* at, __m128i value)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), value);
}

[[gnu::always_inline]] inline void storeHigh(uint8_t* at, __m128i value)
{
    _mm_storeh_pi(reinterpret_cast<__m64*>(at), _mm_castsi128_ps(value));
}

template <bool NormalSlot, bool Colors, bool Tangents, bool WholeSlots = false>
[[gnu::always_inline]] inline void writeFour(const float* positions, const Four& f, uint8_t* out)
{
    constexpr uint32_t VertexStride = Stride<NormalSlot, Colors, Tangents>;
    // Normal slots: x y z of each vertex and a zero fourth value; whole slots are taken as
    // they are, from the low or the high half.
    __m128i slot[4] = {};
    if constexpr (NormalSlot && WholeSlots) {
        slot[0] = f.normals[0];
        slot[1] = f.normals[0];
        slot[2] = f.normals[1];
        slot[3] = f.normals[1];
    } else if constexpr (NormalSlot) {
        const __m128i mask = _mm_setr_epi32(-1, 0xFFFF, 0, 0);
        const __m128i s01 = f.normals[0];
        const __m128i s2 = f.normals[1];
        slot[0] = _mm_and_si128(s01, mask);
        slot[1] = _mm_and_si128(_mm_srli_si128(s01, 6), mask);
        slot[2] = _mm_and_si128(_mm_or_si128(_mm_srli_si128(s01, 12), _mm_slli_si128(s2, 4)), mask);
        slot[3] = _mm_and_si128(_mm_srli_si128(s2, 2), mask);
    }
    // One texture-coordinate pair per dword, and with colours, colour and pair side by side.
    const __m128i uv = f.texCoords;
    __m128i pairs[2] = {uv, uv};
    if constexpr (Colors) {
        pairs[0] = _mm_unpacklo_epi32(f.colors, uv);
        pairs[1] = _mm_unpackhi_epi32(f.colors, uv);
    }
    const __m128i* tangents = f.tangents;
    // Three loads in place of four unaligned ones, some of which cross a cache line. The second
    // and the fourth positions go 4 bytes early, over the last slot of the vertex before, which
    // is written after them.
    const __m128 p0 = _mm_loadu_ps(positions);
    const __m128 p1 = _mm_loadu_ps(positions + 4);
    const __m128 p2 = _mm_loadu_ps(positions + 8);
    _mm_storeu_ps(reinterpret_cast<float*>(out), p0);
    _mm_storeu_ps(reinterpret_cast<float*>(out + VertexStride - 4), _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 0, 3, 3)));
    _mm_storeu_ps(reinterpret_cast<float*>(out + 2 * VertexStride), _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(0, 0, 3, 2)));
    _mm_storeu_ps(reinterpret_cast<float*>(out + 3 * VertexStride - 4), p2);
    const auto vertex = [&](auto index) {
        constexpr int K = decltype(index)::value;
        uint8_t* v = out + K * VertexStride + 12;
        const __m128i pair = pairs[K / 2];
        if constexpr (NormalSlot && Colors) {
            __m128i row;
            if constexpr (K % 2 == 0)
                row = _mm_unpacklo_epi64(slot[K], pair);
            else if constexpr (WholeSlots)
                row = _mm_unpackhi_epi64(slot[K], pair);
            else
                row = lowThenHigh(slot[K], pair);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v), row);
            v += 16;
        } else {
            if constexpr (NormalSlot) {
                if constexpr (WholeSlots && K % 2 == 1)
                    storeHigh(v, slot[K]);
                else
                    storeLow(v, slot[K]);
                v += 8;
            }
            if constexpr (Colors) {
                if constexpr (K % 2 == 0)
                    storeLow(v, pair);
                else
                    storeHigh(v, pair);
                v += 8;
            } else {
                const int32_t value = _mm_cvtsi128_si32(_mm_srli_si128(uv, 4 * K));
                std::memcpy(v, &value, 4);
                v += 4;
            }
        }
        if constexpr (Tangents) {
            if constexpr (K % 2 == 0)
                storeLow(v, tangents[K / 2]);
            else
                storeHigh(v, tangents[K / 2]);
        }
    };
    vertex(std::integral_constant<int, 0>{});
    vertex(std::integral_constant<int, 1>{});
    vertex(std::integral_constant<int, 2>{});
    vertex(std::integral_constant<int, 3>{});
}
} // namespace VertexPackGroups
