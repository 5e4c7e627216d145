#include "engine/scene/VertexFormatUtil.h"

#include "engine/geometry/TriangleSet.h"
#include "engine/scene/VertexPackGroups.h"
#include "engine/scene/VertexPackKernels.h"

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
constexpr uint32_t SkinMask = TriangleSet::FormatBlendWeights | TriangleSet::FormatSingleWeight;

bool hasFourWeights(uint32_t mask)
{
    return (mask & SkinMask) == TriangleSet::FormatBlendWeights;
}

bool hasSingleWeight(uint32_t mask)
{
    return (mask & SkinMask) == SkinMask;
}

bool hasNormalSlot(uint32_t mask)
{
    return (mask & TriangleSet::FormatNormals) != 0 || hasSingleWeight(mask);
}

constexpr float ShortScale = 32767.0f;
constexpr float TexCoordScale = 0.125f;

// Four floats x factor, rounded half away from zero, NaN giving 0, as 32-bit lanes that
// _mm_packs_epi32 must narrow: its saturation is the clamp to -32768 (every value below,
// -inf included, converts to a negative integer), while the upper clamp is done here
// because values from 2^31 convert to INT_MIN. -0 gives -0.5, which truncates to 0.
inline __m128i toShorts4(__m128 value, __m128 factor)
{
    __m128 r = _mm_mul_ps(value, factor);
    const __m128 half = _mm_or_ps(_mm_and_ps(r, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f));
    r = _mm_add_ps(r, half);
    r = _mm_and_ps(r, _mm_cmpeq_ps(r, r));
    r = _mm_min_ps(r, _mm_set1_ps(32767.0f)); // no NaN is left, so the operand order is free
    return _mm_cvttps_epi32(r);
}

// Four floats x 255 plus the bias, truncated toward zero within 0 to 255 (NaN gives 0), as
// 32-bit lanes the two saturating packs must narrow: they make the lower clamp, since NaN
// stays NaN through the minimum (its second operand) and NaN, -inf and every negative value
// convert to a non-positive integer, which the unsigned pack makes 0.
inline __m128i byteLanes4(__m128 value, __m128 bias)
{
    const __m128 r = _mm_add_ps(_mm_mul_ps(value, _mm_set1_ps(255.0f)), bias);
    return _mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(255.0f), r));
}

inline int32_t toBytes4(__m128 value, __m128 bias)
{
    const __m128i words = _mm_packs_epi32(byteLanes4(value, bias), _mm_setzero_si128());
    return _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
}

// Two floats into the low lanes, zeros above; the address need not be 8-byte aligned.
inline __m128 loadPair(const float* at)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

inline void store4(uint8_t* at, int32_t value)
{
    std::memcpy(at, &value, 4);
}

// A stream gone from the set reads as zeros, which every conversion packs as zero bytes.
alignas(16) constexpr float ZeroFloats[4] = {};
constexpr uint8_t ZeroBytes[4] = {};

// Where each source stream is read: the start and the step per vertex (0 for a missing one).
struct Sources
{
    const float* positions;
    uint32_t positionStep;
    const float* weights;
    uint32_t weightStep;
    const float* normals;
    uint32_t normalStep;
    const float* generic;
    uint32_t genericStep;
    const uint8_t* lastLane; // single-weight index in the normal slot's fourth lane
    uint32_t lastLaneStep;
    const float* colors;
    uint32_t colorStep;
    const uint8_t* indices;
    uint32_t indexStep;
    const float* texCoords[TriangleSet::NumTexCoordSets + 1];
    uint32_t texCoordSteps[TriangleSet::NumTexCoordSets + 1];
    uint32_t numTexCoordSlots;
    const float* tangents;
    uint32_t tangentStep;
};

// One pass writing each vertex whole, in slot order; which slots exist is fixed per
// instantiation, so the loop has no branch on the layout but the texture-set count.
template <bool FourWeights, bool NormalSlot, bool Colors, bool Tangents, bool FourthLane>
void packVertices(const Sources& sources, uint32_t count, uint32_t stride, uint8_t* out)
{
    // A local copy: the stores through bytes could otherwise alias the stream pointers,
    // which would then be reloaded for every vertex.
    Sources s = sources;
    const __m128 shortScale = _mm_set1_ps(ShortScale);
    const __m128 texScale = _mm_set1_ps(TexCoordScale);
    const __m128 noBias = _mm_setzero_ps();
    const __m128 colorBias = _mm_set1_ps(0.5f);
    // The usual single texture set stays in a register.
    const bool oneTexCoordSlot = s.numTexCoordSlots == 1;
    const float* firstTexCoords = s.texCoords[0];
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* v = out + static_cast<size_t>(i) * stride;
        const float* position = s.positions;
        std::memcpy(v, position, 12);
        v += 12;
        if constexpr (FourWeights) {
            const __m128 w = _mm_loadu_ps(s.weights);
            store4(v, toBytes4(w, noBias));
            v += 4;
        }
        __m128i normalLanes = _mm_setzero_si128();
        if constexpr (NormalSlot) {
            const float* n = s.normals;
            // x y z from two loads that stay within the vertex; the fourth lane is the
            // generic value or zero.
            const __m128 xy = loadPair(n);
            __m128 z = _mm_load_ss(n + 2);
            if constexpr (FourthLane)
                z = _mm_unpacklo_ps(z, _mm_load_ss(s.generic));
            normalLanes = toShorts4(_mm_movelh_ps(xy, z), shortScale);
            if constexpr (FourthLane)
                normalLanes = _mm_or_si128(normalLanes, _mm_setr_epi32(0, 0, 0, *s.lastLane));
        }
        __m128i tangentLanes = _mm_setzero_si128();
        if constexpr (Tangents)
            tangentLanes = toShorts4(_mm_loadu_ps(s.tangents), shortScale);
        const __m128i shorts = _mm_packs_epi32(normalLanes, tangentLanes);
        if constexpr (NormalSlot) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v), shorts);
            v += 8;
        }
        if constexpr (Colors) {
            const __m128 c = _mm_loadu_ps(s.colors);
            store4(v, toBytes4(c, colorBias));
            v += 4;
        }
        if constexpr (FourWeights) {
            std::memcpy(v, s.indices, 4);
            v += 4;
        }
        const auto texCoord = [&](const float* uv) {
            const __m128i lanes = toShorts4(_mm_mul_ps(loadPair(uv), texScale), shortScale);
            store4(v, _mm_cvtsi128_si32(_mm_packs_epi32(lanes, lanes)));
            v += 4;
        };
        if (oneTexCoordSlot) {
            texCoord(firstTexCoords);
            firstTexCoords += s.texCoordSteps[0];
        } else {
            for (uint32_t k = 0; k < s.numTexCoordSlots; ++k) {
                texCoord(s.texCoords[k]);
                s.texCoords[k] += s.texCoordSteps[k];
            }
        }
        if constexpr (Tangents)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_unpackhi_epi64(shorts, shorts));
        s.positions += s.positionStep;
        s.weights += s.weightStep;
        s.normals += s.normalStep;
        s.generic += s.genericStep;
        s.lastLane += s.lastLaneStep;
        s.colors += s.colorStep;
        s.indices += s.indexStep;
        s.tangents += s.tangentStep;
    }
}

// The rounding half of four lanes, +-0.5 by each lane's sign bit, indexed by the sign mask.
struct SignedHalves
{
    alignas(16) float lanes[16][4];
};

constexpr SignedHalves signedHalves()
{
    SignedHalves table{};
    for (int mask = 0; mask < 16; ++mask)
        for (int lane = 0; lane < 4; ++lane)
            table.lanes[mask][lane] = ((mask >> lane) & 1) != 0 ? -0.5f : 0.5f;
    return table;
}

alignas(64) constexpr SignedHalves SignedHalf = signedHalves();

// toShorts4 without the NaN and upper clamps, for the common case: where it gives another
// value, the conversion gives INT_MIN (NaN, from 2^31 up), which the pack narrows to -32768.
// Every other lane packs alike: above 32767 the pack saturates as the clamp would. The sign
// of the rounding half is the value's, which the positive factor keeps. The half comes from
// a table by the sign mask: the floating-point pipes, which bound this loop, then do one
// operation for it in place of an and and an or.
inline __m128i quickShorts4(__m128 value, __m128 factor)
{
    const __m128 half = _mm_load_ps(SignedHalf.lanes[_mm_movemask_ps(value)]);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(value, factor), half));
}

// Four registers of values step floats apart as two registers of shorts; all four are read
// before any is converted, which schedules better.
inline void quickShortPairs(const float* at, uint32_t step, __m128 factor, __m128i (&packed)[2])
{
    const __m128 a = _mm_loadu_ps(at);
    const __m128 b = _mm_loadu_ps(at + step);
    const __m128 c = _mm_loadu_ps(at + 2 * step);
    const __m128 d = _mm_loadu_ps(at + 3 * step);
    packed[0] = _mm_packs_epi32(quickShorts4(a, factor), quickShorts4(b, factor));
    packed[1] = _mm_packs_epi32(quickShorts4(c, factor), quickShorts4(d, factor));
}

// byteLanes4 without the upper clamp, likewise: only from 2^31 up does it differ, where the
// conversion gives INT_MIN; below 0 and above 255 the packs clamp as the minimum would.
inline __m128i quickByteLanes4(__m128 value, __m128 bias)
{
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(value, _mm_set1_ps(255.0f)), bias));
}

// One multiply for texture coordinates: value / 8 is exact but where it falls below the
// normal range, and there both forms give 0.
constexpr float TexCoordShortScale = TexCoordScale * ShortScale; // 4095.875, exact

// The sources from the given vertex on.
Sources advanced(const Sources& s, uint32_t vertices)
{
    Sources a = s;
    a.positions += static_cast<size_t>(vertices) * s.positionStep;
    a.weights += static_cast<size_t>(vertices) * s.weightStep;
    a.normals += static_cast<size_t>(vertices) * s.normalStep;
    a.generic += static_cast<size_t>(vertices) * s.genericStep;
    a.lastLane += static_cast<size_t>(vertices) * s.lastLaneStep;
    a.colors += static_cast<size_t>(vertices) * s.colorStep;
    a.indices += static_cast<size_t>(vertices) * s.indexStep;
    for (uint32_t k = 0; k < s.numTexCoordSlots; ++k)
        a.texCoords[k] += static_cast<size_t>(vertices) * s.texCoordSteps[k];
    a.tangents += static_cast<size_t>(vertices) * s.tangentStep;
    return a;
}

// Whole fours of vertices for the layouts VertexPackGroups writes, all streams present; the
// set's last vertex and the few after the last four are left to packVertices. Returns how many.
// The values come from the quick conversions; a four where any of them packs to -32768 (a
// value at or past a lower bound, or one the quick conversions may get wrong) is packed
// again by the per-vertex road.
template <bool NormalSlot, bool Colors, bool Tangents>
uint32_t packFours(const Sources& s, uint32_t count, uint8_t* out)
{
    constexpr uint32_t Stride = VertexPackGroups::Stride<NormalSlot, Colors, Tangents>;
    const uint32_t fours = count > 0 ? (count - 1) / 4 : 0;
    const __m128 shortScale = _mm_set1_ps(ShortScale);
    const __m128 slotScale = _mm_setr_ps(ShortScale, ShortScale, ShortScale, 0.0f);
    const __m128 texScale = _mm_set1_ps(TexCoordShortScale);
    const __m128 colorBias = _mm_set1_ps(0.5f);
    const __m128i lowestShort = _mm_set1_epi16(INT16_MIN);
    const float* positions = s.positions;
    const float* normals = s.normals;
    const float* tangents = s.tangents;
    const float* colors = s.colors;
    const float* texCoords = s.texCoords[0];
    for (uint32_t g = 0; g < fours; ++g) {
        VertexPackGroups::Four f;
        {
            const __m128 uv0 = _mm_loadu_ps(texCoords);
            const __m128 uv1 = _mm_loadu_ps(texCoords + 4);
            f.texCoords = _mm_packs_epi32(quickShorts4(uv0, texScale), quickShorts4(uv1, texScale));
        }
        __m128i lowest = f.texCoords;
        if constexpr (NormalSlot) {
            // Whole slots: each vertex's x y z and the next value, which the zero factor makes
            // the slot's zero (or NaN from an infinite or NaN value, which the check catches).
            // The last four reads one value of the vertex after it.
            quickShortPairs(normals, 3, slotScale, f.normals);
            lowest = _mm_min_epi16(lowest, _mm_min_epi16(f.normals[0], f.normals[1]));
        }
        if constexpr (Tangents) {
            quickShortPairs(tangents, 4, shortScale, f.tangents);
            lowest = _mm_min_epi16(lowest, _mm_min_epi16(f.tangents[0], f.tangents[1]));
        }
        if constexpr (Colors) {
            const __m128i c01 = _mm_packs_epi32(quickByteLanes4(_mm_loadu_ps(colors), colorBias),
                                                quickByteLanes4(_mm_loadu_ps(colors + 4), colorBias));
            const __m128i c23 = _mm_packs_epi32(quickByteLanes4(_mm_loadu_ps(colors + 8), colorBias),
                                                quickByteLanes4(_mm_loadu_ps(colors + 12), colorBias));
            f.colors = _mm_packus_epi16(c01, c23);
            lowest = _mm_min_epi16(lowest, _mm_min_epi16(c01, c23));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(lowest, lowestShort)) != 0) [[unlikely]]
            packVertices<false, NormalSlot, Colors, Tangents, false>(advanced(s, 4 * g), 4, Stride, out);
        else
            VertexPackGroups::writeFour<NormalSlot, Colors, Tangents, true>(positions, f, out);
        positions += 12;
        normals += 12;
        tangents += 16;
        colors += 16;
        texCoords += 8;
        out += 4 * Stride;
    }
    return fours * 4;
}

using FoursFunction = uint32_t (*)(const Sources&, uint32_t, uint8_t*);

// The fours kernel of a layout, or null where it has none.
FoursFunction foursFor(uint32_t kernel)
{
    using namespace VertexPackKernels;
    if ((kernel & (LayoutFourWeights | LayoutFourthLane)) != 0)
        return nullptr;
    constexpr FoursFunction table[8] = {&packFours<false, false, false>, &packFours<true, false, false>,
                                        &packFours<false, true, false>,  &packFours<true, true, false>,
                                        &packFours<false, false, true>,  &packFours<true, false, true>,
                                        &packFours<false, true, true>,   &packFours<true, true, true>};
    return table[((kernel & LayoutNormalSlot) != 0 ? 1 : 0) | ((kernel & LayoutColors) != 0 ? 2 : 0) |
                 ((kernel & LayoutTangents) != 0 ? 4 : 0)];
}

using PackFunction = void (*)(const Sources&, uint32_t, uint32_t, uint8_t*);

// One instantiation per layout, indexed by its bits: Kernel::of<Bits>() gives the function.
template <typename Kernel, uint32_t... Bits>
constexpr auto layoutTable(std::integer_sequence<uint32_t, Bits...>)
{
    return std::array{Kernel::template of<Bits>()...};
}

template <typename Kernel>
constexpr auto LayoutTable = layoutTable<Kernel>(std::make_integer_sequence<uint32_t, 32>());

struct PackKernel
{
    template <uint32_t Bits>
    static constexpr PackFunction of()
    {
        return &packVertices<(Bits & 1) != 0, (Bits & 2) != 0, (Bits & 4) != 0, (Bits & 8) != 0, (Bits & 16) != 0>;
    }
};

// The wide path: each stream is converted a block at a time into staging arrays by the
// element-wise kernels, then every vertex is assembled from them.
constexpr uint32_t BlockVertices = 128;

constexpr uint32_t padded(uint32_t count)
{
    return (count + VertexPackKernels::ConvertGranule - 1) / VertexPackKernels::ConvertGranule *
           VertexPackKernels::ConvertGranule;
}

struct Staging
{
    // Three normal components per vertex and, read as a whole 8-byte slot, one value past
    // the last vertex.
    alignas(64) int16_t normals[padded(BlockVertices * 3 + 1)];
    alignas(64) int16_t fourthLane[padded(BlockVertices)];
    alignas(64) int16_t tangents[padded(BlockVertices * 4)];
    alignas(64) int16_t texCoords[TriangleSet::NumTexCoordSets + 1][padded(BlockVertices * 2)];
    alignas(64) uint8_t colors[padded(BlockVertices * 4)];
    alignas(64) uint8_t weights[padded(BlockVertices * 4)];
};

inline __m128i load32(const void* at)
{
    int32_t value;
    std::memcpy(&value, at, 4);
    return _mm_cvtsi32_si128(value);
}

inline __m128i load64(const void* at)
{
    return _mm_loadl_epi64(static_cast<const __m128i*>(at));
}

// A vertex's slots after the position gathered into 16-byte rows in a register, each row
// stored whole: fewer stores than one per slot. The last row's spare bytes land in the next
// vertex, which is written after it, so the caller keeps the last vertex for exact stores.
// Pieces hold their bytes low with zeros above; the lane count folds away once inlined,
// which the helpers force (left out of line, they double the time of the whole packing).
struct RowWriter
{
    uint8_t* at;
    __m128i row;
    int lanes;
    // A 4-byte piece for lane 2 waits for the next one, so that both go in with two unpacks.
    __m128i pending;
    bool hasPending;
};

[[gnu::always_inline]] inline void flushRow(RowWriter& w)
{
    if (w.hasPending)
        w.row = _mm_unpacklo_epi64(w.row, w.pending);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.at), w.row);
    w.at += 16;
    w.lanes = 0;
    w.hasPending = false;
}

// The piece's low four bytes into lane 3; lanes 0 to 2 are taken (lane 2 perhaps pending).
[[gnu::always_inline]] inline void placeLast(RowWriter& w, __m128i piece)
{
    if (w.hasPending) {
        w.row = _mm_unpacklo_epi64(w.row, _mm_unpacklo_epi32(w.pending, piece));
        w.hasPending = false;
    } else {
        w.row = _mm_or_si128(w.row, _mm_slli_si128(piece, 12));
    }
    flushRow(w);
}

[[gnu::always_inline]] inline void put4(RowWriter& w, __m128i piece)
{
    switch (w.lanes) {
    case 0:
        w.row = piece;
        break;
    case 1:
        w.row = _mm_unpacklo_epi32(w.row, piece);
        break;
    case 2:
        w.pending = piece;
        w.hasPending = true;
        break;
    default:
        placeLast(w, piece);
        return;
    }
    ++w.lanes;
}

[[gnu::always_inline]] inline void put8(RowWriter& w, __m128i piece)
{
    switch (w.lanes) {
    case 0:
        w.row = piece;
        break;
    case 1:
        w.row = _mm_or_si128(w.row, _mm_slli_si128(piece, 4));
        break;
    case 2:
        w.row = _mm_unpacklo_epi64(w.row, piece);
        flushRow(w);
        return;
    default:
        placeLast(w, piece);
        w.row = _mm_srli_si128(piece, 4);
        w.lanes = 1;
        return;
    }
    w.lanes += 2;
    if (w.lanes == 4)
        flushRow(w);
}

// Every vertex but the set's last: the position is read and written as 16 bytes, which
// stays within the source (another vertex follows) and the output (the next slot or vertex
// overwrites the spare bytes).
template <bool FourWeights, bool NormalSlot, bool Colors, bool Tangents, bool FourthLane, uint32_t TexCoordSlots>
void assembleInRows(const Staging& st, const float* position, uint32_t positionStep, const uint8_t* index,
                    uint32_t indexStep, uint32_t count, uint32_t stride, uint8_t* vertex)
{
    for (uint32_t i = 0; i < count; ++i, vertex += stride, position += positionStep, index += indexStep) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(vertex), _mm_loadu_si128(reinterpret_cast<const __m128i*>(position)));
        RowWriter w{vertex + 12, _mm_setzero_si128(), 0, _mm_setzero_si128(), false};
        if constexpr (FourWeights)
            put4(w, load32(st.weights + i * 4));
        if constexpr (NormalSlot) {
            // Three values of this vertex; the fourth lane read is the next vertex's first.
            const __m128i normal = load64(st.normals + i * 3);
            if constexpr (FourthLane)
                put8(w, _mm_insert_epi16(normal, st.fourthLane[i], 3));
            else
                put8(w, _mm_and_si128(normal, _mm_setr_epi32(-1, 0xFFFF, 0, 0)));
        }
        if constexpr (Colors)
            put4(w, load32(st.colors + i * 4));
        if constexpr (FourWeights)
            put4(w, load32(index));
        for (uint32_t k = 0; k < TexCoordSlots; ++k)
            put4(w, load32(st.texCoords[k] + i * 2));
        if constexpr (Tangents)
            put8(w, load64(st.tangents + i * 4));
        if (w.lanes != 0)
            flushRow(w);
    }
}

template <bool FourWeights, bool NormalSlot, bool Colors, bool Tangents, bool FourthLane>
void assembleVertices(const Staging& st, const float* positions, uint32_t positionStep, const uint8_t* indices,
                      uint32_t indexStep, uint32_t numTexCoordSlots, uint32_t count, uint32_t stride, uint8_t* out,
                      bool lastOfSet)
{
    // Rows for the usual texture-set counts; the set's last vertex, and layouts with more
    // sets, one store per slot.
    uint32_t first = 0;
    const uint32_t inRows = lastOfSet ? count - 1 : count;
    if (count > 0 && numTexCoordSlots <= 1) {
        if (numTexCoordSlots == 1)
            assembleInRows<FourWeights, NormalSlot, Colors, Tangents, FourthLane, 1>(
                st, positions, positionStep, indices, indexStep, inRows, stride, out);
        else
            assembleInRows<FourWeights, NormalSlot, Colors, Tangents, FourthLane, 0>(
                st, positions, positionStep, indices, indexStep, inRows, stride, out);
        first = inRows;
    }
    for (uint32_t i = first; i < count; ++i) {
        uint8_t* v = out + static_cast<size_t>(i) * stride;
        std::memcpy(v, positions + static_cast<size_t>(i) * positionStep, 12);
        v += 12;
        if constexpr (FourWeights) {
            std::memcpy(v, st.weights + i * 4, 4);
            v += 4;
        }
        if constexpr (NormalSlot) {
            uint64_t slot;
            std::memcpy(&slot, st.normals + i * 3, 8);
            slot &= 0x0000FFFFFFFFFFFFull;
            if constexpr (FourthLane)
                slot |= static_cast<uint64_t>(static_cast<uint16_t>(st.fourthLane[i])) << 48;
            std::memcpy(v, &slot, 8);
            v += 8;
        }
        if constexpr (Colors) {
            std::memcpy(v, st.colors + i * 4, 4);
            v += 4;
        }
        if constexpr (FourWeights) {
            std::memcpy(v, indices + static_cast<size_t>(i) * indexStep, 4);
            v += 4;
        }
        if (numTexCoordSlots == 1) {
            std::memcpy(v, st.texCoords[0] + i * 2, 4);
            v += 4;
        } else {
            for (uint32_t k = 0; k < numTexCoordSlots; ++k) {
                std::memcpy(v, st.texCoords[k] + i * 2, 4);
                v += 4;
            }
        }
        if constexpr (Tangents)
            std::memcpy(v, st.tangents + i * 4, 8);
    }
}

using AssembleFunction = void (*)(const Staging&, const float*, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t,
                                  uint32_t, uint8_t*, bool);

struct AssembleKernel
{
    template <uint32_t Bits>
    static constexpr AssembleFunction of()
    {
        return &assembleVertices<(Bits & 1) != 0, (Bits & 2) != 0, (Bits & 4) != 0, (Bits & 8) != 0,
                                 (Bits & 16) != 0>;
    }
};

void packVerticesInBlocks(const VertexPackKernels::Converters& convert, const Sources& s, uint32_t kernel,
                          uint32_t count, uint32_t stride, uint8_t* out)
{
    // Streams that are gone stay zero, the bits every conversion gives for a zero.
    Staging st{};
    const AssembleFunction assemble = LayoutTable<AssembleKernel>[kernel];
    for (uint32_t first = 0; first < count; first += BlockVertices) {
        const uint32_t n = count - first < BlockVertices ? count - first : BlockVertices;
        if (s.weightStep != 0)
            convert.bytes(s.weights + static_cast<size_t>(first) * 4, n * 4, 0.0f, st.weights);
        if (s.normalStep != 0)
            convert.shorts(s.normals + static_cast<size_t>(first) * 3, n * 3, st.normals);
        if (s.genericStep != 0)
            convert.shorts(s.generic + first, n, st.fourthLane);
        else if (s.lastLaneStep != 0)
            for (uint32_t i = 0; i < n; ++i)
                st.fourthLane[i] = s.lastLane[first + i];
        if (s.colorStep != 0)
            convert.bytes(s.colors + static_cast<size_t>(first) * 4, n * 4, 0.5f, st.colors);
        for (uint32_t k = 0; k < s.numTexCoordSlots; ++k)
            if (s.texCoordSteps[k] != 0)
                convert.texShorts(s.texCoords[k] + static_cast<size_t>(first) * 2, n * 2, st.texCoords[k]);
        if (s.tangentStep != 0)
            convert.shorts(s.tangents + static_cast<size_t>(first) * 4, n * 4, st.tangents);
        assemble(st, s.positions + static_cast<size_t>(first) * s.positionStep, s.positionStep,
                 s.indices + static_cast<size_t>(first) * s.indexStep, s.indexStep, s.numTexCoordSlots, n, stride,
                 out + static_cast<size_t>(first) * stride, first + n == count);
    }
}

// Whether the interleaving kernel reads every stream the layout has: it has no zero streams.
bool streamsComplete(const Sources& s, uint32_t kernel)
{
    using namespace VertexPackKernels;
    if (s.positionStep == 0 || s.numTexCoordSlots > 1 || (s.numTexCoordSlots == 1 && s.texCoordSteps[0] == 0))
        return false;
    if ((kernel & LayoutFourWeights) != 0 && (s.weightStep == 0 || s.indexStep == 0))
        return false;
    if ((kernel & LayoutNormalSlot) != 0 &&
        (s.normalStep == 0 || ((kernel & LayoutFourthLane) != 0 && s.genericStep == 0 && s.lastLaneStep == 0)))
        return false;
    return ((kernel & LayoutColors) == 0 || s.colorStep != 0) && ((kernel & LayoutTangents) == 0 || s.tangentStep != 0);
}


// Whole vertices straight to the output where the level can, the rest in staged blocks.
void packVerticesWide(const VertexPackKernels::Converters& convert, const Sources& s, uint32_t kernel, uint32_t count,
                      uint32_t stride, uint8_t* out)
{
    uint32_t done = 0;
    if (convert.interleave != nullptr && streamsComplete(s, kernel)) {
        // A few vertices first through the blocks so that the rows are stored on 64-byte
        // boundaries: a store split across two cache lines costs about 10 % of the time.
        uint32_t head = 0;
        while (head < 16 && (reinterpret_cast<uintptr_t>(out) + static_cast<uintptr_t>(head) * stride) % 64 != 0)
            ++head;
        if (head == 16 || head >= count)
            head = 0;
        if (head != 0)
            packVerticesInBlocks(convert, s, kernel, head, stride, out);
        done = head;
        const Sources a = advanced(s, head);
        const VertexPackKernels::Streams streams{a.positions,
                                                 a.weights,
                                                 a.normals,
                                                 a.genericStep != 0 ? a.generic : nullptr,
                                                 a.lastLane,
                                                 a.colors,
                                                 a.indices,
                                                 a.texCoords[0],
                                                 a.tangents};
        done += convert.interleave(kernel, s.numTexCoordSlots, streams, count - head,
                                   out + static_cast<size_t>(head) * stride);
    }
    if (done < count)
        packVerticesInBlocks(convert, advanced(s, done), kernel, count - done, stride,
                             out + static_cast<size_t>(done) * stride);
}

// Whole fours where the layout has them, the rest one vertex at a time.
void packVerticesPlain(const Sources& s, uint32_t kernel, uint32_t count, uint32_t stride, uint8_t* out)
{
    uint32_t done = 0;
    if (const FoursFunction fours = foursFor(kernel); fours != nullptr && streamsComplete(s, kernel) &&
                                                      s.numTexCoordSlots == 1)
        done = fours(s, count, out);
    LayoutTable<PackKernel>[kernel](advanced(s, done), count - done, stride, out + static_cast<size_t>(done) * stride);
}

const VertexPackKernels::Converters* convertersFor(VertexFormatUtil::PackingLevel level)
{
    switch (level) {
    case VertexFormatUtil::PackingLevel::Avx512:
        return VertexPackKernels::avx512Converters();
    case VertexFormatUtil::PackingLevel::Avx2:
        return VertexPackKernels::avx2Converters();
    case VertexFormatUtil::PackingLevel::Sse2:
        break;
    }
    return nullptr;
}

template <typename T>
void pick(const T* values, uint32_t width, const T* zeros, const T*& at, uint32_t& step)
{
    at = values != nullptr ? values : zeros;
    step = values != nullptr ? width : 0;
}
} // namespace

namespace VertexFormatUtil
{
void fillVertexDeclarationDesc(uint32_t mask, VertexDeclarationDesc& desc)
{
    desc.numStreams = 1;
    desc.attributes[BX_ATTR_POSITION].format = VERTEX_FORMAT_FLOAT3;
    if (hasFourWeights(mask)) {
        desc.attributes[BX_ATTR_BLENDWEIGHT].format = VERTEX_FORMAT_UBYTE4_NORM;
        desc.attributes[BX_ATTR_BLENDINDICES].format = VERTEX_FORMAT_UBYTE4;
    }
    if (hasNormalSlot(mask))
        desc.attributes[BX_ATTR_NORMAL].format = VERTEX_FORMAT_SHORT4_NORM;
    if ((mask & TriangleSet::FormatColors) != 0)
        desc.attributes[BX_ATTR_COLOR0].format = VERTEX_FORMAT_UBYTE4_NORM;
    if ((mask & TriangleSet::FormatTangents) != 0)
        desc.attributes[BX_ATTR_TANGENT].format = VERTEX_FORMAT_SHORT4_NORM;
    for (uint32_t set = 0; set < TriangleSet::NumTexCoordSets; ++set)
        if ((mask & TriangleSet::getTexCoordFormat(set)) != 0)
            desc.attributes[BX_ATTR_TEXCOORD0 + set].format = VERTEX_FORMAT_SHORT2_NORM;
    for (VertexDeclarationDesc::Attribute& attribute : desc.attributes)
        attribute.stream = 0;
}

int32_t getVertexAttributeMask(uint32_t mask)
{
    int32_t bits = 1 << BX_ATTR_POSITION;
    if (hasFourWeights(mask))
        bits |= (1 << BX_ATTR_BLENDWEIGHT) | (1 << BX_ATTR_BLENDINDICES);
    if (hasNormalSlot(mask))
        bits |= 1 << BX_ATTR_NORMAL;
    if ((mask & TriangleSet::FormatColors) != 0)
        bits |= 1 << BX_ATTR_COLOR0;
    for (uint32_t set = 0; set < TriangleSet::NumTexCoordSets; ++set)
        if ((mask & TriangleSet::getTexCoordFormat(set)) != 0)
            bits |= 1 << (BX_ATTR_TEXCOORD0 + set);
    if ((mask & TriangleSet::FormatTangents) != 0)
        bits |= 1 << BX_ATTR_TANGENT;
    return bits;
}

int32_t getBlendWeightMode(uint32_t mask)
{
    for (uint32_t set = 0; set < TriangleSet::NumTexCoordSets; ++set)
        if ((mask & TriangleSet::getTexCoordFormat(set)) != 0)
            return static_cast<int32_t>(set);
    return -1;
}

void getVertexAttributeOffsets(const VertexDeclarationDesc& desc, int32_t& position, int32_t& normal,
                               int32_t& tangent)
{
    position = normal = tangent = -1;
    uint32_t offsets[VertexDeclarationDesc::MaxStreams] = {};
    for (uint32_t slot = 0; slot < BX_ATTR_COUNT; ++slot) {
        const VertexDeclarationDesc::Attribute& attribute = desc.attributes[slot];
        const uint32_t size = VertexDeclarationDesc::getFormatSize(attribute.format);
        if (size == 0 || attribute.stream >= VertexDeclarationDesc::MaxStreams)
            continue;
        const auto offset = static_cast<int32_t>(offsets[attribute.stream]);
        if (slot == BX_ATTR_POSITION)
            position = offset;
        else if (slot == BX_ATTR_NORMAL)
            normal = offset;
        else if (slot == BX_ATTR_TANGENT)
            tangent = offset;
        offsets[attribute.stream] += size;
    }
}

uint32_t getStreamStride(const VertexDeclarationDesc& desc, uint32_t stream)
{
    uint32_t stride = 0;
    for (const VertexDeclarationDesc::Attribute& attribute : desc.attributes)
        if (attribute.stream == stream)
            stride += VertexDeclarationDesc::getFormatSize(attribute.format);
    return stride;
}

uint32_t getPackedVertexSize(uint32_t mask, bool forceFirstTexCoord)
{
    VertexDeclarationDesc desc;
    fillVertexDeclarationDesc(forceFirstTexCoord ? mask | TriangleSet::FormatTexCoords0 : mask, desc);
    return getStreamStride(desc, 0);
}

bool isPackingLevelSupported(PackingLevel level)
{
    return level == PackingLevel::Sse2 || convertersFor(level) != nullptr;
}

PackingLevel getPackingLevel()
{
    static const PackingLevel best = isPackingLevelSupported(PackingLevel::Avx512) ? PackingLevel::Avx512
                                     : isPackingLevelSupported(PackingLevel::Avx2) ? PackingLevel::Avx2
                                                                                   : PackingLevel::Sse2;
    return best;
}

void createBuffersFromTriangleSet(const TriangleSet& set, bool forceFirstTexCoord, void* output)
{
    createBuffersFromTriangleSet(set, forceFirstTexCoord, output, getPackingLevel());
}

void createBuffersFromTriangleSet(const TriangleSet& set, bool forceFirstTexCoord, void* output, PackingLevel level)
{
    const uint32_t mask = set.getVertexFormat();
    const bool fourWeights = hasFourWeights(mask);
    const bool singleWeight = hasSingleWeight(mask);
    const bool normalSlot = hasNormalSlot(mask);
    const bool colors = (mask & TriangleSet::FormatColors) != 0;
    const bool tangents = (mask & TriangleSet::FormatTangents) != 0;
    const uint32_t stride = getPackedVertexSize(mask, forceFirstTexCoord);

    // The layout follows the mask; a stream that is gone packs as zeros.
    Sources s{};
    pick(set.getPositions(), 3, ZeroFloats, s.positions, s.positionStep);
    pick(fourWeights ? set.getBlendWeights() : nullptr, 4, ZeroFloats, s.weights, s.weightStep);
    pick((mask & TriangleSet::FormatNormals) != 0 ? set.getNormals() : nullptr, 3, ZeroFloats, s.normals,
         s.normalStep);
    const float* generic = (mask & TriangleSet::FormatGeneric) != 0 ? set.getGeneric() : nullptr;
    pick(generic, 1, ZeroFloats, s.generic, s.genericStep);
    const uint8_t* blendIndices = (fourWeights || singleWeight) ? set.getBlendIndices() : nullptr;
    pick(generic == nullptr && singleWeight ? blendIndices : nullptr, 1, ZeroBytes, s.lastLane, s.lastLaneStep);
    pick(colors ? set.getColors() : nullptr, 4, ZeroFloats, s.colors, s.colorStep);
    pick(fourWeights ? blendIndices : nullptr, 4, ZeroBytes, s.indices, s.indexStep);
    if (forceFirstTexCoord && (mask & TriangleSet::FormatTexCoords0) == 0) {
        const uint32_t slot = s.numTexCoordSlots++;
        pick<float>(nullptr, 2, ZeroFloats, s.texCoords[slot], s.texCoordSteps[slot]);
    }
    for (uint32_t k = 0; k < TriangleSet::NumTexCoordSets; ++k)
        if ((mask & TriangleSet::getTexCoordFormat(k)) != 0) {
            const uint32_t slot = s.numTexCoordSlots++;
            pick(set.getTexCoords(k), 2, ZeroFloats, s.texCoords[slot], s.texCoordSteps[slot]);
        }
    pick(tangents ? set.getTangents() : nullptr, 4, ZeroFloats, s.tangents, s.tangentStep);

    const bool fourthLane = generic != nullptr || (singleWeight && blendIndices != nullptr);
    using namespace VertexPackKernels;
    const uint32_t kernel = (fourWeights ? LayoutFourWeights : 0u) | (normalSlot ? LayoutNormalSlot : 0u) |
                            (colors ? LayoutColors : 0u) | (tangents ? LayoutTangents : 0u) |
                            (fourthLane ? LayoutFourthLane : 0u);
    if (const VertexPackKernels::Converters* convert = convertersFor(level))
        packVerticesWide(*convert, s, kernel, set.getNumVertices(), stride, static_cast<uint8_t*>(output));
    else
        packVerticesPlain(s, kernel, set.getNumVertices(), stride, static_cast<uint8_t*>(output));
}
} // namespace VertexFormatUtil
