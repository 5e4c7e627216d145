/*
 * Each texel travels as one uint32_t, with its type index in the low bits and the other channels
 * above. A caller can snapshot a map with flatOf before running an engine operation, hand the
 * snapshot to model, and compare the returned Result and the texels with what the engine produced.
 * The model edits the FlatMap in place, so the snapshot must be taken first. Its scan comes from
 * the engine's own DensityMapParallelogram, so the spans are shared with the engine and only the
 * per-texel rules are independent.
 */
#pragma once

// Density maps of either storage filled from flat texel arrays, and a plain model of the
// modifier operations over those arrays, for differential tests and the fuzz target.

#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapFilter.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/densitymap/DensityMapParallelogram.h"
#include "engine/resource/ResourceTypeId.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace densitytest
{
// The defaults leave six channels above two type bits. numRanges and firstChannels matter for
// chunked storage, since makeMap passes a range count of zero otherwise.
struct Layout
{
    bool chunked = true;
    uint32_t width = 32;
    uint32_t height = 32;
    uint32_t numChannels = 8;
    uint32_t numTypeIndexChannels = 2;
    uint32_t numRanges = 1;
    uint32_t firstChannels[5] = {};
};

// Returns null when create fails, so a caller trying unusual layouts must check the pointer before
// using it.
inline std::unique_ptr<DensityMap> makeMap(const Layout& l)
{
    DensityMapDesc desc;
    desc.bitVector = l.chunked ? 0 : 1;
    desc.numChannels = l.numChannels;
    desc.numTypeIndexChannels = l.numTypeIndexChannels;
    desc.numCompressionRanges = l.chunked ? l.numRanges : 0;
    for (uint32_t k = 0; k < 5; ++k)
        desc.compressionRangeFirstChannel[k] = l.firstChannels[k];
    auto map = std::make_unique<DensityMap>("", ResourceTypeDensityMap, &desc, nullptr);
    if (!map->create(l.width, l.height, false))
        return nullptr;
    return map;
}

// Replaces all channels of the texel, type bits included, so callers pass the packed value, such
// as 2 | (3 << 2) for type 2 with value 3.
inline void writeTexel(DensityMap& map, uint32_t x, uint32_t y, uint32_t value)
{
    // A map with a store is chunked; without one the texel lives in the bit vector.
    if (map.getStore() != nullptr) {
        ChunkedBitSquare::writeValue(map.getStore(), x, y, 0, map.getNumChannels(), value);
        return;
    }
    const uint32_t n = map.getNumChannels();
    // Flat storage is row-major with n bits per texel, lowest channel first. In a 32 wide map of 8
    // channels, texel (4, 1) starts at bit 8 * (32 + 4) = 288.
    const uint32_t base = n * (y * map.getWidth() + x);
    for (uint32_t b = 0; b < n; ++b)
        map.getBitVector()->setBit(base + b, ((value >> b) & 1) != 0);
}

// Inverse of writeTexel for both storages; the bit layout here has to stay in step with the one
// used there.
inline uint32_t readTexel(const DensityMap& map, uint32_t x, uint32_t y)
{
    if (map.getStore() != nullptr)
        return map.getStore()->readTexel(x, y);
    const uint32_t n = map.getNumChannels();
    const uint32_t base = n * (y * map.getWidth() + x);
    uint32_t v = 0;
    for (uint32_t b = 0; b < n; ++b)
        v |= uint32_t(map.getBitVector()->getBit(base + b)) << b;
    return v;
}

inline std::vector<uint32_t> flat(const DensityMap& map)
{
    // Widening before the multiplication keeps the texel count from wrapping in 32 bits.
    std::vector<uint32_t> t(size_t(map.getWidth()) * map.getHeight());
    for (uint32_t y = 0; y < map.getHeight(); ++y)
        for (uint32_t x = 0; x < map.getWidth(); ++x)
            t[size_t(y) * map.getWidth() + x] = readTexel(map, x, y);
    return t;
}

// The texels are row-major and number width * height; the model indexes them without a bounds
// check.
struct FlatMap
{
    uint32_t width, height, numChannels, numTypeIndexChannels;
    std::vector<uint32_t> texels;
};

inline FlatMap flatOf(const DensityMap& map)
{
    return {map.getWidth(), map.getHeight(), map.getNumChannels(), map.getNumTypeIndexChannels(), flat(map)};
}

// The defaulted comparison covers all five fields, so a test can compare whole sequences of
// notifications.
struct Notification
{
    uint32_t x0, y0, x1, y1, changedTypesMask;
    bool operator==(const Notification&) const = default;
};

// Appends notifications in call order and never clears them, so a test that runs several
// operations must empty the list itself to tell them apart. Deletions leave no entry.
class RecordingListener : public DensityMap::DirtyListener
{
public:
    void onDensityMapChanged(DensityMap*, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t mask,
                             uint8_t) override
    {
        seen.push_back({x0, y0, x1, y1, mask});
    }
    void onDensityMapDeleted(DensityMap*) override {}
    std::vector<Notification> seen;
};

enum class Op { Get, Set, Add, SetType };

// The model returns ok as false only when mask and target sizes do not fit together. Those returns
// fill the fields by position, so reordering the members would silently change them.
struct Result
{
    uint32_t sum = 0, numPixels = 0, numPassedPixels = 0;
    int32_t netChange = 0;
    bool changed = false;
    uint32_t changedTypesMask = 0;
    bool typeChanged = false;
    bool ok = true;
};

// Shifting a 32-bit value by 32 is undefined, hence the separate case. maskOf(4) is 0xf and
// maskOf(0) is 0.
inline uint32_t maskOf(uint32_t n)
{
    return n >= 32 ? 0xffffffffu : (1u << n) - 1;
}

// The type and value tests can be switched off separately, because set and add need the type
// answer before they decide which value to test. The extracted value is written out even when the
// texel fails.
inline bool filterPasses(const DensityMapFilter& f, uint32_t numTypeIndexChannels, uint32_t v, bool useType = true,
                         bool useValue = true, uint32_t* valueOut = nullptr)
{
    // clip can move firstChannel up to the channel count, which is 32 on a full-width map, and a
    // shift by 32 would be undefined.
    const uint32_t value = f.firstChannel >= 32 ? 0 : (v >> f.firstChannel) & maskOf(f.numChannels);
    if (valueOut != nullptr)
        *valueOut = value;
    const uint32_t type = v & maskOf(numTypeIndexChannels);
    bool ok = true;
    // Mode 0 wants the given type, mode 2 takes any type, and other modes want a different type.
    if (useType)
        ok = f.typeCompareMode == 2 || (f.typeCompareMode == 0 ? type == f.typeIndex : type != f.typeIndex);
    // One shared bit satisfies mustHaveBits: a mask of 6 accepts the value 2. One shared bit with
    // mustNotHaveBits rejects.
    if (useValue)
        ok = ok && int64_t(value) >= f.minValue && int64_t(value) <= f.maxValue &&
             (f.mustHaveBits == 0 || (value & f.mustHaveBits)) && !(value & f.mustNotHaveBits);
    return ok;
}

// The first channel is limited before the count, so the subtraction cannot wrap. On 8 channels,
// first 6 with count 4 becomes 6 and 2, while first 10 becomes 8 with count 0, which reads as
// value 0.
inline DensityMapFilter clip(DensityMapFilter f, uint32_t numChannels)
{
    f.firstChannel = std::min(f.firstChannel, numChannels);
    f.numChannels = std::min(f.numChannels, numChannels - f.firstChannel);
    return f;
}

// Whether target texel (x, y) passes a mask laid over it at the integer scale.
inline bool maskPasses(const FlatMap& m, const DensityMapFilter& f, uint32_t tw, uint32_t th, uint32_t x, uint32_t y)
{
    // Gives the base-2 logarithm of a power of two and 0 for other ratios: 4 gives 2, 3 gives 0.
    auto shiftOf = [](uint32_t r) {
        uint32_t s = 0;
        if (r == 0 || (r & (r - 1)) != 0)
            return 0u;
        while ((1u << s) < r)
            ++s;
        return s;
    };
    // Here the mask is the coarser map or of equal size. A ratio of 3 leaves the coordinate
    // unscaled, so x = 50 on a 96 wide target over a 32 wide mask is held at column 31.
    if (tw >= m.width && th >= m.height) {
        const uint32_t mx = std::min(x >> shiftOf(tw / m.width), m.width - 1);
        const uint32_t my = std::min(y >> shiftOf(th / m.height), m.height - 1);
        return filterPasses(f, m.numTypeIndexChannels, m.texels[size_t(my) * m.width + mx]);
    }
    // With a finer mask, one passing texel in the covered block is enough. At a ratio of 2, target
    // column 5 looks at mask columns 10 and 11.
    const uint32_t rx = m.width / tw, ry = m.height / th;
    for (uint32_t k = 0; k < std::max(1u, ry); ++k)
        for (uint32_t l = 0; l < std::max(1u, rx); ++l) {
            const uint32_t mx = (x << shiftOf(rx)) + l, my = (y << shiftOf(ry)) + k;
            if (filterPasses(f, m.numTypeIndexChannels, m.texels[size_t(my) * m.width + mx]))
                return true;
        }
    return false;
}

// Both dimensions must agree on the direction. Equal sizes satisfy both directions.
inline bool compatible(uint32_t tw, uint32_t th, uint32_t mw, uint32_t mh, bool up)
{
    return up ? (tw >= mw && th >= mh) : (mw >= tw && mh >= th);
}

// The operation over the spans of a copy of the engine's scan, on flat arrays.
inline Result model(Op op, FlatMap& target, DensityMapParallelogramScan scan, DensityMapFilter main,
                    const FlatMap* m1, DensityMapFilter f1, const FlatMap* m2, DensityMapFilter f2, uint32_t value,
                    int32_t delta, int32_t newTypeIndex, int32_t shift)
{
    Result r;
    const uint32_t tw = target.width, th = target.height;
    main = clip(main, target.numChannels);
    if (m1 != nullptr)
        f1 = clip(f1, m1->numChannels);
    if (m2 != nullptr)
        f2 = clip(f2, m2->numChannels);
    // Two masks must lie on the same side of the target size: a 32 wide target with masks of 16
    // and 64 is refused before a texel is touched. A second mask requires a first, which is
    // dereferenced here.
    if (m2 != nullptr) {
        const bool up = compatible(tw, th, m1->width, m1->height, true) && compatible(tw, th, m2->width, m2->height, true);
        const bool down =
            compatible(tw, th, m1->width, m1->height, false) && compatible(tw, th, m2->width, m2->height, false);
        if (!up && !down)
            return Result{0, 0, 0, 0, false, 0, false, false};
    } else if (m1 != nullptr) {
        if (!compatible(tw, th, m1->width, m1->height, true) && !compatible(tw, th, m1->width, m1->height, false))
            return Result{0, 0, 0, 0, false, 0, false, false};
    }
    const uint32_t cm = maskOf(main.numChannels);
    const uint32_t tm = maskOf(target.numTypeIndexChannels);
    // Type 1 takes bit 0, and type 0 wraps round to bit 31.
    auto bit = [](uint32_t t) { return 1u << ((t - 1) & 31); };
    for (uint32_t y = scan.firstRow; y < scan.endRow; ++y) {
        DensityMapParallelogram::getRowRange(scan, y);
        for (uint32_t x = scan.rowFirstColumn; x < scan.rowEndColumn; ++x) {
            // Masked-out texels still count as visited, but not as passed.
            if ((m1 != nullptr && !maskPasses(*m1, f1, tw, th, x, y)) ||
                (m2 != nullptr && !maskPasses(*m2, f2, tw, th, x, y))) {
                ++r.numPixels;
                continue;
            }
            uint32_t& texel = target.texels[size_t(y) * tw + x];
            const uint32_t v = texel;
            uint32_t cv = 0;
            filterPasses(main, target.numTypeIndexChannels, v, false, false, &cv);
            const uint32_t ct = v & tm;
            ++r.numPixels;
            const bool typeOk = filterPasses(main, target.numTypeIndexChannels, v, true, false);
            // The shift is applied per texel and floored at zero, so value 3 with shift -5 adds
            // nothing instead of lowering the sum.
            auto addSum = [&](uint32_t c) { r.sum += uint32_t(std::max<int64_t>(0, int64_t(c) + shift)); };
            if (op == Op::Get || op == Op::SetType) {
                if (!filterPasses(main, target.numTypeIndexChannels, v))
                    continue;
                ++r.numPassedPixels;
                if (op == Op::Get) {
                    addSum(cv);
                    continue;
                }
                // A new type of -1 keeps the old one. Otherwise 0x0d (type 1, value 3) set to type
                // 2 becomes 0x0e, and the mask gains the bits of both types.
                if (newTypeIndex == -1 || (uint32_t(newTypeIndex) & tm) == ct)
                    continue;
                const uint32_t t = uint32_t(newTypeIndex) & tm;
                texel = (v & ~tm) | t;
                r.changed = r.typeChanged = true;
                r.changedTypesMask |= bit(t) | bit(ct);
                continue;
            }
            // Unlike get, set and add do not skip a texel of the wrong type. They treat its value
            // as 0, so it is still written when the value filter accepts 0.
            const uint32_t seen = typeOk ? cv : 0;
            DensityMapFilter valueOnly = main;
            // The value is already extracted, so the copied filter must read from bit 0 across the
            // full width instead of shifting a second time.
            valueOnly.firstChannel = 0;
            valueOnly.numChannels = 32;
            if (!filterPasses(valueOnly, 0, seen, false, true))
                continue;
            // The sum holds values from before the write, and only of texels whose type matched.
            if (typeOk)
                addSum(cv);
            ++r.numPassedPixels;
            uint32_t w;
            if (op == Op::Set) {
                w = value & cm;
            } else {
                // Additions saturate at the channel limits: 14 plus 5 in four channels stores 15
                // and adds 1 to netChange. The unsigned difference wraps, so a drop from 3 to 0
                // still counts as -3.
                const int64_t s = int64_t(seen) + delta;
                w = uint32_t(std::clamp<int64_t>(s, 0, cm));
                r.netChange = int32_t(uint32_t(r.netChange) + (w - seen));
            }
            const uint32_t chan = cm << main.firstChannel;
            if (newTypeIndex != -1) {
                const uint32_t t = uint32_t(newTypeIndex) & tm;
                // Type and value are replaced together. A difference anywhere in the texel sets
                // typeChanged, even if the type itself stayed the same.
                const uint32_t n = t | (v & ~tm & ~chan) | (w << main.firstChannel);
                if (n != v) {
                    texel = n;
                    r.changed = r.typeChanged = true;
                    r.changedTypesMask |= bit(t) | bit(ct);
                }
            } else if (cv != w) {
                texel = (v & ~chan) | (w << main.firstChannel);
                r.changed = true;
                r.changedTypesMask |= bit(ct);
            }
        }
    }
    return r;
}
} // namespace densitytest
