// The modifier kernels: one template per operation, instantiated by the storage of the
// target and of both masks, so that no texel loop asks which storage it reads.
#include "base/log/LogManager.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapModifier.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace
{
// 2^n - 1 and shifts with n taken modulo 32: a shift by 32 is undefined.
inline uint32_t lowMask(uint32_t n)
{
    return (1u << (n & 31)) - 1;
}

inline uint32_t typeBit(uint32_t typeIndex)
{
    return 1u << ((typeIndex - 1) & 31);
}

inline bool typePasses(uint32_t mode, uint32_t type, uint32_t typeIndex)
{
    return mode == DensityMapFilter::TypeCompareAlways ||
           (mode == DensityMapFilter::TypeCompareEqual ? type == typeIndex : type != typeIndex);
}

inline bool valuePasses(uint32_t value, int32_t minValue, int32_t maxValue, uint32_t mustHave, uint32_t mustNot)
{
    // Channel values have at most 16 bits, so the signed view is the value itself.
    const int32_t v = int32_t(value);
    return v >= minValue && v <= maxValue && (mustHave == 0 || (value & mustHave) != 0) && (value & mustNot) == 0;
}

inline bool statePasses(const DensityMapFilterState& f, uint32_t value, uint32_t type)
{
    return typePasses(f.typeCompareMode, type, f.typeIndex) &&
           valuePasses(value, f.minValue, f.maxValue, f.mustHaveBits, f.mustNotHaveBits);
}

// Texel readers of the two storages; mapWidth is the width of the map read.
struct ChunkedReader
{
    const ChunkedBitSquare* store;
    ChunkedReader(const ChunkedBitSquare* s, const DensityMap*) : store(s) {}
    uint32_t read(uint32_t x, uint32_t y) const { return store->readTexel(x, y); }
};

struct BitVectorReader
{
    uint8_t* const* pages;
    uint32_t width;
    uint32_t bitsPerPixel;
    uint32_t mask;
    BitVectorReader(const BitVector* bits, const DensityMap* map)
        : pages(bits->getPages()), width(map->getWidth()), bitsPerPixel(map->getNumChannels()),
          mask(lowMask(map->getNumChannels()) & 0xffff)
    {
    }
    uint32_t read(uint32_t x, uint32_t y) const
    {
        const uint32_t address = bitsPerPixel * (y * width + x);
        const uint32_t byte = address >> 3;
        const uint32_t inPage = byte & BitVector::PageByteMask;
        uint32_t word;
        if (inPage < BitVector::PageSize - 3) [[likely]] {
            std::memcpy(&word, pages[byte >> 16] + inPage, sizeof(word));
        } else {
            word = 0;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t b = byte + k;
                word |= uint32_t(pages[b >> 16][b & BitVector::PageByteMask]) << (8 * k);
            }
        }
        return (word >> (address & 7)) & mask;
    }
};

// Full values of count texels of one chunk row from in-chunk index first, each range decoded
// by its encoding in one loop instead of a call per texel and range.
inline void decodeChunkRow(const ChunkedBitSquare* store, ChunkedBitSquareChunk* const* slots, uint32_t first,
                           uint32_t count, uint32_t* out)
{
    const uint32_t ranges = store->getNumCompressionRanges();
    for (uint32_t k = 0; k < count; ++k)
        out[k] = 0;
    for (uint32_t r = 0; r < ranges; ++r) {
        const ChunkedBitSquareChunk* c = slots[r];
        const ChunkedBitSquare::Range& range = store->getRange(r);
        const uint32_t shift = range.firstChannel;
        const uint32_t mask = range.mask;
        if (c->isRaw()) {
            for (uint32_t k = 0; k < count; ++k)
                out[k] |= ChunkedBitSquareChunk::readValueNoPalette(c, first + k, 0, mask) << shift;
        } else if (c->bitsPerEntry == 0) {
            const uint32_t v = (uint32_t(c->palette[0]) & mask) << shift;
            for (uint32_t k = 0; k < count; ++k)
                out[k] |= v;
        } else if (c->bitsPerEntry == 1) {
            for (uint32_t k = 0; k < count; ++k)
                out[k] |= ChunkedBitSquareChunk::readValueTemplate<1>(c, first + k, 0, mask) << shift;
        } else {
            for (uint32_t k = 0; k < count; ++k)
                out[k] |= ChunkedBitSquareChunk::readValueTemplate<2>(c, first + k, 0, mask) << shift;
        }
    }
}

template <class Storage>
using ReaderOf = std::conditional_t<std::is_same_v<Storage, BitVector>, BitVectorReader, ChunkedReader>;

// How a mask map is laid over the target: integer ratios, shifts where they are powers of two.
struct MaskScale
{
    bool up = true;
    uint32_t shiftX = 0;
    uint32_t shiftY = 0;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    uint32_t lastX = 0;
    uint32_t lastY = 0;
};

uint32_t shiftOfRatio(uint32_t ratio)
{
    if (ratio == 0 || (ratio & (ratio - 1)) != 0)
        return 0;
    uint32_t s = 0;
    while ((1u << s) < ratio)
        ++s;
    return s;
}

MaskScale scaleOf(uint32_t tw, uint32_t th, uint32_t mw, uint32_t mh)
{
    MaskScale s;
    s.lastX = mw - 1;
    s.lastY = mh - 1;
    if (tw >= mw && th >= mh) {
        s.up = true;
        s.shiftX = shiftOfRatio(tw / mw);
        s.shiftY = shiftOfRatio(th / mh);
    } else {
        s.up = false;
        const uint32_t rx = mw / tw;
        const uint32_t ry = mh / th;
        s.shiftX = shiftOfRatio(rx);
        s.shiftY = shiftOfRatio(ry);
        s.blockWidth = std::max(1u, rx);
        s.blockHeight = std::max(1u, ry);
    }
    return s;
}

bool isScaledUp(uint32_t tw, uint32_t th, uint32_t mw, uint32_t mh)
{
    return tw >= mw && th >= mh;
}

bool isScaledDown(uint32_t tw, uint32_t th, uint32_t mw, uint32_t mh)
{
    return mw >= tw && mh >= th;
}

// One mask's settings, expanded once per call.
template <class Storage> struct MaskSampler
{
    ReaderOf<Storage> reader;
    MaskScale scale;
    uint32_t typeIndexMask;
    uint32_t firstChannel;
    uint32_t channelMask;
    uint32_t typeCompareMode;
    uint32_t typeIndex;
    int32_t minValue;
    int32_t maxValue;
    uint32_t mustHaveBits;
    uint32_t mustNotHaveBits;

    MaskSampler(const Storage* storage, const DensityMapFilter& f, const MaskScale& s)
        : reader(storage, f.densityMap), scale(s), typeIndexMask(lowMask(f.densityMap->getNumTypeIndexChannels())),
          firstChannel(f.firstChannel & 31), channelMask(lowMask(f.numChannels)), typeCompareMode(f.typeCompareMode),
          typeIndex(f.typeIndex), minValue(f.minValue), maxValue(f.maxValue), mustHaveBits(f.mustHaveBits),
          mustNotHaveBits(f.mustNotHaveBits)
    {
    }

    bool passes(uint32_t v) const
    {
        return typePasses(typeCompareMode, v & typeIndexMask, typeIndex) &&
               valuePasses((v >> firstChannel) & channelMask, minValue, maxValue, mustHaveBits, mustNotHaveBits);
    }

    bool test(uint32_t x, uint32_t y) const
    {
        if (scale.up) {
            // A ratio that is no power of two samples at shift 0 or 1 and could pass the
            // mask's last column or row: stay on it.
            const uint32_t mx = std::min(x >> scale.shiftX, scale.lastX);
            const uint32_t my = std::min(y >> scale.shiftY, scale.lastY);
            return passes(reader.read(mx, my));
        }
        const uint32_t x0 = x << scale.shiftX;
        const uint32_t y0 = y << scale.shiftY;
        for (uint32_t k = 0; k < scale.blockHeight; ++k) {
            for (uint32_t l = 0; l < scale.blockWidth; ++l) {
                if (passes(reader.read(x0 + l, y0 + k)))
                    return true;
            }
        }
        return false;
    }
};

template <> struct MaskSampler<std::nullptr_t>
{
};

void reportOneMask(uint32_t mw, uint32_t mh, uint32_t tw, uint32_t th)
{
    LogManager::getInstance().printError("DensityMapModifier: mask must either be scaled up or scaled down in both "
                                         "directions - mask size %ux%u and density map size %ux%u are incompatible\n",
                                         mw, mh, tw, th);
}

void reportTwoMasks(uint32_t mw, uint32_t mh, uint32_t m2w, uint32_t m2h, uint32_t tw, uint32_t th)
{
    LogManager::getInstance().printError(
        "DensityMapModifier: masks must either be scaled up or scaled down in both directions - mask size %ux%u, "
        "mask2 size %ux%u and density map size %ux%u are incompatible\n",
        mw, mh, m2w, m2h, tw, th);
}

// The body every kernel shares: scale checks, the scan, both masks, then the step on each
// texel that passed them. Writers notify the map once at the end.
template <bool Writes, class Target, class Mask, class Mask2, class Op, class Step>
uint32_t runKernel(DensityMap* map, Target* storage, const Mask* maskStorage, const Mask2* mask2Storage,
                   DensityMapParallelogramScan& scan, Op& op, const DensityMapFilter* mask,
                   const DensityMapFilter* mask2, Step step)
{
    constexpr bool HasMask = !std::is_same_v<Mask, std::nullptr_t>;
    constexpr bool HasMask2 = !std::is_same_v<Mask2, std::nullptr_t>;
    const uint32_t tw = map->getWidth();
    const uint32_t th = map->getHeight();

    MaskScale scale1;
    MaskScale scale2;
    if constexpr (HasMask2) {
        const uint32_t mw = mask->densityMap->getWidth(), mh = mask->densityMap->getHeight();
        const uint32_t m2w = mask2->densityMap->getWidth(), m2h = mask2->densityMap->getHeight();
        const bool up = isScaledUp(tw, th, mw, mh) && isScaledUp(tw, th, m2w, m2h);
        const bool down = isScaledDown(tw, th, mw, mh) && isScaledDown(tw, th, m2w, m2h);
        if (!up && !down) {
            reportTwoMasks(mw, mh, m2w, m2h, tw, th);
            return 0;
        }
        scale1 = scaleOf(tw, th, mw, mh);
        scale2 = scaleOf(tw, th, m2w, m2h);
    } else if constexpr (HasMask) {
        const uint32_t mw = mask->densityMap->getWidth(), mh = mask->densityMap->getHeight();
        if (!isScaledUp(tw, th, mw, mh) && !isScaledDown(tw, th, mw, mh)) {
            reportOneMask(mw, mh, tw, th);
            return 0;
        }
        scale1 = scaleOf(tw, th, mw, mh);
    }
    const auto sampler1 = [&] {
        if constexpr (HasMask)
            return MaskSampler<Mask>(maskStorage, *mask, scale1);
        else
            return MaskSampler<std::nullptr_t>{};
    }();
    const auto sampler2 = [&] {
        if constexpr (HasMask2)
            return MaskSampler<Mask2>(mask2Storage, *mask2, scale2);
        else
            return MaskSampler<std::nullptr_t>{};
    }();

    DensityMapPixelRef texel;
    texel.width = tw;
    texel.height = th;
    texel.bitsPerPixel = map->getNumChannels();
    texel.storage = storage;
    const ReaderOf<Target> reader(storage, map);

    // A scan made for a larger map still reads only this one.
    const uint32_t endRow = std::min(scan.endRow, th);
    for (uint32_t y = scan.firstRow; y < endRow; ++y) {
        DensityMapParallelogram::getRowRange(scan, y);
        const uint32_t endColumn = std::min(scan.rowEndColumn, tw);
        const auto visit = [&](uint32_t x, auto&& value) {
            if constexpr (HasMask) {
                if (!sampler1.test(x, y)) {
                    op.numPixels += 1;
                    return;
                }
            }
            if constexpr (HasMask2) {
                if (!sampler2.test(x, y)) {
                    op.numPixels += 1;
                    return;
                }
            }
            texel.x = x;
            texel.y = y;
            texel.value = value();
            step(op, texel);
        };
        if constexpr (std::is_same_v<Target, ChunkedBitSquare>) {
            // A chunk row at a time: its texels are decoded before any of them is written,
            // and a write changes only its own texel.
            uint32_t values[32];
            for (uint32_t x = scan.rowFirstColumn; x < endColumn;) {
                const uint32_t segmentEnd = std::min(endColumn, (x | 31) + 1);
                decodeChunkRow(storage, storage->getChunkSlots(x, y), ChunkedBitSquare::texelIndex(x, y),
                               segmentEnd - x, values);
                for (uint32_t k = 0; x < segmentEnd; ++x, ++k)
                    visit(x, [&] { return values[k]; });
            }
        } else {
            for (uint32_t x = scan.rowFirstColumn; x < endColumn; ++x)
                visit(x, [&] { return reader.read(x, y); });
        }
    }
    if constexpr (Writes) {
        const DensityMapFilterState& f = op.filter;
        if (f.changed != 0)
            map->notifyChanged(scan.firstColumn, scan.firstRow, scan.endColumn, scan.endRow, f.firstChannel,
                               f.numChannels, f.changedTypesMask, f.typeChanged, 1, 1);
    }
    return 1;
}

inline void getStep(DensityMapGetOperation& op, DensityMapPixelRef& texel)
{
    DensityMapFilterState& f = op.filter;
    f.currentValue = (texel.value >> f.firstChannel) & f.channelMask;
    f.currentType = texel.value & f.typeIndexMask;
    op.numPixels += 1;
    if (statePasses(f, f.currentValue, f.currentType)) {
        const int64_t shifted = int64_t(f.currentValue) + op.returnValueShift;
        op.sum += shifted > 0 ? uint32_t(shifted) : 0;
        op.numPassedPixels += 1;
    }
}

bool storageMissing(const DensityMap* map)
{
    const ChunkedBitSquare* store = map->getStore();
    if (store != nullptr)
        return store->isEmpty();
    const BitVector* bits = map->getBitVector();
    return bits == nullptr || bits->isEmpty();
}

// The dispatch every operation shares: null maps and freed storage are refused before the
// scan, then the instance is chosen by the storage of each mask map.
template <class Target, class Op, class Kernels>
uint32_t dispatch(DensityMap* map, Target* storage, DensityMapParallelogramScan& scan, Op& op,
                  const DensityMapFilter* mask, const DensityMapFilter* mask2, Kernels kernels)
{
    LogManager& log = LogManager::getInstance();
    if (map == nullptr || storage == nullptr || storageMissing(map)) {
        log.printError("DensityMapModifier: filter has NULL density map.\n");
        return 0;
    }
    if (mask == nullptr && mask2 == nullptr)
        return kernels(map, storage, static_cast<const std::nullptr_t*>(nullptr),
                       static_cast<const std::nullptr_t*>(nullptr), scan, op, mask, mask2);
    if (mask == nullptr || mask->densityMap == nullptr || storageMissing(mask->densityMap)) {
        log.printError("DensityMapModifier: mask has NULL density map.\n");
        return 0;
    }
    const ChunkedBitSquare* maskStore = mask->densityMap->getStore();
    const BitVector* maskBits = mask->densityMap->getBitVector();
    if (mask2 == nullptr) {
        if (maskStore != nullptr)
            return kernels(map, storage, maskStore, static_cast<const std::nullptr_t*>(nullptr), scan, op, mask,
                           mask2);
        return kernels(map, storage, maskBits, static_cast<const std::nullptr_t*>(nullptr), scan, op, mask, mask2);
    }
    if (mask2->densityMap == nullptr || storageMissing(mask2->densityMap)) {
        log.printError("DensityMapModifier: mask2 has NULL density map.\n");
        return 0;
    }
    const ChunkedBitSquare* mask2Store = mask2->densityMap->getStore();
    const BitVector* mask2Bits = mask2->densityMap->getBitVector();
    if (maskStore != nullptr) {
        if (mask2Store != nullptr)
            return kernels(map, storage, maskStore, mask2Store, scan, op, mask, mask2);
        return kernels(map, storage, maskStore, mask2Bits, scan, op, mask, mask2);
    }
    if (mask2Store != nullptr)
        return kernels(map, storage, maskBits, mask2Store, scan, op, mask, mask2);
    return kernels(map, storage, maskBits, mask2Bits, scan, op, mask, mask2);
}

// A filter whose channel range is cut to its map: a range from or past the end is empty.
DensityMapFilter clipped(const DensityMapFilter& f)
{
    DensityMapFilter c = f;
    if (c.densityMap != nullptr) {
        const uint32_t n = c.densityMap->getNumChannels();
        c.firstChannel = std::min(c.firstChannel, n);
        c.numChannels = std::min(c.numChannels, n - c.firstChannel);
    }
    return c;
}

DensityMapFilterState stateOf(const DensityMapFilter& f)
{
    DensityMapFilterState s;
    s.densityMap = f.densityMap;
    s.numTypeIndexChannels = f.densityMap->getNumTypeIndexChannels();
    s.firstChannel = f.firstChannel;
    s.numChannels = f.numChannels;
    s.channelMask = lowMask(f.numChannels);
    s.typeIndexMask = lowMask(s.numTypeIndexChannels);
    s.preservedBitsMask = (~0u << (s.numTypeIndexChannels & 31)) & ~(s.channelMask << (f.firstChannel & 31));
    s.typeCompareMode = f.typeCompareMode;
    s.typeIndex = f.typeIndex;
    s.minValue = f.minValue;
    s.maxValue = f.maxValue;
    s.mustHaveBits = f.mustHaveBits;
    s.mustNotHaveBits = f.mustNotHaveBits;
    return s;
}

// Clipped copies of the filters for one operation.
struct ClippedFilters
{
    DensityMapFilter main;
    DensityMapFilter mask;
    DensityMapFilter mask2;
    const DensityMapFilter* maskPointer = nullptr;
    const DensityMapFilter* mask2Pointer = nullptr;

    ClippedFilters(const DensityMapFilter& filter, const DensityMapFilter* m, const DensityMapFilter* m2)
        : main(clipped(filter))
    {
        if (m != nullptr) {
            mask = clipped(*m);
            maskPointer = &mask;
        }
        if (m2 != nullptr) {
            mask2 = clipped(*m2);
            mask2Pointer = &mask2;
        }
    }
};

template <class Op, class Dispatch>
uint32_t runOperation(Op& op, DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                      const DensityMapFilter* mask, const DensityMapFilter* mask2, Dispatch dispatcher)
{
    if (filter == nullptr || filter->densityMap == nullptr) {
        LogManager::getInstance().printError("DensityMapModifier: filter has NULL density map.\n");
        return 0;
    }
    const ClippedFilters filters(*filter, mask, mask2);
    op.filter = stateOf(filters.main);
    DensityMap* map = filters.main.densityMap;
    if (map->getStore() != nullptr)
        return dispatcher(map, map->getStore(), scan, op, filters.maskPointer, filters.mask2Pointer);
    return dispatcher(map, map->getBitVector(), scan, op, filters.maskPointer, filters.mask2Pointer);
}

template <class T> void setOut(T* out, T value)
{
    if (out != nullptr)
        *out = value;
}
} // namespace

template <class Target, class Mask, class Mask2>
uint32_t DensityMapModifier::executeGetKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                              const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                              DensityMapGetOperation& op, const DensityMapFilter* mask,
                                              const DensityMapFilter* mask2)
{
    return runKernel<false>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2, getStep);
}

template <class Target, class Mask, class Mask2>
uint32_t DensityMapModifier::executeSetKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                              const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                              DensityMapSetOperation& op, const DensityMapFilter* mask,
                                              const DensityMapFilter* mask2)
{
    if constexpr (std::is_same_v<Target, BitVector>)
        return runKernel<true>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2, setPixelBitVector);
    else
        return runKernel<true>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2, setPixelChunked);
}

template <class Target, class Mask, class Mask2>
uint32_t DensityMapModifier::executeAddKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                              const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                              DensityMapAddOperation& op, const DensityMapFilter* mask,
                                              const DensityMapFilter* mask2)
{
    if constexpr (std::is_same_v<Target, BitVector>)
        return runKernel<true>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2, addPixelBitVector);
    else
        return runKernel<true>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2, addPixelChunked);
}

template <class Target, class Mask, class Mask2>
uint32_t DensityMapModifier::executeSetTypeKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                                  const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                                  DensityMapSetTypeOperation& op, const DensityMapFilter* mask,
                                                  const DensityMapFilter* mask2)
{
    if constexpr (std::is_same_v<Target, BitVector>)
        return runKernel<true>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2, setTypePixelBitVector);
    else
        return runKernel<true>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2, setTypePixelChunked);
}

#define DENSITY_MAP_DISPATCHER(NAME, KERNEL, OP, TARGET)                                                            \
    uint32_t DensityMapModifier::NAME(DensityMap* map, TARGET* storage, DensityMapParallelogramScan& scan, OP& op,  \
                                      const DensityMapFilter* mask, const DensityMapFilter* mask2)                 \
    {                                                                                                               \
        return dispatch(map, storage, scan, op, mask, mask2,                                                        \
                        [](DensityMap* m, TARGET* s, const auto* ms, const auto* m2s, DensityMapParallelogramScan& sc, \
                           OP& o, const DensityMapFilter* f1, const DensityMapFilter* f2) {                         \
                            return KERNEL(m, s, ms, m2s, sc, o, f1, f2);                                            \
                        });                                                                                         \
    }

DENSITY_MAP_DISPATCHER(executeGetDispatch, executeGetKernel, DensityMapGetOperation, ChunkedBitSquare)
DENSITY_MAP_DISPATCHER(executeGetDispatch, executeGetKernel, DensityMapGetOperation, BitVector)
DENSITY_MAP_DISPATCHER(executeSetDispatch, executeSetKernel, DensityMapSetOperation, ChunkedBitSquare)
DENSITY_MAP_DISPATCHER(executeSetDispatch, executeSetKernel, DensityMapSetOperation, BitVector)
DENSITY_MAP_DISPATCHER(executeAddDispatch, executeAddKernel, DensityMapAddOperation, ChunkedBitSquare)
DENSITY_MAP_DISPATCHER(executeAddDispatch, executeAddKernel, DensityMapAddOperation, BitVector)
DENSITY_MAP_DISPATCHER(executeSetTypeDispatch, executeSetTypeKernel, DensityMapSetTypeOperation, ChunkedBitSquare)
DENSITY_MAP_DISPATCHER(executeSetTypeDispatch, executeSetTypeKernel, DensityMapSetTypeOperation, BitVector)
#undef DENSITY_MAP_DISPATCHER

namespace
{
// Writes the ranges of a chunked texel whose bits differ between its old and new full value;
// a write may replace the range's chunk, whose new pointer goes back into the table.
inline void writeChunkedTexel(const DensityMapPixelRef& texel, uint32_t newValue)
{
    auto* store = static_cast<ChunkedBitSquare*>(texel.storage);
    ChunkedBitSquareChunk** slots = store->getChunkSlots(texel.x, texel.y);
    const uint32_t i = ChunkedBitSquare::texelIndex(texel.x, texel.y);
    const uint32_t ranges = store->getNumCompressionRanges();
    const uint32_t differing = newValue ^ texel.value;
    for (uint32_t k = 0; k < ranges; ++k) {
        const ChunkedBitSquare::Range& range = store->getRange(k);
        if (((differing >> range.firstChannel) & range.mask) == 0)
            continue;
        ChunkedBitSquareChunk* c = slots[k];
        slots[k] = c->write(c, i, 0, range.mask, newValue >> range.firstChannel);
    }
}

// The value-only write of set and add on chunked storage: channels outside the range keep
// their bits, so only the ranges the channels fall in are written.
inline void writeChunkedValue(DensityMapFilterState& f, const DensityMapPixelRef& texel, uint32_t w)
{
    const uint32_t shift = f.firstChannel & 31;
    writeChunkedTexel(texel, (texel.value & ~(f.channelMask << shift)) | (w << shift));
    f.changed = 1;
    f.changedTypesMask |= typeBit(f.currentType);
}
} // namespace

// Set and add share the test of steps 1 to 5: the value seen is 0 on a texel of another type.
namespace
{
template <class Op> inline bool passValueStep(Op& op, const DensityMapPixelRef& texel, uint32_t& seen)
{
    DensityMapFilterState& f = op.filter;
    f.currentValue = (texel.value >> f.firstChannel) & f.channelMask;
    f.currentType = texel.value & f.typeIndexMask;
    op.numPixels += 1;
    const bool typeOk = typePasses(f.typeCompareMode, f.currentType, f.typeIndex);
    seen = typeOk ? f.currentValue : 0;
    if (!valuePasses(seen, f.minValue, f.maxValue, f.mustHaveBits, f.mustNotHaveBits))
        return false;
    if (typeOk) {
        const int64_t shifted = int64_t(f.currentValue) + op.returnValueShift;
        op.sum += shifted > 0 ? uint32_t(shifted) : 0;
    }
    op.numPassedPixels += 1;
    return true;
}
} // namespace

void DensityMapModifier::setPixelChunked(DensityMapSetOperation& op, DensityMapPixelRef& texel)
{
    uint32_t seen;
    if (!passValueStep(op, texel, seen))
        return;
    DensityMapFilterState& f = op.filter;
    const uint32_t w = op.value & f.channelMask;
    if (op.newTypeIndex != -1) {
        writeTypedPixelChunked(f, texel, w, uint32_t(op.newTypeIndex) & f.typeIndexMask);
    } else if (f.currentValue != w) {
        writeChunkedValue(f, texel, w);
    }
}

void DensityMapModifier::setPixelBitVector(DensityMapSetOperation& op, DensityMapPixelRef& texel)
{
    uint32_t seen;
    if (!passValueStep(op, texel, seen))
        return;
    DensityMapFilterState& f = op.filter;
    const uint32_t w = op.value & f.channelMask;
    if (op.newTypeIndex != -1)
        writeTypedPixelBitVector(f, texel, w, uint32_t(op.newTypeIndex) & f.typeIndexMask);
    else
        writePixelValueBitVector(f, texel, w);
}

namespace
{
inline uint32_t addedValue(DensityMapAddOperation& op, uint32_t seen)
{
    const int64_t sum = int64_t(seen) + op.delta;
    const uint32_t w = sum < 0 ? 0 : sum > int64_t(op.filter.channelMask) ? op.filter.channelMask : uint32_t(sum);
    op.netChange = int32_t(uint32_t(op.netChange) + (w - seen));
    return w;
}
} // namespace

void DensityMapModifier::addPixelChunked(DensityMapAddOperation& op, DensityMapPixelRef& texel)
{
    uint32_t seen;
    if (!passValueStep(op, texel, seen))
        return;
    DensityMapFilterState& f = op.filter;
    const uint32_t w = addedValue(op, seen);
    if (op.newTypeIndex != -1) {
        writeTypedPixelChunked(f, texel, w, uint32_t(op.newTypeIndex) & f.typeIndexMask);
    } else if (f.currentValue != w) {
        writeChunkedValue(f, texel, w);
    }
}

void DensityMapModifier::addPixelBitVector(DensityMapAddOperation& op, DensityMapPixelRef& texel)
{
    uint32_t seen;
    if (!passValueStep(op, texel, seen))
        return;
    DensityMapFilterState& f = op.filter;
    const uint32_t w = addedValue(op, seen);
    if (op.newTypeIndex != -1)
        writeTypedPixelBitVector(f, texel, w, uint32_t(op.newTypeIndex) & f.typeIndexMask);
    else
        writePixelValueBitVector(f, texel, w);
}

namespace
{
// The new type of a setType step, or false when the texel is not rewritten.
inline bool setTypeTarget(DensityMapSetTypeOperation& op, const DensityMapPixelRef& texel, uint32_t& t)
{
    DensityMapFilterState& f = op.filter;
    f.currentValue = (texel.value >> f.firstChannel) & f.channelMask;
    f.currentType = texel.value & f.typeIndexMask;
    op.numPixels += 1;
    if (!statePasses(f, f.currentValue, f.currentType))
        return false;
    op.numPassedPixels += 1;
    if (op.newTypeIndex == -1)
        return false;
    t = uint32_t(op.newTypeIndex) & f.typeIndexMask;
    if (t == f.currentType)
        return false;
    f.changed = 1;
    f.typeChanged = 1;
    f.changedTypesMask |= typeBit(t) | typeBit(f.currentType);
    return true;
}
} // namespace

void DensityMapModifier::setTypePixelChunked(DensityMapSetTypeOperation& op, DensityMapPixelRef& texel)
{
    uint32_t t;
    if (setTypeTarget(op, texel, t))
        ChunkedBitSquare::writeValue(static_cast<ChunkedBitSquare*>(texel.storage), texel.x, texel.y, 0,
                                     op.filter.numTypeIndexChannels, t);
}

void DensityMapModifier::setTypePixelBitVector(DensityMapSetTypeOperation& op, DensityMapPixelRef& texel)
{
    uint32_t t;
    if (setTypeTarget(op, texel, t))
        writeBitField(*static_cast<BitVector*>(texel.storage), texel.bitsPerPixel * (texel.y * texel.width + texel.x),
                      op.filter.numTypeIndexChannels, t);
}

void DensityMapModifier::writeTypedPixelChunked(DensityMapFilterState& state, DensityMapPixelRef& texel,
                                                uint32_t value, uint32_t typeIndex)
{
    const uint32_t v = texel.value;
    const uint32_t n = typeIndex | (v & state.preservedBitsMask) | (value << (state.firstChannel & 31));
    if (n == v)
        return;
    writeChunkedTexel(texel, n);
    state.changed = 1;
    state.typeChanged = 1;
    state.changedTypesMask |= typeBit(typeIndex) | typeBit(state.currentType);
}

void DensityMapModifier::writeTypedPixelBitVector(DensityMapFilterState& state, DensityMapPixelRef& texel,
                                                  uint32_t value, uint32_t typeIndex)
{
    const uint32_t v = texel.value;
    const uint32_t n = typeIndex | (v & state.preservedBitsMask) | (value << (state.firstChannel & 31));
    if (n == v)
        return;
    writeBitField(*static_cast<BitVector*>(texel.storage), texel.bitsPerPixel * (texel.y * texel.width + texel.x),
                  texel.bitsPerPixel, n);
    state.changed = 1;
    state.typeChanged = 1;
    state.changedTypesMask |= typeBit(typeIndex) | typeBit(state.currentType);
}

void DensityMapModifier::writePixelValueBitVector(DensityMapFilterState& state, DensityMapPixelRef& texel,
                                                  uint32_t value)
{
    if (value == state.currentValue)
        return;
    writeBitField(*static_cast<BitVector*>(texel.storage),
                  state.firstChannel + texel.bitsPerPixel * (texel.y * texel.width + texel.x), state.numChannels,
                  value);
    state.changed = 1;
    state.changedTypesMask |= typeBit(state.currentType);
}

void DensityMapModifier::writeBitField(BitVector& bits, uint32_t address, uint32_t numBits, uint32_t value)
{
    uint8_t* const* pages = bits.getPages();
    const uint32_t byte = address >> 3;
    const uint32_t inPage = byte & BitVector::PageByteMask;
    const uint32_t s = address & 7;
    const uint32_t m = lowMask(numBits) << s;
    const uint32_t field = (value << s) & m;
    if (inPage < BitVector::PageSize - 3) [[likely]] {
        uint8_t* at = pages[byte >> 16] + inPage;
        uint32_t word;
        std::memcpy(&word, at, sizeof(word));
        word = (word & ~m) | field;
        std::memcpy(at, &word, sizeof(word));
        return;
    }
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t b = byte + k;
        uint8_t& at = pages[b >> 16][b & BitVector::PageByteMask];
        const uint32_t km = (m >> (8 * k)) & 0xff;
        at = uint8_t((at & ~km) | ((field >> (8 * k)) & km));
    }
}

uint32_t DensityMapModifier::executeGet(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                                        const DensityMapFilter* mask, const DensityMapFilter* mask2,
                                        int32_t returnValueShift, uint32_t* numPixels, uint32_t* numPassedPixels)
{
    DensityMapGetOperation op;
    op.returnValueShift = returnValueShift;
    const bool ok = runOperation(op, scan, filter, mask, mask2, [](auto&&... a) { return executeGetDispatch(a...); }) != 0;
    setOut(numPixels, ok ? op.numPixels : 0u);
    setOut(numPassedPixels, ok ? op.numPassedPixels : 0u);
    return ok ? op.sum : 0;
}

uint32_t DensityMapModifier::executeSet(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                                        const DensityMapFilter* mask, const DensityMapFilter* mask2, uint32_t value,
                                        int32_t newTypeIndex, int32_t returnValueShift, uint32_t* numPixels,
                                        uint32_t* numPassedPixels)
{
    DensityMapSetOperation op;
    op.value = value;
    op.newTypeIndex = newTypeIndex;
    op.returnValueShift = returnValueShift;
    const bool ok = runOperation(op, scan, filter, mask, mask2, [](auto&&... a) { return executeSetDispatch(a...); }) != 0;
    setOut(numPixels, ok ? op.numPixels : 0u);
    setOut(numPassedPixels, ok ? op.numPassedPixels : 0u);
    return ok ? op.sum : 0;
}

uint32_t DensityMapModifier::executeAdd(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                                        const DensityMapFilter* mask, const DensityMapFilter* mask2, int32_t delta,
                                        int32_t newTypeIndex, int32_t returnValueShift, uint32_t* numPixels,
                                        uint32_t* numPassedPixels, int32_t* netChange)
{
    DensityMapAddOperation op;
    op.delta = delta;
    op.newTypeIndex = newTypeIndex;
    op.returnValueShift = returnValueShift;
    const bool ok = runOperation(op, scan, filter, mask, mask2, [](auto&&... a) { return executeAddDispatch(a...); }) != 0;
    setOut(numPixels, ok ? op.numPixels : 0u);
    setOut(numPassedPixels, ok ? op.numPassedPixels : 0u);
    setOut(netChange, ok ? op.netChange : 0);
    return ok ? op.sum : 0;
}

void DensityMapModifier::executeSetType(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                                        const DensityMapFilter* mask, const DensityMapFilter* mask2,
                                        int32_t newTypeIndex, uint32_t* numPixels, uint32_t* numPassedPixels)
{
    DensityMapSetTypeOperation op;
    op.newTypeIndex = newTypeIndex;
    const bool ok =
        runOperation(op, scan, filter, mask, mask2, [](auto&&... a) { return executeSetTypeDispatch(a...); }) != 0;
    setOut(numPixels, ok ? op.numPixels : 0u);
    setOut(numPassedPixels, ok ? op.numPassedPixels : 0u);
}

uint32_t DensityMapModifier::sumChannelValuesInRect(const DensityMapModifier& handle, int32_t x, int32_t y,
                                                    int32_t width, int32_t height, uint32_t firstChannel,
                                                    uint32_t numChannels, uint32_t typeCompareMode, uint32_t typeIndex)
{
    const ChunkedBitSquare* store = handle.chunkedStorage;
    if (store == nullptr || store->isEmpty() || handle.width == 0 || handle.height == 0)
        return 0;
    const uint32_t channelMask = lowMask(numChannels);
    const uint32_t typeIndexMask = lowMask(handle.numTypeIndexChannels);
    const uint32_t shift = firstChannel & 31;
    const int64_t lastColumn = int64_t(handle.width) - 1;
    const int64_t lastRow = int64_t(handle.height) - 1;
    uint32_t sum = 0;
    for (int32_t i = 0; i < height; ++i) {
        const uint32_t row = uint32_t(std::clamp(int64_t(y) + i, int64_t(0), lastRow));
        for (int32_t j = 0; j < width; ++j) {
            const uint32_t column = uint32_t(std::clamp(int64_t(x) + j, int64_t(0), lastColumn));
            const uint32_t texel = store->readTexel(column, row);
            if (typePasses(typeCompareMode, texel & typeIndexMask, typeIndex))
                sum += (texel >> shift) & channelMask;
        }
    }
    return sum;
}
