#include "engine/render/RenderQueue.h"

#include "base/log/LogManager.h"
#include "base/math/MathUtil.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/BufferDesc.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IVertexBuffer.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialShader.h"
#include "base/os/FrameTimer.h"
#include "engine/render/AtmosphereUtil.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/PostFxRenderer.h"
#include "engine/render/TextureFont.h"
#include "engine/render/LightList.h"
#include "engine/render/LightListRasterizer.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/RenderController.h"
#include "engine/material/MaterialShaderKey.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderStats.h"
#include "engine/render/Texture.h"
#include "engine/entity/EntityClassId.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/Geometry.h"
#include "engine/scene/LightSource.h"
#include "engine/render/ReflectionMapSet.h"
#include "engine/render/ReflectionPlaneRenderer.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderPassTable.h"
#include "engine/render/RenderView.h"
#include "engine/render/VisibilityLists.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr uint32_t RendererPassBit = 1u << 20;
constexpr uint32_t RendererModeShift = 21;
// Every debug category: any of them draws over the post-processed scene.
constexpr uint32_t DebugDrawCategories = 511;
constexpr uint32_t RendererQualityShift = 26;
constexpr uint32_t RendererWideShadowFilter = 1u << 28;
constexpr uint32_t RendererSsao = 1u << 29;
constexpr uint32_t RendererSingleSample = 1u << 30;
constexpr uint32_t RendererNoClouds = 1u << 31;
constexpr uint32_t ShapeLowFlags = 0x7;

constexpr uint16_t StateFlags = RenderQueueItem::FlagLate | RenderQueueItem::FlagInstancable;

bool sameState(const RenderQueueItem& a, const RenderQueueItem& b)
{
    return a.rasterizerState == b.rasterizerState && a.shader == b.shader && a.geometry == b.geometry &&
           a.subset == b.subset && a.material == b.material &&
           (a.itemFlags & StateFlags) == (b.itemFlags & StateFlags);
}

uint64_t hashState(const RenderQueueItem& item)
{
    constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
    uint64_t h = reinterpret_cast<uintptr_t>(item.shader);
    h = (h ^ reinterpret_cast<uintptr_t>(item.material)) * K;
    h = (h ^ reinterpret_cast<uintptr_t>(item.geometry)) * K;
    h = (h ^ reinterpret_cast<uintptr_t>(item.rasterizerState)) * K;
    h = (h ^ ((uint64_t(item.subset) << 16) | (item.itemFlags & StateFlags))) * K;
    return h ^ (h >> 31);
}

// Distances in an order that unsigned integers keep: negative ones below positive ones,
// both zeros alike, NaN past everything instead of breaking the sort.
uint32_t distanceBits(float distance)
{
    distance += 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &distance, sizeof(bits));
    if (std::isnan(distance))
        return 0xFFFFFFFFu;
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

struct SortEntry
{
    uint64_t key;
    uint32_t index;
};

// What state order compares of one distinct state, most significant first: the late flag,
// rasterizer, shader, geometry, subset, material, the instancable flag.
struct StateFields
{
    static constexpr uint32_t Count = 7;
    uint64_t value[Count];
};

StateFields stateFieldsOf(const RenderQueueItem& item)
{
    return {{(item.itemFlags & RenderQueueItem::FlagLate) != 0 ? 1u : 0u,
             reinterpret_cast<uintptr_t>(item.rasterizerState), reinterpret_cast<uintptr_t>(item.shader),
             reinterpret_cast<uintptr_t>(item.geometry), item.subset, reinterpret_cast<uintptr_t>(item.material),
             (item.itemFlags & RenderQueueItem::FlagInstancable) != 0 ? 1u : 0u}};
}

// The buffers one sort needs, kept for the next so that a frame allocates only to grow.
struct SortScratch
{
    std::vector<int32_t> slots;
    std::vector<uint32_t> firstOfState;
    std::vector<uint32_t> stateOfItem;
    std::vector<uint32_t> rankOfState;
    std::vector<StateFields> fields;
    std::vector<uint32_t> statesInOrder;
    std::vector<uint32_t> statesSwapped;
    std::vector<SortEntry> entries;
    std::vector<SortEntry> swapped;
    std::vector<uint64_t> packed;
    std::vector<uint64_t> packedSwapped;
    std::vector<uint64_t> runKeys;
    std::vector<uint64_t> runSwapped;
    std::vector<RenderQueueItem> moved;
};

// The distinct states in state order: a byte-wise radix sort over their fields, least
// significant byte of the least significant field first, over the bytes that differ.
void sortStates(SortScratch& scratch)
{
    const size_t n = scratch.fields.size();
    std::vector<uint32_t>& order = scratch.statesInOrder;
    std::vector<uint32_t>& swapped = scratch.statesSwapped;
    order.resize(n);
    swapped.resize(n);
    for (size_t s = 0; s < n; ++s)
        order[s] = static_cast<uint32_t>(s);
    uint64_t all[StateFields::Count];
    uint64_t any[StateFields::Count];
    for (uint32_t f = 0; f < StateFields::Count; ++f) {
        all[f] = ~uint64_t(0);
        any[f] = 0;
    }
    for (const StateFields& fields : scratch.fields)
        for (uint32_t f = 0; f < StateFields::Count; ++f) {
            all[f] &= fields.value[f];
            any[f] |= fields.value[f];
        }
    for (uint32_t f = StateFields::Count; f-- > 0;) {
        const uint64_t differing = all[f] ^ any[f];
        for (uint32_t shift = 0; shift < 64; shift += 8) {
            if (((differing >> shift) & 0xFF) == 0)
                continue;
            uint32_t count[256] = {};
            for (const StateFields& fields : scratch.fields)
                ++count[(fields.value[f] >> shift) & 0xFF];
            uint32_t offset = 0;
            for (uint32_t& c : count) {
                const uint32_t here = c;
                c = offset;
                offset += here;
            }
            for (const uint32_t state : order)
                swapped[count[(scratch.fields[state].value[f] >> shift) & 0xFF]++] = state;
            order.swap(swapped);
        }
    }
}

uint64_t keyOf(const SortEntry& entry) { return entry.key; }
uint64_t keyOf(uint64_t key) { return key; }

// Least significant byte first, stable, passes over bytes that all keys share skipped. Keys
// below bit 8 x firstByte must already be in order (an index the entries are in), and none
// may reach bit 8 x endByte.
template <typename Entry>
void radixSort(std::vector<Entry>& entries, std::vector<Entry>& swapped, int firstByte = 0, int endByte = 8)
{
    const size_t n = entries.size();
    uint32_t counts[8][256];
    for (int b = firstByte; b < endByte; ++b)
        std::fill(std::begin(counts[b]), std::end(counts[b]), 0u);
    for (const Entry& e : entries)
        for (int b = firstByte; b < endByte; ++b)
            ++counts[b][(keyOf(e) >> (8 * b)) & 0xFF];
    swapped.resize(n);
    for (int b = firstByte; b < endByte; ++b) {
        uint32_t* count = counts[b];
        if (count[(keyOf(entries[0]) >> (8 * b)) & 0xFF] == n)
            continue;
        uint32_t offset = 0;
        for (int v = 0; v < 256; ++v) {
            const uint32_t c = count[v];
            count[v] = offset;
            offset += c;
        }
        for (const Entry& e : entries)
            swapped[count[(keyOf(e) >> (8 * b)) & 0xFF]++] = e;
        entries.swap(swapped);
    }
}

uint32_t bitWidth(size_t value)
{
    uint32_t bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// A packed key of `bits` bits whose lowest `indexBits` are the index the entries are in.
// The keys are all distinct, so any sort gives the one order; long lists take digits of up
// to 11 bits from the index up, fewer passes than bytes whose tables a short list could not
// pay for.
void radixSortPacked(std::vector<uint64_t>& packed, std::vector<uint64_t>& swapped, uint32_t bits, uint32_t indexBits)
{
    constexpr size_t WideFrom = 1024;
    constexpr uint32_t MaxDigitBits = 11;
    constexpr uint32_t MaxDigits = 6;
    const size_t n = packed.size();
    const uint32_t keyBits = bits > indexBits ? bits - indexBits : 0;
    const uint32_t digits = (keyBits + MaxDigitBits - 1) / MaxDigitBits;
    if (n < WideFrom || digits > MaxDigits) {
        radixSort(packed, swapped, static_cast<int>(indexBits / 8), static_cast<int>((bits + 7) / 8));
        return;
    }
    if (digits == 0)
        return;
    const uint32_t width = (keyBits + digits - 1) / digits;
    const uint32_t buckets = 1u << width;
    const uint64_t mask = buckets - 1;
    thread_local std::vector<uint32_t> counts;
    counts.assign(size_t(digits) << width, 0u);
    uint32_t* const table = counts.data();
    // The count pass with its digits unrolled: mostly two or three (pointer keys).
    const auto countDigits = [&](auto digitCount) {
        constexpr uint32_t Digits = decltype(digitCount)::value;
        uint32_t shifts[Digits];
        for (uint32_t d = 0; d < Digits; ++d)
            shifts[d] = indexBits + d * width;
        for (const uint64_t key : packed)
            for (uint32_t d = 0; d < Digits; ++d)
                ++table[(size_t(d) << width) + ((key >> shifts[d]) & mask)];
    };
    switch (digits) {
    case 1:
        countDigits(std::integral_constant<uint32_t, 1>());
        break;
    case 2:
        countDigits(std::integral_constant<uint32_t, 2>());
        break;
    case 3:
        countDigits(std::integral_constant<uint32_t, 3>());
        break;
    default:
        for (const uint64_t key : packed)
            for (uint32_t d = 0; d < digits; ++d)
                ++table[(size_t(d) << width) + ((key >> (indexBits + d * width)) & mask)];
    }
    swapped.resize(n);
    for (uint32_t d = 0; d < digits; ++d) {
        uint32_t* count = counts.data() + (size_t(d) << width);
        const uint32_t shift = indexBits + d * width;
        if (count[(packed[0] >> shift) & mask] == n)
            continue;
        uint32_t offset = 0;
        for (uint32_t v = 0; v < buckets; ++v) {
            const uint32_t c = count[v];
            count[v] = offset;
            offset += c;
        }
        for (const uint64_t key : packed)
            swapped[count[(key >> shift) & mask]++] = key;
        packed.swap(swapped);
    }
}

// The items in the order of the indices.
template <typename IndexOf>
void gatherItems(std::vector<RenderQueueItem>& items, std::vector<RenderQueueItem>& moved, IndexOf indexOf)
{
    // The scratch list keeps the last sort's items: those places are overwritten, and only
    // the rest appended, since a resize would first clear every new item.
    const size_t n = items.size();
    if (moved.size() > n)
        moved.resize(n);
    const size_t kept = moved.size();
    const RenderQueueItem* const from = items.data();
    RenderQueueItem* out = moved.data();
    for (size_t i = 0; i < kept; ++i)
        out[i] = from[indexOf(i)];
    moved.reserve(n);
    for (size_t i = kept; i < n; ++i)
        moved.push_back(from[indexOf(i)]);
    items.swap(moved);
}

// Where one state field's values differ: the bits outside [shift, shift + width) are those
// of every item, so the field's values keep their order within that range.
struct FieldRange
{
    uint32_t shift = 0;
    uint32_t width = 0;
};

// The ranges of the fields over the items, and their total width.
uint32_t differingRanges(const std::vector<RenderQueueItem>& items, FieldRange (&ranges)[StateFields::Count])
{
    // The fields as the items hold them, the two flag fields as bits of the flags word: a
    // few ands and ors an item instead of building every field's value.
    uintptr_t allPointers[4] = {~uintptr_t(0), ~uintptr_t(0), ~uintptr_t(0), ~uintptr_t(0)};
    uintptr_t anyPointers[4] = {};
    uint32_t allSubsets = ~0u, anySubsets = 0;
    uint32_t allFlags = ~0u, anyFlags = 0;
#if defined(__SSE2__) && UINTPTR_MAX == UINT64_MAX
    // The four pointers lie side by side: two of them in each of two loads.
    static_assert(offsetof(RenderQueueItem, shader) == offsetof(RenderQueueItem, material) + 8);
    static_assert(offsetof(RenderQueueItem, geometry) == offsetof(RenderQueueItem, material) + 16);
    static_assert(offsetof(RenderQueueItem, rasterizerState) == offsetof(RenderQueueItem, material) + 24);
    __m128i allLow = _mm_set1_epi32(-1), allHigh = _mm_set1_epi32(-1);
    __m128i anyLow = _mm_setzero_si128(), anyHigh = _mm_setzero_si128();
    for (const RenderQueueItem& item : items) {
        const auto* pointers = reinterpret_cast<const __m128i*>(&item.material);
        const __m128i low = _mm_loadu_si128(pointers);
        const __m128i high = _mm_loadu_si128(pointers + 1);
        allLow = _mm_and_si128(allLow, low);
        anyLow = _mm_or_si128(anyLow, low);
        allHigh = _mm_and_si128(allHigh, high);
        anyHigh = _mm_or_si128(anyHigh, high);
        allSubsets &= item.subset;
        anySubsets |= item.subset;
        allFlags &= item.itemFlags;
        anyFlags |= item.itemFlags;
    }
    // Material and shader, then geometry and rasterizer state.
    uintptr_t lanes[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), allLow);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2), allHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4), anyLow);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 6), anyHigh);
    allPointers[0] = lanes[3];
    allPointers[1] = lanes[1];
    allPointers[2] = lanes[2];
    allPointers[3] = lanes[0];
    anyPointers[0] = lanes[7];
    anyPointers[1] = lanes[5];
    anyPointers[2] = lanes[6];
    anyPointers[3] = lanes[4];
#else
    for (const RenderQueueItem& item : items) {
        const uintptr_t pointers[4] = {
            reinterpret_cast<uintptr_t>(item.rasterizerState), reinterpret_cast<uintptr_t>(item.shader),
            reinterpret_cast<uintptr_t>(item.geometry), reinterpret_cast<uintptr_t>(item.material)};
        for (uint32_t k = 0; k < 4; ++k) {
            allPointers[k] &= pointers[k];
            anyPointers[k] |= pointers[k];
        }
        allSubsets &= item.subset;
        anySubsets |= item.subset;
        allFlags &= item.itemFlags;
        anyFlags |= item.itemFlags;
    }
#endif
    const auto flag = [](uint32_t flags, uint16_t bit) -> uint64_t { return (flags & bit) != 0 ? 1u : 0u; };
    // In stateFieldsOf's order.
    const uint64_t all[StateFields::Count] = {flag(allFlags, RenderQueueItem::FlagLate), allPointers[0], allPointers[1],
                                              allPointers[2], allSubsets, allPointers[3],
                                              flag(allFlags, RenderQueueItem::FlagInstancable)};
    const uint64_t any[StateFields::Count] = {flag(anyFlags, RenderQueueItem::FlagLate), anyPointers[0], anyPointers[1],
                                              anyPointers[2], anySubsets, anyPointers[3],
                                              flag(anyFlags, RenderQueueItem::FlagInstancable)};
    uint32_t total = 0;
    for (uint32_t f = 0; f < StateFields::Count; ++f) {
        const uint64_t differing = all[f] ^ any[f];
        ranges[f] = {};
        if (differing == 0)
            continue;
        const auto low = static_cast<uint32_t>(__builtin_ctzll(differing));
        const auto high = static_cast<uint32_t>(63 - __builtin_clzll(differing));
        ranges[f] = {low, high - low + 1};
        total += high - low + 1;
    }
    return total;
}

// One field of stateFieldsOf.
uint64_t stateField(const RenderQueueItem& item, uint32_t field)
{
    switch (field) {
    case 0:
        return (item.itemFlags & RenderQueueItem::FlagLate) != 0 ? 1u : 0u;
    case 1:
        return reinterpret_cast<uintptr_t>(item.rasterizerState);
    case 2:
        return reinterpret_cast<uintptr_t>(item.shader);
    case 3:
        return reinterpret_cast<uintptr_t>(item.geometry);
    case 4:
        return item.subset;
    case 5:
        return reinterpret_cast<uintptr_t>(item.material);
    default:
        return (item.itemFlags & RenderQueueItem::FlagInstancable) != 0 ? 1u : 0u;
    }
}

// The fields that differ among the items, most significant first, with their ranges.
struct KeyFields
{
    uint32_t count = 0;
    uint32_t field[StateFields::Count];
    FieldRange range[StateFields::Count];
};

KeyFields keyFieldsOf(const FieldRange (&ranges)[StateFields::Count])
{
    KeyFields key;
    for (uint32_t f = 0; f < StateFields::Count; ++f)
        if (ranges[f].width != 0) {
            key.field[key.count] = f;
            key.range[key.count++] = ranges[f];
        }
    return key;
}

// The packed keys of the items when one field alone differs (a shadow pass of separate
// meshes: the geometry), the field's read fixed at compile time.
template <uint32_t Field>
void packSingleFieldKeys(const std::vector<RenderQueueItem>& items, const FieldRange& range, uint32_t indexBits,
                         std::vector<uint64_t>& packed)
{
    const uint64_t mask = (uint64_t(1) << range.width) - 1;
    for (size_t i = 0; i < items.size(); ++i)
        packed[i] = (((stateField(items[i], Field) >> range.shift) & mask) << indexBits) | i;
}

// The fields' differing bits side by side, most significant field first: a key in state
// order, equal only for equal states. Needs a total width below 64.
uint64_t stateKeyOf(const RenderQueueItem& item, const KeyFields& fields)
{
    uint64_t key = 0;
    for (uint32_t k = 0; k < fields.count; ++k) {
        const FieldRange& range = fields.range[k];
        key = (key << range.width) | ((stateField(item, fields.field[k]) >> range.shift) & ((uint64_t(1) << range.width) - 1));
    }
    return key;
}

// The bytes of two matrices alike, as memcmp would say, without a library call per patch.
bool sameBits(const Matrix44& a, const Matrix44& b)
{
    static_assert(sizeof(a.m) == 64, "sixteen floats");
#if defined(__SSE2__)
    const auto* pa = reinterpret_cast<const __m128i*>(a.m);
    const auto* pb = reinterpret_cast<const __m128i*>(b.m);
    __m128i equal = _mm_cmpeq_epi8(_mm_loadu_si128(pa), _mm_loadu_si128(pb));
    for (int i = 1; i < 4; ++i)
        equal = _mm_and_si128(equal, _mm_cmpeq_epi8(_mm_loadu_si128(pa + i), _mm_loadu_si128(pb + i)));
    return _mm_movemask_epi8(equal) == 0xFFFF;
#else
    return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
#endif
}

// The shapes of a list lie anywhere in memory: while one is queued or drawn, the node of
// the shape ShapeAhead places on is fetched, and the geometry and world matrix of the one
// GeometryAhead places on, whose node has arrived by then.
constexpr size_t ShapeAhead = 8;
constexpr size_t GeometryAhead = 4;

bool sameRun(const RenderQueueItem& a, const RenderQueueItem& b)
{
    return a.subset == b.subset && a.shader == b.shader && a.material == b.material && a.geometry == b.geometry &&
           a.rasterizerState == b.rasterizerState && (b.itemFlags & RenderQueueItem::FlagInstancable) != 0;
}
} // namespace

struct RenderQueue::TerrainViewerCache
{
    Matrix44 world;
    Vector3 viewer;
    bool valid = false;
};

inline Vector3 RenderQueue::terrainViewer(const BxShape& shape, TerrainViewerCache& cache) const
{
    // A terrain's patches share its world matrix: mostly the last answer holds.
    const Matrix44& world = shape.getWorldMatrix();
    if (cache.valid && sameBits(cache.world, world))
        return cache.viewer;
    return newTerrainViewer(world, cache);
}

Vector3 RenderQueue::newTerrainViewer(const Matrix44& world, TerrainViewerCache& cache) const
{
    // Patch bounds are in the terrain's own coordinates: the camera is taken there.
    Matrix44 toLocal;
    if (m_pass == nullptr || !MathUtil::invertAffineMatrix(toLocal, world))
        cache.viewer = m_pass != nullptr ? m_pass->cameraPosition : Vector3();
    else
        cache.viewer = toLocal.transformPoint(m_pass->cameraPosition);
    cache.world = world;
    cache.valid = true;
    return cache.viewer;
}

uint32_t RenderQueue::computeRendererBits(const RendererBitInputs& inputs)
{
    uint32_t bits = 0;
    if (inputs.passIndex == RenderPassTable::PassOpaqueWriteDepth ||
        inputs.passIndex == RenderPassTable::PassOpaqueNoDepthWrite)
        bits |= RendererPassBit;
    bits |= (inputs.debugRenderingMode & 0x1f) << RendererModeShift;
    bits |= std::min<uint32_t>(inputs.shaderQuality, 3) << RendererQualityShift;
    if (inputs.shadowFilterSize > 15)
        bits |= RendererWideShadowFilter;
    if (inputs.ssao)
        bits |= RendererSsao;
    if (inputs.sampleCount < 2)
        bits |= RendererSingleSample;
    if (inputs.cloudsOff)
        bits |= RendererNoClouds;
    return bits;
}

uint64_t RenderQueue::makeShapeWord(uint32_t rendererBits, uint32_t lightEnvironment, uint32_t shapeFlags,
                                    bool geometryInstancing)
{
    uint64_t word = static_cast<uint64_t>(rendererBits | lightEnvironment) << 4;
    word |= shapeFlags & ShapeLowFlags;
    if (geometryInstancing)
        word |= ShapeInstancingFlag;
    return word;
}

namespace
{
// radixSortPacked, or the order memory keeps for the same keys: true for the kept order,
// which memory->sorted holds (packed is then left as the keys were).
bool sortPackedKeys(std::vector<uint64_t>& packed, std::vector<uint64_t>& swapped, uint32_t bits, uint32_t indexBits,
                    RenderQueue::SortMemory* memory)
{
    if (memory == nullptr) {
        radixSortPacked(packed, swapped, bits, indexBits);
        return false;
    }
    // The keys hold their items' indices: equal lists are equal keys in equal places, and
    // their one sorted order is the one kept.
    if (memory->keys.size() == packed.size() && memory->sorted.size() == packed.size() &&
        std::memcmp(memory->keys.data(), packed.data(), packed.size() * sizeof(uint64_t)) == 0) {
        // The kept keys are read where they are: the caller takes them from the memory.
        return true;
    }
    memory->keys.assign(packed.begin(), packed.end());
    radixSortPacked(packed, swapped, bits, indexBits);
    memory->sorted.assign(packed.begin(), packed.end());
    return false;
}
} // namespace

void RenderQueue::sortItems(std::vector<RenderQueueItem>& items, bool farToNear, SortMemory* memory)
{
    const size_t n = items.size();
    if (n < 2)
        return;
    thread_local SortScratch scratch;
    const uint32_t indexBits = bitWidth(n - 1);
    FieldRange ranges[StateFields::Count];
    const uint32_t stateBits = differingRanges(items, ranges);
    if (stateBits + indexBits <= 64 && (!farToNear || stateBits + 32 + indexBits <= 64)) {
        // The state fields' differing bits make the key themselves: no table of distinct
        // states is needed.
        scratch.packed.resize(n);
        const KeyFields keyFields = keyFieldsOf(ranges);
        const uint64_t indexMask = (uint64_t(1) << indexBits) - 1;
        if (farToNear) {
            for (size_t i = 0; i < n; ++i) {
                const uint64_t distance = ~distanceBits(items[i].distance) & 0xFFFFFFFFu;
                scratch.packed[i] = (((distance << stateBits) | stateKeyOf(items[i], keyFields)) << indexBits) | i;
            }
            // Distances change whenever the view moves: kept keys would rarely match, and
            // keeping them would cost two copies a frame.
            radixSortPacked(scratch.packed, scratch.packedSwapped, 32 + stateBits + indexBits, indexBits);
        } else {
            if (keyFields.count == 1) {
                switch (keyFields.field[0]) {
                case 1:
                    packSingleFieldKeys<1>(items, keyFields.range[0], indexBits, scratch.packed);
                    break;
                case 2:
                    packSingleFieldKeys<2>(items, keyFields.range[0], indexBits, scratch.packed);
                    break;
                case 3:
                    packSingleFieldKeys<3>(items, keyFields.range[0], indexBits, scratch.packed);
                    break;
                case 5:
                    packSingleFieldKeys<5>(items, keyFields.range[0], indexBits, scratch.packed);
                    break;
                default:
                    for (size_t i = 0; i < n; ++i)
                        scratch.packed[i] = (stateKeyOf(items[i], keyFields) << indexBits) | i;
                }
            } else {
                for (size_t i = 0; i < n; ++i)
                    scratch.packed[i] = (stateKeyOf(items[i], keyFields) << indexBits) | i;
            }
            const bool kept =
                sortPackedKeys(scratch.packed, scratch.packedSwapped, stateBits + indexBits, indexBits, memory);
            // A kept order whose keys had no neighbours of one state is the order itself: the
            // items are gathered from it as it is.
            if (kept && !memory->equalNeighbours) {
                const uint64_t* const sorted = memory->sorted.data();
                gatherItems(items, scratch.moved, [sorted, indexMask](size_t i) { return sorted[i] & indexMask; });
                return;
            }
            if (kept)
                std::memcpy(scratch.packed.data(), memory->sorted.data(), n * sizeof(uint64_t));
            // Items of one state, in item order so far, go by distance: mostly there are none
            // (a shadow cascade of separate meshes), and the same keys have the same runs.
            bool equalNeighbours = false;
            size_t start = 0;
            while (start + 1 < n) {
                // Neighbours of different states are the rule: one comparison each.
                if (((scratch.packed[start] ^ scratch.packed[start + 1]) >> indexBits) != 0) {
                    ++start;
                    continue;
                }
                equalNeighbours = true;
                const uint64_t state = scratch.packed[start] >> indexBits;
                size_t end = start + 2;
                while (end < n && (scratch.packed[end] >> indexBits) == state)
                    ++end;
                // The run is in item order: its indices need no pass of their own.
                std::vector<uint64_t>& run = scratch.runKeys;
                run.resize(end - start);
                for (size_t k = start; k < end; ++k) {
                    const uint64_t index = scratch.packed[k] & indexMask;
                    run[k - start] = (uint64_t(distanceBits(items[index].distance)) << indexBits) | index;
                }
                if (run.size() <= 16)
                    std::sort(run.begin(), run.end());
                else
                    radixSortPacked(run, scratch.runSwapped, 32 + indexBits, indexBits);
                std::copy(run.begin(), run.end(), scratch.packed.begin() + static_cast<std::ptrdiff_t>(start));
                start = end;
            }
            if (memory != nullptr && !kept)
                memory->equalNeighbours = equalNeighbours;
        }
        // The keys in a local: the appended items could alias the thread's scratch for the compiler.
        const uint64_t* const sorted = scratch.packed.data();
        gatherItems(items, scratch.moved, [sorted, indexMask](size_t i) { return sorted[i] & indexMask; });
        return;
    }

    // Wider states: each distinct state gets its rank in state order; the items are then
    // sorted by a 64-bit key of rank and distance.
    size_t slotCount = 16;
    while (slotCount < 2 * n)
        slotCount <<= 1;
    scratch.slots.assign(slotCount, -1);
    scratch.firstOfState.clear();
    scratch.stateOfItem.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const RenderQueueItem& item = items[i];
        // Neighbouring items mostly share their state (a terrain's rows of one LOD).
        if (i > 0 && sameState(items[i - 1], item)) {
            scratch.stateOfItem[i] = scratch.stateOfItem[i - 1];
            continue;
        }
        size_t slot = hashState(item) & (slotCount - 1);
        for (;;) {
            const int32_t state = scratch.slots[slot];
            if (state < 0) {
                scratch.slots[slot] = static_cast<int32_t>(scratch.firstOfState.size());
                scratch.stateOfItem[i] = static_cast<uint32_t>(scratch.firstOfState.size());
                scratch.firstOfState.push_back(static_cast<uint32_t>(i));
                break;
            }
            if (sameState(items[scratch.firstOfState[static_cast<size_t>(state)]], item)) {
                scratch.stateOfItem[i] = static_cast<uint32_t>(state);
                break;
            }
            slot = (slot + 1) & (slotCount - 1);
        }
    }
    const size_t states = scratch.firstOfState.size();
    scratch.fields.resize(states);
    for (size_t s = 0; s < states; ++s)
        scratch.fields[s] = stateFieldsOf(items[scratch.firstOfState[s]]);
    sortStates(scratch);
    scratch.rankOfState.resize(states);
    for (size_t r = 0; r < states; ++r)
        scratch.rankOfState[scratch.statesInOrder[r]] = static_cast<uint32_t>(r);

    // Far to near: the distance first, largest first; else the state first.
    const auto keyOfItem = [&](size_t i, uint32_t rankBits) {
        const uint64_t rank = scratch.rankOfState[scratch.stateOfItem[i]];
        const uint64_t distance = distanceBits(items[i].distance);
        return farToNear ? ((~distance & 0xFFFFFFFFu) << rankBits) | rank : (rank << 32) | distance;
    };
    const uint32_t rankBits = bitWidth(states - 1);
    if (!farToNear && states == n) {
        // Every item its own state: the state order is the item order, and the distances
        // never decide.
        gatherItems(items, scratch.moved, [&](size_t r) { return scratch.firstOfState[scratch.statesInOrder[r]]; });
    } else if (rankBits + 32 + indexBits <= 64) {
        // Key and index in one word: half the bytes to move in every pass.
        scratch.packed.resize(n);
        for (size_t i = 0; i < n; ++i)
            scratch.packed[i] = (keyOfItem(i, rankBits) << indexBits) | i;
        radixSortPacked(scratch.packed, scratch.packedSwapped, rankBits + 32 + indexBits, indexBits);
        const uint64_t indexMask = (uint64_t(1) << indexBits) - 1;
        // The keys in a local: the appended items could alias the thread's scratch for the compiler.
        const uint64_t* const sorted = scratch.packed.data();
        gatherItems(items, scratch.moved, [sorted, indexMask](size_t i) { return sorted[i] & indexMask; });
    } else {
        scratch.entries.resize(n);
        for (size_t i = 0; i < n; ++i)
            scratch.entries[i] = {keyOfItem(i, 32), static_cast<uint32_t>(i)};
        radixSort(scratch.entries, scratch.swapped);
        gatherItems(items, scratch.moved, [&](size_t i) { return scratch.entries[i].index; });
    }
}

void RenderQueue::buildInstanceRuns(std::vector<RenderQueueItem>& items,
                                    const std::function<MaterialShader*(const RenderQueueItem&)>& findInstanced)
{
    size_t i = 0;
    while (i < items.size()) {
        RenderQueueItem& first = items[i];
        if ((first.itemFlags & RenderQueueItem::FlagInstancable) == 0 || first.shader == nullptr) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < items.size() && end - i < MaxInstances && sameRun(first, items[end]))
            ++end;
        const uint32_t length = static_cast<uint32_t>(end - i);
        if ((first.itemFlags & RenderQueueItem::FlagTerrainRun) != 0) {
            first.instanceCount = static_cast<uint16_t>(length);
        } else if (length > 1 && findInstanced) {
            if (MaterialShader* instanced = findInstanced(first)) {
                first.shader = instanced;
                first.instanceCount = static_cast<uint16_t>(length);
            }
        }
        i = end;
    }
}

RenderQueue::RenderQueue(RenderController* controller, bool lit) : m_controller(controller), m_lit(lit)
{
    if (lit)
        m_lightGrid = std::make_unique<LightListRasterizer>();
    if (controller != nullptr)
        m_reflections = std::make_unique<ReflectionPlaneRenderer>(controller);
}

RenderQueue::~RenderQueue() = default;

bool RenderQueue::updateConstants(IRenderDevice* device, const PostFxSettings& settings)
{
    if (m_pass == nullptr)
        return false;
    if (m_viewConstants == nullptr && device != nullptr) {
        const auto make = [device](uint32_t size) {
            ConstantBufferDesc desc;
            desc.size = size;
            desc.usage = DynamicUsage;
            return device->createConstantBuffer(desc);
        };
        m_skinningConstants = make(SkinningConstantsSize);
        m_particleConstants = make(ParticleConstantsSize);
        m_viewConstants = make(RenderPass::ViewConstantsSize);
        m_objectConstants = make(ObjectConstantsSize);
        m_instanceTransforms = make(InstanceTransformsSize);
        m_terrainInstances = make(TerrainInstancesSize);
        BufferDesc vertices;
        vertices.size = ZStencilVerticesSize;
        vertices.usage = DynamicUsage;
        vertices.debugName = "RenderQueue Z stencil vertex buffer";
        m_zStencilVertices = device->createVertexBuffer(vertices);
    }
    if (device != nullptr)
        createUserConstantBuffers(*device);
    if (m_viewConstants == nullptr)
        return false;
    void* constants = m_viewConstants->map();
    if (constants == nullptr)
        return false;
    float values[RenderPass::ViewConstantsSize / 4];
    m_pass->fillViewConstants(values, settings);
    if (m_lightGridActive) {
        m_lightGrid->getSliceParams(values[RenderPass::LightGridInverseFirstSliceOffset],
                                    values[RenderPass::LightGridSliceScaleOffset],
                                    values[RenderPass::LightGridSliceBiasOffset]);
        uint32_t pointOffset = 0, spotOffset = 0, total = 0;
        if (m_lightList != nullptr)
            m_lightList->getLightDataOffsets(pointOffset, spotOffset, total);
        // The grid's bits index the point lights and then the spot lights: the shader finds
        // the spot lights 2 texels per point light past the first point light.
        values[RenderPass::LightDataOffsetOffset] = static_cast<float>(pointOffset);
        values[RenderPass::NumLightsOffset] =
            m_lightList != nullptr ? static_cast<float>(m_lightList->getPointLights().size()) : 0.0f;
    }
    const LightEntry* sun = m_lightList != nullptr ? m_lightList->getSunEntry() : nullptr;
    if (sun != nullptr && HardwareScalability::getCurrent().settings.cloudQuality == 0)
        computeSunTerms(*sun->light, m_pass->cameraPosition.y, settings, values + RenderPass::SunTermsOffset);
    std::memcpy(constants, values, sizeof(values));
    m_viewConstants->unmap();
    const uint32_t regionBytes =
        std::min(m_pass->zStencilVertexCount, RenderPass::MaxZStencilPositions) * static_cast<uint32_t>(sizeof(Vector3));
    if (regionBytes != 0 && m_zStencilVertices != nullptr) {
        constexpr uint32_t MapWriteDiscard = 1;
        if (void* vertices = m_zStencilVertices->map(0, regionBytes, MapWriteDiscard)) {
            std::memcpy(vertices, m_pass->zStencilRegion, regionBytes);
            m_zStencilVertices->unmap();
        }
    }
    return true;
}

void RenderQueue::computeSunTerms(const LightSource& sun, float cameraHeight, const PostFxSettings& settings,
                                  float out[4])
{
    Vector3 direction;
    sun.getScatteringDirection(direction);
    const Vector3 colour = sun.getColor() * (MathUtil::Pi * settings.extraterrestrialScale);
    const Vector3 ground = AtmosphereUtil::computeLightColorAtGround(
        direction, colour, cameraHeight, settings.fogPlaneHeight, settings.fogPlaneMieScale, 1.0f, 1.0f);
    const Vector3 rayleigh = AtmosphereUtil::applyRayleighPhase(ground, SunTermCosTheta);
    const float rayleighPhase = AtmosphereUtil::applyRayleighPhase(Vector3(1.0f, 1.0f, 1.0f), SunTermCosTheta).x;
    const float miePhase =
        AtmosphereUtil::cornetteShanksPhase(1.0f, settings.atmosphereCornetteAsymmetry, SunTermCosTheta);
    out[0] = rayleigh.x;
    out[1] = rayleigh.y;
    out[2] = rayleigh.z;
    out[3] = miePhase / rayleighPhase;
}

void RenderQueue::startLightGrid(RenderStats* stats, ThreadPool* pool)
{
    if (!m_lightGridActive)
        return;
    if (stats != nullptr)
        ++stats->lightGridFills;
    // The pass's own view matrix: its view member names the culling view.
    m_lightGrid->startFill(m_pass->ViewMatrices::view, m_pass->projection, pool);
}

void RenderQueue::finishLightGrid(IRenderDevice* device, const PostFxSettings& settings)
{
    if (!m_lightGridActive)
        return;
    m_lightGrid->finishAndUpload(device, m_pass->cameraPosition, settings.fogPlaneHeight, settings.fogPlaneMieScale,
                                 settings.atmosphereMieScale, 1.0f);
}

bool RenderQueue::createUserConstantBuffers(IRenderDevice& device)
{
    if (m_userConstantBufferPointers[0] != nullptr)
        return true;
    for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i) {
        ConstantBufferDesc desc;
        desc.size = BxMaterial::SmallestUserConstantSize << i;
        m_userConstantBuffers[i] = device.createConstantBuffer(desc);
        if (m_userConstantBuffers[i] == nullptr || m_userConstantBuffers[i]->getSize() != desc.size) {
            LogManager::getInstance().printError("Error: Failed to create the user constant buffer of %u bytes.\n",
                                                 desc.size);
            for (auto& buffer : m_userConstantBuffers)
                buffer.reset();
            return false;
        }
    }
    for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i)
        m_userConstantBufferPointers[i] = m_userConstantBuffers[i].get();
    return true;
}

void RenderQueue::begin(RenderPass* pass, RenderView* view, VisibilityLists* lists)
{
    m_pass = pass;
    m_view = view;
    m_lists = lists;
    m_records.clear();
    m_targetSet = nullptr;
    m_lightList = lists != nullptr ? lists->getLightList() : nullptr;
    if (m_reflections != nullptr)
        m_reflections->beginFrame(pass, view);
    m_lightGridActive = m_lightGrid != nullptr && pass != nullptr && (pass->flags & RenderPass::FlagLit) != 0;
    if (!m_lightGridActive) {
        if (m_lightGrid != nullptr)
            m_lightGrid->setLightList(nullptr);
        return;
    }
    m_lightGrid->setLightList(m_lightList);
    m_lightGrid->setGridSize(LightGridX, LightGridY, LightGridZ);
    m_lightGrid->setDepthRange(pass->nearPlane, LightGridFarDepth, LightGridFirstSliceDepth);
}

void RenderQueue::prepareReflections()
{
    if (m_pass == nullptr || m_lists == nullptr || m_pass->reflectionMaps == nullptr)
        return;
    if (m_reflections != nullptr && !m_lists->reflectionPlanes.empty()) {
        for (BxShape* shape : m_lists->reflectionPlanes)
            m_reflections->addShape(shape);
        m_reflections->render(*m_lists, *m_pass->reflectionMaps);
    }
    if (m_lists->refractionNeeded != 0)
        m_pass->reflectionMaps->ensureRefractionMap();
}

void RenderQueue::resetRecording(const float* clearColor, uint32_t indexInSet, uint32_t passCount, float clearDepth)
{
    m_targets = RenderTargetSetDesc();
    m_targets.colorTargets[0].storeMode = STORE_MODE_STORE;
    m_targets.colorTargets[0].clearColor = clearColor;
    m_targets.depthStoreMode = STORE_MODE_STORE;
    m_targets.clearDepth = clearDepth;
    m_clearColorFlag = 0;
    m_depthFlag = 0;
    m_indexInSet = indexInSet;
    m_passCount = passCount;
    m_newEncoder = 1;
    m_lastRecord = -1;
}

void RenderQueue::buildSubmitRecords(RenderTargetSet* targetSet, const float* clearColor, uint32_t indexInSet,
                                     uint32_t passCount, float clearDepth)
{
    m_records.clear();
    m_targetSet = targetSet;
    if (targetSet == nullptr || m_pass == nullptr)
        return;
    const RenderTargetDesc& set = targetSet->targets;
    // The target's 3D text goes up before its draws are recorded.
    TextureFont* font = m_pass->renderContext != nullptr ? m_pass->renderContext->font : nullptr;
    if (font != nullptr && set.colorTexture != nullptr)
        font->prepareText3D(set.colorTexture);
    resetRecording(clearColor, indexInSet, passCount, clearDepth);
    static const std::vector<VisibleShape> NoShapes;
    const std::vector<VisibleShape>* shapes = m_lists != nullptr ? &m_lists->shapes : &NoShapes;
    // Only the first pass of a set clears; later ones load what it left.
    const int32_t firstLoad = indexInSet == 0 ? LOAD_ACTION_CLEAR : LOAD_ACTION_LOAD;
    RenderTargetBinding& colour = m_targets.colorTargets[0];

    if ((m_pass->flags & RenderPass::FlagShadowMap) != 0) {
        m_targets.depthTexture = set.depthTexture;
        m_targets.depthLoadAction = firstLoad;
        m_depthFlag = 0;
        addSubmitRecord(shapes, RenderPassTable::PassShadowMap, RenderQueueSubmitRecord::ModeDrawList);
        RenderQueueSubmitRecord& last = m_records[static_cast<size_t>(m_lastRecord)];
        last.targets.depthResolveTexture = set.depthResolveTexture;
        last.targets.depthStoreMode = set.depthResolveTexture != nullptr ? STORE_MODE_RESOLVE : STORE_MODE_DONT_CARE;
        return;
    }

    if (m_pass->postFx != nullptr) {
        const RenderContext* context = m_pass->renderContext;
        const bool postFxPass = (m_pass->flags & RenderPass::FlagPostProcessing) != 0;
        const bool clouds = postFxPass && m_lightList != nullptr && m_lightList->getSunEntry() != nullptr &&
                            context != nullptr && context->cloudRenderingEnabled != 0;
        m_pass->postFx->beginFrame(context != nullptr && context->postProcessingEnabled != 0,
                                   context != nullptr && context->postFxSettingsChanged != 0, clouds);
        // The depth step samples the depth buffer before the colour passes start.
        if (postFxPass && m_pass->postFx->hasDepthTexture()) {
            RenderTargetSetDesc saved = m_targets;
            m_targets = RenderTargetSetDesc();
            addSubmitRecord(nullptr, PostProcessingPassIndex, RenderQueueSubmitRecord::ModePostProcessing);
            m_targets = saved;
            m_newEncoder = 1;
        }
    }
    colour.texture = set.colorTexture;
    m_targets.numColorTargets = set.colorTexture != nullptr ? 1 : 0;
    m_targets.depthTexture = set.depthTexture;
    m_clearColorFlag = 0;
    colour.loadAction = firstLoad;
    m_targets.depthLoadAction = firstLoad;
    addSubmitRecord(shapes, RenderPassTable::PassOpaqueWriteDepth, RenderQueueSubmitRecord::ModeDrawList);

    m_clearColorFlag = 0;
    m_depthFlag = 0;
    colour.loadAction = LOAD_ACTION_LOAD;
    m_targets.depthLoadAction = LOAD_ACTION_LOAD;
    if (m_lists != nullptr && m_lists->refractionNeeded != 0) {
        // The refraction copy ends the encoder: the opaque scene is stored and copied into the
        // refraction map that the refracting shapes sample; without a map it is only stored.
        ITextureObject* refraction =
            m_pass->reflectionMaps != nullptr ? m_pass->reflectionMaps->getRefractionMap() : nullptr;
        RenderTargetBinding& stored = m_records[static_cast<size_t>(m_lastRecord)].targets.colorTargets[0];
        stored.resolveTexture = refraction;
        stored.storeMode = refraction != nullptr ? STORE_MODE_STORE_AND_RESOLVE : STORE_MODE_STORE;
        m_newEncoder = 1;
        addSubmitRecord(&m_lists->refractionShapes, RenderPassTable::PassOpaqueNoDepthWrite,
                        RenderQueueSubmitRecord::ModeAfterRefractionCopy);
    }
    addSubmitRecord(shapes, RenderPassTable::PassAlphaBlending, RenderQueueSubmitRecord::ModeDrawList);
    RenderQueueSubmitRecord& last = m_records[static_cast<size_t>(m_lastRecord)];
    last.targets.colorTargets[0].resolveTexture = set.colorResolveTexture;
    last.targets.colorTargets[0].storeMode =
        set.colorResolveTexture != nullptr ? STORE_MODE_RESOLVE : STORE_MODE_DONT_CARE;
    last.targets.depthResolveTexture = nullptr;
    last.targets.depthStoreMode = STORE_MODE_DONT_CARE;
}

void RenderQueue::addSubmitRecord(const std::vector<VisibleShape>* list, uint32_t passIndex, uint32_t mode)
{
    RenderQueueSubmitRecord record;
    record.mode = mode;
    record.items = list;
    record.passIndex = passIndex;
    record.targets = m_targets;
    record.clearColorFlag = m_clearColorFlag;
    record.depthFlag = m_depthFlag;
    record.indexInSet = m_indexInSet;
    const RenderPassInfo* info = RenderPassTable::getInstance().getPass(passIndex);
    record.name = (m_pass != nullptr ? m_pass->name : std::string()) + " (" + (info != nullptr ? info->name : "") + ")";

    bool merge = m_newEncoder == 0 && m_lastRecord >= 0;
    if (merge) {
        const RenderQueueSubmitRecord& previous = m_records[static_cast<size_t>(m_lastRecord)];
        const RenderTargetBinding& pc = previous.targets.colorTargets[0];
        const RenderTargetBinding& cc = record.targets.colorTargets[0];
        const bool colourOk = pc.texture == nullptr || (pc.texture == cc.texture &&
                                                        (cc.loadAction != LOAD_ACTION_CLEAR || previous.clearColorFlag));
        const bool depthOk = previous.targets.depthTexture == nullptr ||
                             (previous.targets.depthTexture == record.targets.depthTexture &&
                              previous.depthFlag == record.depthFlag &&
                              record.targets.depthLoadAction != LOAD_ACTION_CLEAR);
        merge = colourOk && depthOk;
    }
    if (merge) {
        RenderQueueSubmitRecord& previous = m_records[static_cast<size_t>(m_lastRecord)];
        RenderTargetBinding& pc = previous.targets.colorTargets[0];
        const RenderTargetBinding& cc = record.targets.colorTargets[0];
        const bool hadColour = pc.texture != nullptr;
        if (!hadColour || previous.clearColorFlag) {
            pc.loadAction = cc.loadAction;
            previous.clearColorFlag = record.clearColorFlag;
        } else if (pc.loadAction == LOAD_ACTION_DONT_CARE) {
            pc.loadAction = cc.loadAction;
        }
        pc.texture = cc.texture;
        previous.targets.numColorTargets = record.targets.numColorTargets;
        if (previous.targets.depthTexture == nullptr || previous.targets.depthLoadAction == LOAD_ACTION_DONT_CARE)
            previous.targets.depthLoadAction = record.targets.depthLoadAction;
        previous.targets.depthTexture = record.targets.depthTexture;
        previous.depthFlag = record.depthFlag;
        record.newEncoder = 0;
        m_records.push_back(std::move(record));
    } else {
        record.newEncoder = 1;
        m_records.push_back(std::move(record));
        m_lastRecord = static_cast<int32_t>(m_records.size() - 1);
    }
    m_newEncoder = 0;
}

void RenderQueue::submit(ICommandBuffer* commandBuffer, RenderStats* stats)
{
    if (commandBuffer == nullptr || m_pass == nullptr)
        return;
    m_commandBuffer = commandBuffer;
    IRenderDevice* device = m_pass->renderContext != nullptr ? m_pass->renderContext->device : nullptr;
    std::vector<ITextureObject*> sampled;
    const PostFxSettings* settings = m_controller != nullptr ? &m_controller->getPostFxSettings() : nullptr;
    TextureFont* font = m_pass->renderContext != nullptr ? m_pass->renderContext->font : nullptr;
    ITextureObject* colourTarget = m_targetSet != nullptr ? m_targetSet->targets.colorTexture : nullptr;
    for (const RenderQueueSubmitRecord& record : m_records) {
        if (record.mode == RenderQueueSubmitRecord::ModePostProcessing) {
            if (m_pass->postFx != nullptr && settings != nullptr && m_targetSet != nullptr) {
                m_pass->postFx->processDepth(m_targetSet->targets.depthTexture, *m_pass, *settings);
                const LightEntry* sun = m_lightList != nullptr ? m_lightList->getSunEntry() : nullptr;
                if (sun != nullptr && sun->light != nullptr) {
                    const Matrix44& world = sun->light->getWorldMatrix();
                    // The light shines along its -z axis; the scattering direction points at the sun.
                    const Vector3 towardsSun(world.m[8], world.m[9], world.m[10]);
                    m_pass->postFx->renderClouds(sun->light->getColor(), towardsSun, *settings, *m_pass,
                                                 FrameTimer::getInstance().getFrameTime(),
                                                 static_cast<uint32_t>(m_pass->renderContext != nullptr
                                                                           ? m_pass->renderContext->frameCounter
                                                                           : 0));
                }
            }
            continue;
        }
        collectSampledTextures(record, sampled);
        const bool forceTargets = !sampled.empty() && device != nullptr;
        if (forceTargets)
            device->prepareTexturesForSampling(static_cast<uint32_t>(sampled.size()), sampled.data(), false);
        const RenderTargetBinding& colour = record.targets.colorTargets[0];
        if (record.items != nullptr)
            collectItems(record.passIndex, m_items, *record.items);
        else
            m_items.clear();
        const bool hasItems = !m_items.empty();
        const bool clears = colour.loadAction == LOAD_ACTION_CLEAR || record.targets.depthLoadAction == LOAD_ACTION_CLEAR;
        const bool resolves = (colour.storeMode == STORE_MODE_RESOLVE || record.targets.depthStoreMode == STORE_MODE_STORE_AND_RESOLVE) &&
                              colour.resolveTexture != colour.texture;
        if (!hasItems && !clears && !resolves && !forceTargets &&
            record.passIndex != RenderPassTable::PassAlphaBlending)
            continue;
        if (record.newEncoder != 0 || forceTargets)
            commandBuffer->setRenderTargets(record.targets, 0, 0, m_pass->x, m_pass->y, m_pass->width, m_pass->height);
        if (record.passIndex == RenderPassTable::PassShadowMap || record.passIndex == RenderPassTable::PassZPrefill)
            drawZStencilRegion(*commandBuffer);
        if (hasItems)
            drawItems(m_items, record.passIndex, record.name.c_str(), stats, *commandBuffer);
        if (record.passIndex == RenderPassTable::PassAlphaBlending && font != nullptr && colourTarget != nullptr)
            font->drawPreparedText3D(colourTarget, m_pass->viewProjection, commandBuffer);
    }
    // A set without a colour target (a shadow map) has no text: the main view's must stay.
    if (font != nullptr && colourTarget != nullptr)
        font->endText3D(colourTarget);
    finishPostProcessing(settings);
}

void RenderQueue::finishPostProcessing(const PostFxSettings* settings)
{
    PostFxRenderer* postFx = m_pass->postFx;
    if (postFx == nullptr || settings == nullptr)
        return;
    postFx->render(*m_pass, *settings, FrameTimer::getInstance().getFrameTime());
    RenderContext* context = m_pass->renderContext;
    DebugRenderer* debug = context != nullptr ? context->debugRenderer : nullptr;
    if (debug == nullptr || !debug->isCategoryEnabled(DebugDrawCategories))
        return;
    IRenderDevice* device = context->device;
    if (device != nullptr && postFx->getDepthTexture() != nullptr)
        device->prepareTextureForSampling(postFx->getDepthTexture(), false);
    if (postFx->bindSceneColor())
        debug->render(*context, *m_pass, postFx->getDepthTexture());
}

void RenderQueue::drawZStencilRegion(ICommandBuffer& commands)
{
    if (m_pass == nullptr || m_pass->renderContext == nullptr || m_zStencilVertices == nullptr)
        return;
    const uint32_t positions = std::min(m_pass->zStencilVertexCount, RenderPass::MaxZStencilPositions);
    const uint32_t indices = getZStencilIndexCount(positions);
    const RenderContext& context = *m_pass->renderContext;
    if (indices == 0 || context.zStencilProgram == nullptr || context.zStencilIndexBuffer == nullptr)
        return;
    commands.beginDebugGroup("renderZStencilRegion");
    commands.setBlendState(context.noColorBlendState);
    commands.setRasterizerState(context.noCullRasterizerState);
    commands.setDepthStencilState(context.depthWriteAlwaysState);
    IVertexBuffer* buffers[1] = {m_zStencilVertices.get()};
    commands.setVertexBuffers(buffers, 1, context.positionDeclaration);
    commands.setIndexBuffer(context.zStencilIndexBuffer);
    commands.setProgram(context.zStencilProgram);
    commands.draw(indices, 0, PRIMITIVE_TRIANGLE_LIST);
    commands.endDebugGroup();
}

ITextureObject* RenderQueue::getPassSsaoMap() const
{
    if (m_pass == nullptr || m_pass->postFx == nullptr || (m_pass->flags & RenderPass::FlagPostProcessing) == 0)
        return nullptr;
    return m_pass->postFx->getActiveSsaoResult();
}

void RenderQueue::collectSampledTextures(const RenderQueueSubmitRecord& record,
                                         std::vector<ITextureObject*>& out) const
{
    out.clear();
    if (m_pass == nullptr || record.mode == RenderQueueSubmitRecord::ModePostProcessing)
        return;
    const RenderContext* context = m_pass->renderContext;
    const uint32_t viewFlags = m_view != nullptr ? m_view->flags : 0;
    if (record.passIndex == RenderPassTable::PassOpaqueWriteDepth)
        if (ITextureObject* ssao = getPassSsaoMap())
            out.push_back(ssao);
    if (record.passIndex == RenderPassTable::PassOpaqueWriteDepth && context != nullptr &&
        context->shadowQuality > 0.0f && (viewFlags & VisibilityLists::ViewShadows) != 0 && m_controller != nullptr &&
        m_controller->getShadowResolveTarget() != nullptr)
        out.push_back(m_controller->getShadowResolveTarget());
    const ReflectionMapSet* maps = m_pass->reflectionMaps;
    if (maps == nullptr)
        return;
    if (record.passIndex == RenderPassTable::PassOpaqueWriteDepth && (viewFlags & VisibilityLists::ViewReflections) != 0)
        for (uint32_t i = 0; i < ReflectionMapSet::MaxMaps; ++i)
            if (ITextureObject* map = maps->getReflectionMap(i))
                out.push_back(map);
    if (record.passIndex == RenderPassTable::PassOpaqueNoDepthWrite &&
        (viewFlags & VisibilityLists::ViewRefraction) != 0 && maps->getRefractionMap() != nullptr)
        out.push_back(maps->getRefractionMap());
}

namespace
{
// One process-wide flag each: the messages would otherwise repeat every frame.
std::atomic<bool> g_missingAttributesLogged{false};
std::atomic<bool> g_missingDepthLogged{false};

constexpr uint32_t ShapeDepthBiasShift = 18;

// Whether collection and drawing take runs of plain entries and draws in loops of their
// own; off only in tests.
bool g_plainRuns = true;

// Most draws read nothing of their shape: its lines are fetched only for those that do.
inline bool readsShape(const RenderQueueItem& item)
{
    return (item.itemFlags & RenderQueueItem::FlagReadsShape) != 0 || item.instanceCount >= 2;
}

// The draws' hints for the items ahead of i: the geometry, and the shape's lines where the
// pass has draws that read them.
[[gnu::always_inline]] inline void fetchDrawsAhead(const RenderQueueItem* items, size_t i, size_t count,
                                                   bool anyReadsShape)
{
    if (anyReadsShape && i + ShapeAhead < count && readsShape(items[i + ShapeAhead]))
        items[i + ShapeAhead].shape->prefetchForQueues();
    if (i + GeometryAhead < count) {
        const RenderQueueItem& ahead = items[i + GeometryAhead];
        __builtin_prefetch(ahead.geometry);
        if (anyReadsShape && readsShape(ahead))
            ahead.shape->prefetchGeometryAndWorldMatrix();
    }
}

// From first on, the single draws with the bound program, material and rasterizer that
// bind and write nothing of their own (a shadow cascade of separate meshes is one such
// run): the general loop's draw of each, without its tests and its reloads after every
// opaque call. Returns the first item it leaves to the general loop.
[[gnu::noinline]] size_t drawPlainRun(const RenderQueueItem* items, size_t first, size_t count,
                                      const MaterialShader* shader, const BxMaterial* material,
                                      const IRasterizerState* rasterizer, bool anyReadsShape, GeometryDrawArgs& args)
{
    constexpr uint16_t OwnWork = RenderQueueItem::FlagTerrainRun | RenderQueueItem::FlagPerDrawBlocks;
    size_t i = first;
    for (; i < count; ++i) {
        const RenderQueueItem& item = items[i];
        if (item.shader != shader || item.material != material ||
            (item.rasterizerState != nullptr && item.rasterizerState != rasterizer) ||
            (item.itemFlags & OwnWork) != 0 || item.instanceCount >= 2)
            break;
        fetchDrawsAhead(items, i, count, anyReadsShape);
        args.subsetIndex = item.subset;
        item.geometry->draw(args);
    }
    return i;
}

// The queue's hints for the entries ahead of index: the shape's own line, and the geometry
// and materials of one nearer, whose own line has arrived by then.
[[gnu::always_inline]] inline void fetchQueueAhead(const VisibleShape* entries, size_t index, size_t listed)
{
    if (index + ShapeAhead < listed)
        entries[index + ShapeAhead].shape->prefetchOwnLine();
    if (index + GeometryAhead < listed)
        entries[index + GeometryAhead].shape->prefetchGeometryAndMaterials();
}

// What the item before a run of plain entries left: its program's inputs and what its
// item took of them.
struct PlainEntryInputs
{
    const BxMaterial* material;
    MaterialShader* shader;
    IRasterizerState* rasterizer;
    uint32_t shapeFlags;
    uint32_t available;
    bool fades;
    // The per-draw and shape-read bits that the shape flags and the program give.
    uint16_t itemFlags;
};

// From first on, the entries of one subset, outside a terrain, whose inputs are the last
// item's, with a material drawn at level 0 everywhere: the general loop's item of each,
// without its tests and its reloads after every opaque call. Returns the first entry it
// leaves to the general loop; instancable is set when one of its items is.
[[gnu::noinline]] size_t collectPlainRun(const VisibleShape* entries, size_t first, size_t listed,
                                         const PlainEntryInputs& last, std::vector<RenderQueueItem>& out,
                                         bool& instancable)
{
    size_t index = first;
    for (; index < listed; ++index) {
        const VisibleShape& entry = entries[index];
        BxShape* shape = entry.shape;
        Geometry* geometry = shape != nullptr ? shape->getGeometry() : nullptr;
        if (geometry == nullptr || shape->getShapeFlags() != last.shapeFlags || (entry.fade != 0.0f) != last.fades ||
            static_cast<uint32_t>(geometry->getVertexAttributeMask()) != last.available ||
            (geometry->getKindFlags() & Geometry::KindTerrainPatch) != 0 || geometry->getNumSubsets(0xffffffffu) != 1)
            break;
        BxMaterial* material = shape->getMaterial(geometry->getSubsetMaterialIndex(0));
        if (material != last.material)
            break;
        fetchQueueAhead(entries, index, listed);
        uint16_t flags = last.itemFlags;
        if (entry.fade == 0.0f && geometry->supportsInstancing() && (last.shapeFlags & BxShape::FlagSkinning) == 0) {
            flags |= RenderQueueItem::FlagInstancable;
            instancable = true;
        }
        if (entry.fade > 0.0f || (shape->getMaterialState() & BxShape::HasAlphaTestedMaterial) != 0)
            flags |= RenderQueueItem::FlagLate;
        // Made from its values: an item made empty first is stored twice.
        out.push_back(RenderQueueItem{shape, material, last.shader, geometry, last.rasterizer, flags, 0, entry.distance,
                                      entry.fade, 0});
    }
    return index;
}
} // namespace

void RenderQueue::usePlainRuns(bool on) { g_plainRuns = on; }

void RenderQueue::resetOnceMessages()
{
    g_missingAttributesLogged = false;
    g_missingDepthLogged = false;
}

void RenderQueue::collectItems(uint32_t passIndex, std::vector<RenderQueueItem>& out,
                               const std::vector<VisibleShape>& list)
{
    out.clear();
    if (m_pass == nullptr || passIndex == RenderPassTable::PassZPrefill ||
        passIndex == RenderPassTable::PassOpaqueAfterPrefill)
        return;
    const RenderPassTable& table = RenderPassTable::getInstance();
    const RenderPassInfo* info = table.getPass(passIndex);
    if (info == nullptr || m_controller == nullptr)
        return;
    const RenderController* controller = m_controller;
    const PassCategoryFlags* category = table.getCategoryFlags(info->categoryIndex);
    const RenderContext* context = m_pass->renderContext;
    IRasterizerState* rasterizers[4] = {};
    if (m_pass->overrideRasterizerState == nullptr) {
        const uint32_t wireframe = context != nullptr && context->wireframe != 0 && info->wireframeAllowed != 0 ? 1 : 0;
        for (uint32_t level = 0; level < 4; ++level)
            rasterizers[level] = table.getRasterizerState(m_pass->cullMode, wireframe, level);
    }
    const HardwareScalability::Settings& hardware = HardwareScalability::getCurrent().settings;
    RendererBitInputs inputs;
    inputs.passIndex = passIndex;
    inputs.debugRenderingMode = m_pass->debugRenderingMode;
    inputs.shaderQuality = hardware.shaderQuality;
    inputs.shadowFilterSize = hardware.shadowMapFilterSize;
    inputs.ssao = (passIndex == RenderPassTable::PassOpaqueWriteDepth ||
                   passIndex == RenderPassTable::PassOpaqueNoDepthWrite) &&
                  hardware.ssaoQuality != 0 && getPassSsaoMap() != nullptr;
    inputs.sampleCount = m_pass->sampleCount;
    inputs.cloudsOff = hardware.cloudQuality == 0 || (context != nullptr && context->cloudRenderingEnabled == 0);
    const uint32_t rendererBits = computeRendererBits(inputs);
    // Without and with shadows; the receive-shadows flag of each shape picks one.
    uint32_t lightEnvironment[2] = {0, 0};
    if (category != nullptr && category->lit != 0 && (m_pass->flags & RenderPass::FlagLit) != 0 &&
        m_lightList != nullptr) {
        lightEnvironment[0] = static_cast<uint32_t>(m_lightList->getLightEnvironment());
        lightEnvironment[1] = static_cast<uint32_t>(m_lightList->getShadowLightEnvironment());
    }

    const float terrainLodScale = m_view != nullptr     ? m_view->terrainLodDistanceFactor
                                  : context != nullptr ? context->terrainLodDistanceFactor
                                                       : 1.0f;
    TerrainViewerCache viewerCache;
    // Neighbouring shapes mostly ask for the same program: the last answer is kept.
    MaterialShaderKey lastKey;
    uint32_t lastAvailable = 0;
    MaterialShader* lastShader = nullptr;
    bool lastTakesUserConstants = false;
    const BxMaterial* lastMaterial = nullptr;
    uint32_t lastLod = 0;
    uint32_t lastShapeFlags = 0;
    bool lastFades = false;
    // The last material's hasLodLevels: without levels it draws at level 0 at every distance.
    const BxMaterial* lodMaterial = nullptr;
    bool lodAlwaysZero = false;
    // In locals: the program lookup is opaque, and the list's data would be reloaded after it.
    const VisibleShape* const entries = list.data();
    const size_t listed = list.size();
    out.reserve(out.size() + listed);
    // Whether any item may start an instanced run: without, the runs' look over the items is
    // spared (a shadow pass of separate meshes has none).
    bool instancable = false;
    const bool plainRuns = g_plainRuns;
    for (size_t index = 0; index < listed; ++index) {
        // The queue reads the shape's own line, its geometry's first and the materials.
        fetchQueueAhead(entries, index, listed);
        const VisibleShape& entry = entries[index];
        BxShape* shape = entry.shape;
        Geometry* geometry = shape != nullptr ? shape->getGeometry() : nullptr;
        if (geometry == nullptr)
            continue;
        const uint32_t shapeFlags = shape->getShapeFlags();
        const uint32_t subsets = geometry->getNumSubsets(0xffffffffu);
        const uint32_t available = static_cast<uint32_t>(geometry->getVertexAttributeMask());
        for (uint32_t subset = 0; subset < subsets; ++subset) {
            BxMaterial* material = shape->getMaterial(geometry->getSubsetMaterialIndex(subset));
            if (material == nullptr)
                continue;
            if (material != lodMaterial) [[unlikely]] {
                lodMaterial = material;
                lodAlwaysZero = !material->hasLodLevels();
            }
            const uint32_t lod = lodAlwaysZero ? 0u : material->getLodLevel(shape, entry.distance);
            const bool fades = entry.fade != 0.0f;
            MaterialShader* shader = lastShader;
            // A subset with the same inputs as the last one drawn draws with its program: the
            // word, the attribute check and the key would all come out the same.
            if (shader == nullptr || material != lastMaterial || lod != lastLod || shapeFlags != lastShapeFlags ||
                fades != lastFades || available != lastAvailable) [[unlikely]] {
                const uint64_t word = material->getAttributes(info->categoryIndex, lod);
                if (word == 0)
                    continue;
                if ((material->getRequiredVertexAttributes() & ~available) != 0) {
                    if (!g_missingAttributesLogged.exchange(true))
                        LogManager::getInstance().printWarning(
                            "Error: '%s' (%s) doesn't have all required vertex attributes for material '%s'.\n",
                            shape->getName(), geometry->getName(), material->getName());
                    continue;
                }
                const uint32_t bits = rendererBits | (fades ? FadeBit : 0u);
                const uint32_t environment = lightEnvironment[(shapeFlags & BxShape::FlagReceiveShadows) != 0 ? 1 : 0];
                const MaterialShaderKey key(word, makeShapeWord(bits, environment, shapeFlags,
                                                                (shapeFlags & BxShape::FlagInstancing) != 0));
                if (shader == nullptr || key.materialAttributes != lastKey.materialAttributes ||
                    key.lightEnvShapeAttributes != lastKey.lightEnvShapeAttributes || available != lastAvailable) {
                    shader = controller->findMaterialShader(key, available);
                    if (shader == nullptr)
                        continue;
                    lastKey = key;
                    lastAvailable = available;
                    lastShader = shader;
                    lastTakesUserConstants =
                        shader->getConstantBufferSlot(MaterialShader::UserConstants) != MaterialShader::NoSlot;
                }
                lastMaterial = material;
                lastLod = lod;
                lastShapeFlags = shapeFlags;
                lastFades = fades;
            }
            // Filled in place: an item built aside would be copied in whole.
            RenderQueueItem& item = out.emplace_back();
            item.shape = shape;
            item.material = material;
            item.shader = shader;
            item.geometry = geometry;
            item.rasterizerState = rasterizers[(shapeFlags >> ShapeDepthBiasShift) & 3];
            item.distance = entry.distance;
            item.fade = entry.fade;
            item.subset = subset;
            if ((geometry->getKindFlags() & Geometry::KindTerrainPatch) != 0) {
                // Every patch draws through its grid's shared geometry, so equal LODs instance together.
                if (geometry->getSharedGeometry() != nullptr)
                    item.geometry = geometry->getSharedGeometry();
                const Vector3 viewer = terrainViewer(*shape, viewerCache);
                item.subset = geometry->computeLodLevel(viewer.x, viewer.y, viewer.z, terrainLodScale);
                item.itemFlags |= RenderQueueItem::FlagInstancable | RenderQueueItem::FlagTerrainRun;
                item.fade = 0.0f;
                instancable = true;
            } else if (entry.fade == 0.0f && geometry->supportsInstancing() &&
                       (shapeFlags & BxShape::FlagSkinning) == 0) {
                item.itemFlags |= RenderQueueItem::FlagInstancable;
                instancable = true;
            }
            if (entry.fade > 0.0f || (shape->getMaterialState() & BxShape::HasAlphaTestedMaterial) != 0)
                item.itemFlags |= RenderQueueItem::FlagLate;
            if ((shapeFlags & (BxShape::FlagSkinning | BxShape::FlagParticleSystem)) != 0)
                item.itemFlags |= RenderQueueItem::FlagPerDrawBlocks | RenderQueueItem::FlagReadsShape;
            if (lastTakesUserConstants || (item.itemFlags & RenderQueueItem::FlagTerrainRun) != 0)
                item.itemFlags |= RenderQueueItem::FlagReadsShape;
        }
        // The entries after it that the last item's program and level answer whole.
        if (plainRuns && lastShader != nullptr && lodMaterial == lastMaterial && lodAlwaysZero && lastLod == 0) {
            const uint16_t perDraw = (lastShapeFlags & (BxShape::FlagSkinning | BxShape::FlagParticleSystem)) != 0
                                         ? RenderQueueItem::FlagPerDrawBlocks | RenderQueueItem::FlagReadsShape
                                         : 0;
            const PlainEntryInputs runInputs{
                lastMaterial,
                lastShader,
                rasterizers[(lastShapeFlags >> ShapeDepthBiasShift) & 3],
                lastShapeFlags,
                lastAvailable,
                lastFades,
                static_cast<uint16_t>(perDraw | (lastTakesUserConstants ? RenderQueueItem::FlagReadsShape : 0))};
            index = collectPlainRun(entries, index + 1, listed, runInputs, out, instancable) - 1;
        }
    }
    if (m_sortMemories.size() <= passIndex)
        m_sortMemories.resize(passIndex + 1);
    sortItems(out,
              (category != nullptr && category->colorWrite != 0 && category->backToFront != 0) ||
                  passIndex == RenderPassTable::PassOpaqueNoDepthWrite,
              &m_sortMemories[passIndex]);
    if (!instancable)
        return;
    buildInstanceRuns(out, [controller](const RenderQueueItem& first) {
        MaterialShaderKey key = first.shader->getKey();
        key.lightEnvShapeAttributes |= ShapeInstancingFlag;
        return controller->findMaterialShader(key, static_cast<uint32_t>(first.geometry->getVertexAttributeMask()));
    });
}

void RenderQueue::writeTerrainInstance(const Geometry& patch, uint32_t lod, bool forceFinest,
                                       const Vector3& viewer, float scale, void* out)
{
    const uint32_t size = patch.getSharedGeometry() != nullptr ? patch.getSharedGeometry()->getPatchSize()
                                                               : patch.getPatchSize();
    const uint32_t step = size > 0 ? size - 1 : 0;
    const float offset[2] = {float(patch.getPatchX() * step), float(patch.getPatchZ() * step)};
    const uint32_t words[2] = {patch.computeNeighbourLods(lod, forceFinest, viewer.x, viewer.y, viewer.z, scale), 0};
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes, offset, sizeof(offset));
    std::memcpy(bytes + 8, words, sizeof(words));
}

void RenderQueue::drawItems(std::vector<RenderQueueItem>& items, uint32_t passIndex, const char* name,
                            RenderStats* stats, ICommandBuffer& commands)
{
    const RenderPassTable& table = RenderPassTable::getInstance();
    const RenderPassInfo* info = table.getPass(passIndex);
    if (info == nullptr || m_pass == nullptr)
        return;
    const PassCategoryFlags* category = table.getCategoryFlags(info->categoryIndex);
    if (stats != nullptr)
        ++stats->renderPasses;
    commands.beginDebugGroup(name);
    commands.setBlendState(table.getBlendState(info->blendMode, category != nullptr ? category->colorWrite : 0));
    commands.setDepthStencilState(info->depthStencilState);
    if (m_pass->overrideRasterizerState != nullptr)
        commands.setRasterizerState(m_pass->overrideRasterizerState);

    // The geometries count their draws here; the frame's counters take the sums.
    RenderStatistics drawn;
    TerrainViewerCache viewerCache;
    const RenderContext* context = m_pass->renderContext;
    ITextureObject* shadowMap = m_controller != nullptr ? m_controller->getShadowResolveTarget() : nullptr;
    ITextureObject* alphaMask =
        m_controller != nullptr ? m_controller->getAlphaMaskBuffer(m_pass->sampleCount, 2) : nullptr;
    ITextureObject* envMap =
        context != nullptr && context->envMap != nullptr ? context->envMap->getTextureObject() : nullptr;
    ITextureObject* grey =
        context != nullptr && context->greyTexture != nullptr ? context->greyTexture->getTextureObject() : nullptr;
    // The foliage bending state where a bending system drew this frame, else unbent grey.
    ITextureObject* foliageAnimation =
        context != nullptr && context->foliageAnimationTexture != nullptr ? context->foliageAnimationTexture : grey;
    // The scene depth and the obscurance of the pass's post-processing renderer; the opaque
    // scene copied for the refracting shapes when the lists have any.
    const bool postFxPass = (m_pass->flags & RenderPass::FlagPostProcessing) != 0 && m_pass->postFx != nullptr;
    ITextureObject* depthMap = postFxPass ? m_pass->postFx->getDepthTexture() : nullptr;
    ITextureObject* ssaoMap = passIndex >= RenderPassTable::PassOpaqueWriteDepth &&
                                      passIndex <= RenderPassTable::PassOpaqueNoDepthWrite
                                  ? getPassSsaoMap()
                                  : nullptr;
    ITextureObject* refractionMap = m_lists != nullptr && m_lists->refractionNeeded != 0 &&
                                            m_pass->reflectionMaps != nullptr
                                        ? m_pass->reflectionMaps->getRefractionMap()
                                        : nullptr;
    ITextureObject* lightGridTexture = m_lightGridActive ? m_lightGrid->getGridTexture() : nullptr;
    ITextureObject* lightsTexture = m_lightGridActive ? m_lightGrid->getLightsTexture() : nullptr;
    const Vector3 camera = m_pass->cameraPosition;
    const auto bind = [&commands](const MaterialShader& shader, uint32_t entry, ITextureObject* texture) {
        const uint8_t slot = shader.getTextureSlot(entry);
        if (slot != MaterialShader::NoTextureSlot)
            commands.setFragmentTexture(slot, texture);
    };
    // A shape without a plane of this frame samples black, never the previous shape's map.
    ITextureObject* black =
        context != nullptr && context->blackTexture != nullptr ? context->blackTexture->getTextureObject() : nullptr;
    const auto bindReflection = [&](const MaterialShader& shader, const BxShape* shape) {
        if (shader.getTextureSlot(1 + MaterialShader::ReflectionMap) == MaterialShader::NoTextureSlot)
            return;
        ITextureObject* map = m_reflections != nullptr ? m_reflections->getShapeReflectionMap(shape) : nullptr;
        bind(shader, 1 + MaterialShader::ReflectionMap, map != nullptr ? map : black);
    };

    const MaterialShader* boundShader = nullptr;
    const BxMaterial* boundMaterial = nullptr;
    bool materialBound = false;
    IRasterizerState* boundRasterizer = nullptr;
    std::vector<const float*> overrides;
    size_t i = 0;
    // What the bound program takes, looked up once per program.
    bool readsDepth = false;
    bool takesReflection = false;
    uint16_t userSlot = MaterialShader::NoSlot;
    uint16_t instanceSlot = MaterialShader::NoSlot;
    PerDrawConstantLayout layout;
    layout.skinningBlockSize = SkinningConstantsSize;
    // In locals: the calls on the command buffer and the geometries are opaque, and the
    // vector's data and the context's flag would be reloaded after each of them.
    const size_t count = items.size();
    RenderQueueItem* const itemData = items.data();
    GeometryDrawArgs args;
    args.commandBuffer = &commands;
    args.statistics = &drawn;
    args.terrainFlag = context != nullptr ? context->terrainFlag : 0;
    // Mostly no draw of a pass reads its shape (a shadow pass): one look spares the look ahead.
    bool anyReadsShape = false;
    for (size_t k = 0; k < count; ++k)
        anyReadsShape |= readsShape(itemData[k]);
    const bool plainRuns = g_plainRuns;
    while (i < count) {
        fetchDrawsAhead(itemData, i, count, anyReadsShape);
        RenderQueueItem& item = itemData[i];
        const size_t step = item.instanceCount >= 2 ? item.instanceCount : 1;
        const MaterialShader& shader = *item.shader;
        if (&shader != boundShader) {
            boundShader = &shader;
            boundMaterial = nullptr;
            readsDepth = shader.getTextureSlot(1 + MaterialShader::SceneDepthMap) != MaterialShader::NoTextureSlot;
            takesReflection = shader.getTextureSlot(1 + MaterialShader::ReflectionMap) != MaterialShader::NoTextureSlot;
            userSlot = shader.getConstantBufferSlot(MaterialShader::UserConstants);
            instanceSlot = shader.getConstantBufferSlot(MaterialShader::InstanceData);
            layout.skinningSlot = shader.getConstantBufferSlot(MaterialShader::SkinningMatrices);
            layout.particleSlot = shader.getConstantBufferSlot(MaterialShader::ParticleSystemParams);
            commands.setProgram(shader.getProgram());
            const uint16_t viewSlot = shader.getConstantBufferSlot(MaterialShader::RenderArgParameters);
            if (viewSlot != MaterialShader::NoSlot && m_viewConstants != nullptr)
                commands.setConstantBuffer(viewSlot, m_viewConstants.get());
            if (m_lightGridActive) {
                bind(shader, 1 + MaterialShader::ClusterGridBuffer, lightGridTexture);
                bind(shader, 1 + MaterialShader::ClusterLightsBuffer, lightsTexture);
                // The grid holds the light bits itself: no index list is sampled.
                bind(shader, 1 + MaterialShader::ClusterLightIndexListBuffer, nullptr);
            }
            bind(shader, 1 + MaterialShader::EnvMap, envMap);
            bind(shader, 1 + MaterialShader::DepthShadowMap, shadowMap);
            bind(shader, 1 + MaterialShader::RefractionMap, refractionMap);
            if (depthMap != nullptr)
                bind(shader, 1 + MaterialShader::SceneDepthMap, depthMap);
            bind(shader, 1 + MaterialShader::AlphaMaskBuffer, alphaMask);
            bind(shader, 1 + MaterialShader::SsaoMap, ssaoMap);
            const uint8_t vertexSlot = shader.getTextureSlot(0);
            if (vertexSlot != MaterialShader::NoTextureSlot)
                commands.setVertexTexture(vertexSlot, foliageAnimation);
        }
        if (readsDepth && depthMap == nullptr) {
            if (!g_missingDepthLogged.exchange(true))
                LogManager::getInstance().printError(
                    "Error: No depth map available, but shape '%s' (%s) with material '%s' uses a custom shader which "
                    "requires reading depth data.\n",
                    item.shape->getName(), item.geometry->getName(), item.material->getName());
            i += step;
            continue;
        }
        if (item.material != boundMaterial) {
            boundMaterial = item.material;
            materialBound = item.material->bindTextures(commands, shader);
        }
        if (!materialBound) {
            i += step;
            continue;
        }
        if (item.rasterizerState != nullptr && item.rasterizerState != boundRasterizer) {
            boundRasterizer = item.rasterizerState;
            commands.setRasterizerState(boundRasterizer);
        }
        // An instanced run shares one draw: its first shape's map.
        if (takesReflection)
            bindReflection(shader, item.shape);
        // A program without user constants takes none: the overrides are not gathered for it.
        if (userSlot != MaterialShader::NoSlot) {
            overrides.assign(item.material->getNumCustomParameters(), nullptr);
            for (uint32_t p = 0; p < overrides.size(); ++p)
                overrides[p] = item.shape->getShaderParameterOverride(p, item.material);
            item.material->writeUserConstants(commands, shader, item.shape->getWorldMatrix(), overrides.data(),
                                              static_cast<uint32_t>(overrides.size()), camera,
                                              m_userConstantBufferPointers, item.fade);
        }
        args.subsetIndex = item.subset;
        const bool terrainRun = (item.itemFlags & RenderQueueItem::FlagTerrainRun) != 0;
        if (terrainRun) {
            // Patches always draw instanced: the shader places them by their instance data.
            const size_t patches = std::max<size_t>(step, 1);
            if (instanceSlot != MaterialShader::NoSlot && m_terrainInstances != nullptr) {
                auto* out = static_cast<uint8_t*>(commands.setDynamicConstants(instanceSlot, m_terrainInstances.get()));
                const float scale = m_view != nullptr     ? m_view->terrainLodDistanceFactor
                                    : context != nullptr ? context->terrainLodDistanceFactor
                                                         : 1.0f;
                for (size_t k = 0; out != nullptr && k < patches; ++k) {
                    const RenderQueueItem& instance = itemData[i + k];
                    if (!instance.shape->isOfClass(EntityClassId::TerrainPatchShape))
                        continue;
                    writeTerrainInstance(*instance.shape->getGeometry(), instance.subset,
                                         args.terrainFlag != 0, terrainViewer(*instance.shape, viewerCache), scale,
                                         out + 16 * k);
                }
                // The writes reach the draw only once committed.
                if (out != nullptr)
                    commands.setInlineConstants(instanceSlot, m_terrainInstances.get());
            }
            item.geometry->drawInstanced(args, static_cast<uint32_t>(patches));
        } else if (step >= 2) {
            if (instanceSlot != MaterialShader::NoSlot && m_instanceTransforms != nullptr) {
                auto* out = static_cast<float*>(commands.setDynamicConstants(instanceSlot, m_instanceTransforms.get()));
                for (size_t k = 0; out != nullptr && k < step; ++k)
                    writeInstanceTransform(itemData[i + k].shape->getWorldMatrix(), camera, out + 12 * k);
                if (out != nullptr)
                    commands.setInlineConstants(instanceSlot, m_instanceTransforms.get());
            }
            item.geometry->drawInstanced(args, static_cast<uint32_t>(step));
        } else {
            // Only skinned shapes and particle systems write per-draw blocks.
            if ((item.itemFlags & RenderQueueItem::FlagPerDrawBlocks) != 0)
                item.shape->fillInstanceData(*this, layout, m_skinningConstants.get(), m_particleConstants.get());
            item.geometry->draw(args);
        }
        i += step;
        // The draws after it that need nothing but the states it bound.
        if (plainRuns && materialBound && !takesReflection && userSlot == MaterialShader::NoSlot &&
            !(readsDepth && depthMap == nullptr))
            i = drawPlainRun(itemData, i, count, boundShader, boundMaterial, boundRasterizer, anyReadsShape, args);
    }
    if (stats != nullptr) {
        stats->vertexBuffers += drawn.drawCalls;
        stats->triangles += drawn.primitives;
        stats->vertices += drawn.vertices;
    }
    for (uint32_t unit = 0; unit < 16; ++unit) {
        commands.setVertexTexture(unit, nullptr);
        commands.setFragmentTexture(unit, nullptr);
    }
    commands.endDebugGroup();
}

void RenderQueue::writeInstanceTransform(const Matrix44& world, const Vector3& camera, float out[12])
{
    // The same rows as a draw's model matrix among its user constants.
    BxMaterial::writeModelMatrix(out, world, camera);
}

void* RenderQueue::map(uint32_t blockSlot, void* argument)
{
    if (m_commandBuffer == nullptr || argument == nullptr || blockSlot == PerDrawConstantLayout::NoBlock)
        return nullptr;
    return m_commandBuffer->setDynamicConstants(blockSlot, static_cast<IConstantBuffer*>(argument));
}

void RenderQueue::unmap(uint32_t /*blockSlot*/, void* /*argument*/) {}
