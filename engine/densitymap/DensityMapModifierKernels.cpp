// The modifier kernels: one template per operation, instantiated by the storage of the
// target and of both masks, so that no texel loop asks which storage it reads.
#include "base/log/LogManager.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/densitymap/DensityMapChunkRuns.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace
{
// 2^n - 1 and shifts with n taken modulo 32: a shift by 32 is undefined.
inline uint32_t lowMask(uint32_t n)
{
    // Counts from 0 to 31 give the mask of that many low bits: lowMask(4) is 15 and lowMask(0) is
    // 0. A count of 32 is taken as 0 and gives 0, so full runs of 32 texels need lowBits instead.
    return (1u << (n & 31)) - 1;
}

// Maps a type index to its bit in changedTypesMask: type 1 is bit 0 and type 5 is bit 4. Type 0
// wraps round to bit 31, which it shares with type 32.
inline uint32_t typeBit(uint32_t typeIndex)
{
    return 1u << ((typeIndex - 1) & 31);
}

// A mode other than always and equal is taken as not equal.
inline bool typePasses(uint32_t mode, uint32_t type, uint32_t typeIndex)
{
    return mode == DensityMapFilter::TypeCompareAlways ||
           (mode == DensityMapFilter::TypeCompareEqual ? type == typeIndex : type != typeIndex);
}

// Both bounds are inclusive. One bit of mustHave is enough to pass and a mustHave of 0 switches
// that test off, while a single bit of mustNot rejects the value. With mustHave 6 and mustNot 1,
// the values 2 and 4 pass these two tests, 3 and 8 do not.
inline bool valuePasses(uint32_t value, int32_t minValue, int32_t maxValue, uint32_t mustHave, uint32_t mustNot)
{
    // Channel values have at most 16 bits, so the signed view is the value itself.
    const int32_t v = int32_t(value);
    return v >= minValue && v <= maxValue && (mustHave == 0 || (value & mustHave) != 0) && (value & mustNot) == 0;
}

// Rejects a texel of another type outright, which is what setTypeTarget needs. Set and add cannot
// use it, because they test such a texel with a value of 0 instead.
inline bool statePasses(const DensityMapFilterState& f, uint32_t value, uint32_t type)
{
    return typePasses(f.typeCompareMode, type, f.typeIndex) &&
           valuePasses(value, f.minValue, f.maxValue, f.mustHaveBits, f.mustNotHaveBits);
}

// A filter's test on full texel values with the type mode and the optional bit tests turned
// into flags, so that a texel loop holds no branch on the filter's settings.
struct TexelTest
{
    // The type index sits in a texel's low bits and the channel range starts firstChannel bits up,
    // so one shift and one mask give the channel value.
    uint32_t firstChannel = 0;
    uint32_t channelMask = 0;
    uint32_t typeIndexMask = 0;
    uint32_t typeIndex = 0;
    // Also true in the always mode, where anyType overrides it in typeOk.
    bool notEqual = false;
    bool anyType = true;
    int32_t minValue = 0;
    int32_t maxValue = 0;
    uint32_t mustHaveBits = 0;
    // Kept as a flag because an empty set of required bits must let each value pass, while (c & 0)
    // != 0 would let none pass.
    bool noMustHave = true;
    uint32_t mustNotHaveBits = 0;

    TexelTest() = default;
    // first is reduced to 0 to 31 so that valueOf cannot shift by a whole word. A range clipped to
    // no channels gets a channelMask of 0, and its texels then read as value 0.
    TexelTest(uint32_t first, uint32_t numChannels, uint32_t numTypeIndexChannels, uint32_t mode, uint32_t type,
              int32_t min, int32_t max, uint32_t mustHave, uint32_t mustNot)
        : firstChannel(first & 31), channelMask(lowMask(numChannels)), typeIndexMask(lowMask(numTypeIndexChannels)),
          typeIndex(type), notEqual(mode != DensityMapFilter::TypeCompareEqual),
          anyType(mode == DensityMapFilter::TypeCompareAlways), minValue(min), maxValue(max), mustHaveBits(mustHave),
          noMustHave(mustHave == 0), mustNotHaveBits(mustNot)
    {
    }
    explicit TexelTest(const DensityMapFilterState& f)
        : TexelTest(f.firstChannel, f.numChannels, f.numTypeIndexChannels, f.typeCompareMode, f.typeIndex,
                    f.minValue, f.maxValue, f.mustHaveBits, f.mustNotHaveBits)
    {
    }

    uint32_t valueOf(uint32_t v) const { return (v >> firstChannel) & channelMask; }
    // notEqual flips the comparison and anyType then overrides it. The single | works out both
    // sides, which avoids the branch that || would allow.
    bool typeOk(uint32_t v) const { return (((v & typeIndexMask) == typeIndex) != notEqual) | anyType; }
    bool valueOk(uint32_t c) const
    {
        // Channel values have at most 16 bits, so the signed view is the value itself.
        const int32_t s = int32_t(c);
        // Must agree with valuePasses: the per-texel steps use that function and the run loops use
        // this one, and both have to accept the same values.
        return (s >= minValue) & (s <= maxValue) & (((c & mustHaveBits) != 0) | noMustHave) &
               ((c & mustNotHaveBits) == 0);
    }
    bool passes(uint32_t v) const { return (unsigned(typeOk(v)) & unsigned(valueOk(valueOf(v)))) != 0; }
};

// Bits 0 to count - 1 set, count at most 32.
inline uint32_t lowBits(uint32_t count)
{
    // A shift by 32 is undefined, so the full run has its own case: lowBits(5) is 31 and
    // lowBits(32) has all bits set.
    return count >= 32 ? ~0u : (1u << count) - 1;
}

// Texel readers of the two storages: one texel, or count texels of a row.
struct ChunkedReader
{
    const ChunkedBitSquare* store;
    ChunkedReader(const ChunkedBitSquare* s, const DensityMap*) : store(s) {}
    uint32_t read(uint32_t x, uint32_t y) const { return store->readTexel(x, y); }
    void readRow(uint32_t x, uint32_t y, uint32_t count, uint32_t* out) const
    {
        // A chunk row holds 32 texels, so the row is cut at each multiple of 32: x 30 with count 5
        // decodes texels 30 and 31 from one chunk and 32 to 34 from the next.
        while (count > 0) {
            const uint32_t n = std::min(count, 32 - (x & 31));
            DensityMapChunkRuns::decodeChunkRow(store, store->getChunkSlots(x, y), ChunkedBitSquare::texelIndex(x, y), n,
                                                out);
            x += n;
            out += n;
            count -= n;
        }
    }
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
        // Texels are packed without padding, also from one row to the next. With 10 bits per
        // texel, texel (3, 0) starts at bit 30, which is byte 3 with a shift of 6.
        const uint32_t address = bitsPerPixel * (y * width + x);
        const uint32_t byte = address >> 3;
        const uint32_t inPage = byte & BitVector::PageByteMask;
        uint32_t word;
        // A field of at most 16 bits that starts at bit 0 to 7 of its byte ends within 23 bits, so
        // three bytes hold it. The 4-byte load is taken only where its last byte is still in this
        // page.
        if (inPage < BitVector::PageSize - 3) [[likely]] {
            std::memcpy(&word, pages[byte >> 16] + inPage, sizeof(word));
        } else {
            // Near the end of a page the bytes are fetched one at a time, each with its own page
            // lookup, because the next page need not follow this one in memory.
            word = 0;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t b = byte + k;
                word |= uint32_t(pages[b >> 16][b & BitVector::PageByteMask]) << (8 * k);
            }
        }
        return (word >> (address & 7)) & mask;
    }
    void readRow(uint32_t x, uint32_t y, uint32_t count, uint32_t* out) const
    {
        // count must be at least 1, since the last texel's address is worked out from count - 1.
        const uint32_t first = bitsPerPixel * (y * width + x);
        const uint32_t firstByte = first >> 3;
        const uint32_t lastByte = (first + bitsPerPixel * (count - 1)) >> 3;
        const uint32_t inPage = firstByte & BitVector::PageByteMask;
        if (inPage + (lastByte - firstByte) < BitVector::PageSize - 3) [[likely]] {
            // Every texel's 32-bit load stays inside the first texel's page.
            const uint8_t* at = pages[firstByte >> 16] + inPage;
            // p is the bit offset from the first texel's byte, not from the start of the map: for
            // 10-bit texels that start at bit 30 it runs 6, 16, 26.
            for (uint32_t k = 0, p = first & 7; k < count; ++k, p += bitsPerPixel) {
                uint32_t word;
                std::memcpy(&word, at + (p >> 3), sizeof(word));
                out[k] = (word >> (p & 7)) & mask;
            }
            return;
        }
        // A run that comes too close to the page's end goes through read, which looks up the page
        // anew for each texel.
        for (uint32_t k = 0; k < count; ++k)
            out[k] = read(x + k, y);
    }
};

template <class Storage>
using ReaderOf = std::conditional_t<std::is_same_v<Storage, BitVector>, BitVectorReader, ChunkedReader>;

// How a mask map is laid over the target: integer ratios, shifts where they are powers of two.
struct MaskScale
{
    // True when one mask texel covers one or more target texels, false when one target texel
    // covers a block of mask texels.
    bool up = true;
    uint32_t shiftX = 0;
    uint32_t shiftY = 0;
    // Mask texels under one target texel, used only when up is false.
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    // The mask's last column and row, to which passBits clamps when up is true.
    uint32_t lastX = 0;
    uint32_t lastY = 0;
};

uint32_t shiftOfRatio(uint32_t ratio)
{
    // A ratio that is no power of two has no shift of its own and gets 0, the same as a ratio of
    // 1. A ratio of 8 gives 3.
    if (ratio == 0 || (ratio & (ratio - 1)) != 0)
        return 0;
    uint32_t s = 0;
    while ((1u << s) < ratio)
        ++s;
    return s;
}

// No size may be zero, as the sizes are divided by and the mask's are lowered by one. The caller
// has already checked that the mask scales in one direction. A target 2048 wide over a mask 512
// wide has a ratio of 4 and a shiftX of 2.
MaskScale scaleOf(uint32_t tw, uint32_t th, uint32_t mw, uint32_t mh)
{
    MaskScale s;
    s.lastX = mw - 1;
    s.lastY = mh - 1;
    // Equal sizes come here too and get shifts of 0, so that each target texel reads the one mask
    // texel at its own position.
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
    TexelTest test;

    // The type bits are cut by the mask map's own number of type index channels, not the target's,
    // because the two maps may be laid out differently.
    MaskSampler(const Storage* storage, const DensityMapFilter& f, const MaskScale& s)
        : reader(storage, f.densityMap), scale(s),
          test(f.firstChannel, f.numChannels, f.densityMap->getNumTypeIndexChannels(), f.typeCompareMode, f.typeIndex,
               f.minValue, f.maxValue, f.mustHaveBits, f.mustNotHaveBits)
    {
    }

    // Bit k: texel (x + k, y) of the target passes the mask; count is 1 to 32.
    uint32_t passBits(uint32_t x, uint32_t y, uint32_t count) const
    {
        uint32_t bits = 0;
        if (scale.up) {
            // A ratio that is no power of two samples at shift 0 or 1 and could pass the
            // mask's last column or row: stay on it. The mask columns under the texels are
            // read as one run, at most count of them.
            const uint32_t my = std::min(y >> scale.shiftY, scale.lastY);
            // With shiftX 2, x 4 and count 8, target columns 4 to 11 fall on mask columns 1 and 2,
            // so m0 is 1 and n is 2.
            const uint32_t m0 = std::min(x >> scale.shiftX, scale.lastX);
            const uint32_t n = std::min((x + count - 1) >> scale.shiftX, scale.lastX) - m0 + 1;
            const uint32_t maskBits = runBits(m0, my, n);
            // n equals count only when each target texel has a mask column of its own, in order,
            // so the bits already line up.
            if (n == count)
                return maskBits;
            // x must be even, or the first mask bit would cover only one texel of the run. The run
            // must also not be clamped at the right edge, or the last mask bit would cover more
            // than two.
            if (scale.shiftX == 1 && (x & 1) == 0 && ((x + count - 1) >> 1) <= scale.lastX) {
                // Half the width: every mask bit twice.
                uint32_t b = maskBits;
                // Moves up to 16 bits to the even positions, then copies each to its odd
                // neighbour: 101 becomes 010001 and then 110011. An odd count leaves one copy too
                // many, which lowBits cuts off.
                b = (b | (b << 8)) & 0x00ff00ffu;
                b = (b | (b << 4)) & 0x0f0f0f0fu;
                b = (b | (b << 2)) & 0x33333333u;
                b = (b | (b << 1)) & 0x55555555u;
                return (b | (b << 1)) & lowBits(count);
            }
            // For the other shifts and for clamped runs, each texel looks up the bit of its mask
            // column, counted from m0.
            for (uint32_t k = 0; k < count; ++k)
                bits |= ((maskBits >> (std::min((x + k) >> scale.shiftX, scale.lastX) - m0)) & 1) << k;
            return bits;
        }
        for (uint32_t k = 0; k < count; ++k)
            bits |= uint32_t(blockPasses(x + k, y)) << k;
        return bits;
    }

    // Bit j: mask texel (x + j, y) passes; n is 1 to 32.
    uint32_t runBits(uint32_t x, uint32_t y, uint32_t n) const
    {
        if constexpr (std::is_same_v<Storage, ChunkedBitSquare>) {
            // With one range a palette chunk's texels are its palette values: the test runs
            // on those, and each texel's bit is its index's.
            const ChunkedBitSquare* store = reader.store;
            // The shortcut looks at the chunk under column x only, so the whole run must lie in
            // that chunk's 32 columns.
            if (store->getNumCompressionRanges() == 1 && (x >> 5) == ((x + n - 1) >> 5)) {
                const ChunkedBitSquareChunk* c = store->getChunkSlots(x, y)[0];
                if (!c->isRaw())
                    return paletteBits(c, store->getRange(0).mask, ChunkedBitSquare::texelIndex(x, y), n);
            }
        }
        // Raw chunks, stores with several ranges and bit vectors take the general way: decode the
        // full texel values, then test each. The array relies on n being at most 32.
        uint32_t values[32];
        reader.readRow(x, y, n, values);
        uint32_t bits = 0;
        for (uint32_t j = 0; j < n; ++j)
            bits |= uint32_t(test.passes(values[j])) << j;
        return bits;
    }

    uint32_t paletteBits(const ChunkedBitSquareChunk* c, uint32_t mask, uint32_t first, uint32_t n) const
    {
        // Bit j of ok tells whether palette entry j passes. All four entries are tested whatever
        // the width of the index; those the index cannot name do not affect the result.
        uint32_t ok = 0;
        for (uint32_t j = 0; j < 4; ++j)
            ok |= uint32_t(test.passes(c->palette[j] & mask)) << j;
        const uint8_t* bytes = c->bytes();
        // Without index bits each texel has palette entry 0, so the run passes or fails as a
        // whole.
        if (c->bitsPerEntry == 0)
            return (ok & 1) != 0 ? lowBits(n) : 0;
        if (c->bitsPerEntry == 1) {
            // The index bits are the texels' bits, in order.
            uint32_t index = 0;
            // The index bits can be loaded in one go only when the run starts on a byte boundary;
            // otherwise they are gathered one by one.
            if ((first & 7) == 0) {
                std::memcpy(&index, bytes + (first >> 3), sizeof(index));
            } else {
                for (uint32_t j = 0, i = first; j < n; ++j, ++i)
                    index |= uint32_t((bytes[i >> 3] >> (i & 7)) & 1) << j;
            }
            // When only entry 0 passes, the passing texels are those with index bit 0, hence
            // ~index. When only entry 1 passes, they are index itself, and when both pass the two
            // halves join to all ones. Bits from n on belong to no texel of the run and are cut.
            const uint32_t bits = ((ok & 1) != 0 ? ~index : 0) | ((ok & 2) != 0 ? index : 0);
            return bits & lowBits(n);
        }
        // Each texel has two index bits, so 32 texels fill 8 bytes and the run begins at byte
        // first / 4.
        if ((first & 31) == 0) {
            // A chunk row's 64 index bits at once: each texel's bit from its two index bits,
            // then the even bits gathered.
            uint64_t index;
            std::memcpy(&index, bytes + (first >> 2), sizeof(index));
            constexpr uint64_t Even = 0x5555555555555555ull;
            // low and high hold the lower and the upper index bit of each texel, both at bit 2k
            // for texel k.
            const uint64_t low = index & Even;
            const uint64_t high = (index >> 1) & Even;
            // Widens one bit of ok to a full mask, so that each of the four terms is kept or
            // dropped without a branch. A texel with index 2 has high set and low clear, and so
            // takes its result from the third term.
            const auto all = [](uint32_t b) { return b != 0 ? ~uint64_t(0) : 0; };
            uint64_t x = (all(ok & 1) & ~high & ~low) | (all(ok & 2) & ~high & low) | (all(ok & 4) & high & ~low) |
                         (all(ok & 8) & high & low);
            x &= Even;
            // Each step closes the gaps between groups twice as large as before, until bit 2k has
            // moved to bit k: bits 0, 2 and 6 end up as bits 0, 1 and 3.
            x = (x | (x >> 1)) & 0x3333333333333333ull;
            x = (x | (x >> 2)) & 0x0f0f0f0f0f0f0f0full;
            x = (x | (x >> 4)) & 0x00ff00ff00ff00ffull;
            x = (x | (x >> 8)) & 0x0000ffff0000ffffull;
            x = (x | (x >> 16)) & 0x00000000ffffffffull;
            return uint32_t(x) & lowBits(n);
        }
        // Four indices share a byte: the one of texel 5 is in bits 2 and 3 of byte 1.
        uint32_t bits = 0;
        for (uint32_t j = 0, i = first; j < n; ++j, ++i)
            bits |= ((ok >> ((bytes[i >> 2] >> ((i & 3) * 2)) & 3)) & 1) << j;
        return bits;
    }

    // Scaled down: any texel of the texel's block.
    bool blockPasses(uint32_t x, uint32_t y) const
    {
        // With a mask twice the target's size in both directions, target texel (5, 3) covers mask
        // columns 10 and 11 in rows 6 and 7. One passing texel is enough, so the search stops at
        // the first.
        const uint32_t x0 = x << scale.shiftX;
        const uint32_t y0 = y << scale.shiftY;
        for (uint32_t k = 0; k < scale.blockHeight; ++k) {
            for (uint32_t l = 0; l < scale.blockWidth; ++l) {
                if (test.passes(reader.read(x0 + l, y0 + k)))
                    return true;
            }
        }
        return false;
    }
};

// Empty, so that runKernel can hold a sampler object for an absent mask; its HasMask tests keep
// passBits from being called on it.
template <> struct MaskSampler<std::nullptr_t>
{
};

// A 2048x512 mask on a 1024x1024 target ends here: it is wider than the target but lower.
void reportOneMask(uint32_t mw, uint32_t mh, uint32_t tw, uint32_t th)
{
    LogManager::getInstance().printError("DensityMapModifier: mask must either be scaled up or scaled down in both "
                                         "directions - mask size %ux%u and density map size %ux%u are incompatible\n",
                                         mw, mh, tw, th);
}

// Also reached when each mask would do alone, but one is larger than the target and the other
// smaller.
void reportTwoMasks(uint32_t mw, uint32_t mh, uint32_t m2w, uint32_t m2h, uint32_t tw, uint32_t th)
{
    LogManager::getInstance().printError(
        "DensityMapModifier: masks must either be scaled up or scaled down in both directions - mask size %ux%u, "
        "mask2 size %ux%u and density map size %ux%u are incompatible\n",
        mw, mh, m2w, m2h, tw, th);
}

// The body every kernel shares: scale checks, the scan in runs of up to 32 texels (a chunk
// row), both masks as bits per run, then the operation's step on the run. The counters live
// in a local copy of the operation, so that they stay in registers. Writers notify the map
// once at the end.
template <bool Writes, class Target, class Mask, class Mask2, class Op, class Steps>
uint32_t runKernel(DensityMap* map, Target* storage, const Mask* maskStorage, const Mask2* mask2Storage,
                   DensityMapParallelogramScan& scan, Op& result, const DensityMapFilter* mask,
                   const DensityMapFilter* mask2, const Steps& steps)
{
    constexpr bool HasMask = !std::is_same_v<Mask, std::nullptr_t>;
    constexpr bool HasMask2 = !std::is_same_v<Mask2, std::nullptr_t>;
    const uint32_t tw = map->getWidth();
    const uint32_t th = map->getHeight();

    MaskScale scale1;
    MaskScale scale2;
    if constexpr (HasMask2) {
        // These reads rely on dispatch, which has checked that both mask filters have a map with
        // texels.
        const uint32_t mw = mask->densityMap->getWidth(), mh = mask->densityMap->getHeight();
        const uint32_t m2w = mask2->densityMap->getWidth(), m2h = mask2->densityMap->getHeight();
        // Both masks must scale the same way. One of the target's own size counts as either, so on
        // a 1024 target a 1024 mask goes with a 2048 mask: up is false and down is true.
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
    // The lambda lets each instance choose the sampler's type at compile time and still keep the
    // object const.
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

    Op op = result;
    // One reference serves the whole scan: its sizes and storage are set once, and only the
    // position and, in the per-texel steps, the value move on.
    DensityMapPixelRef texel;
    texel.width = tw;
    texel.height = th;
    texel.bitsPerPixel = map->getNumChannels();
    texel.storage = storage;
    const ReaderOf<Target> reader(storage, map);

    // A scan made for a larger map still reads only this one.
    const uint32_t endRow = std::min(scan.endRow, th);
    for (uint32_t y = scan.firstRow; y < endRow; ++y) {
        // Works out this row's columns and leaves them in the scan, so it must run before
        // rowFirstColumn and rowEndColumn are read. A first column at or past the end makes the
        // row empty.
        DensityMapParallelogram::getRowRange(scan, y);
        const uint32_t endColumn = std::min(scan.rowEndColumn, tw);
        texel.y = y;
        for (uint32_t x = scan.rowFirstColumn; x < endColumn;) {
            // A run's texels are decoded before any of them is written, and a write changes
            // only its own texel.
            const uint32_t runEnd = std::min(endColumn, (x | 31) + 1);
            // Runs end at multiples of 32: columns 40 to 99 are handled as 40 to 63, 64 to 95 and
            // 96 to 99. x is below endColumn here, so count is at least 1, as readRow needs.
            const uint32_t count = runEnd - x;
            uint32_t values[32];
            reader.readRow(x, y, count, values);
            // Starts with one bit for each texel of the run. The masks can only clear bits, so no
            // bit at or above count is ever set, and the steps may use the highest set bit as an
            // index into values.
            uint32_t pass = lowBits(count);
            if constexpr (HasMask)
                pass &= sampler1.passBits(x, y, count);
            if constexpr (HasMask2) {
                // Once the first mask has rejected the whole run, reading the second could change
                // nothing.
                if (pass != 0)
                    pass &= sampler2.passBits(x, y, count);
            }
            // Set again for each run, because TexelSteps moves texel.x while it works.
            texel.x = x;
            // Called even when pass is 0, since rejected texels still count in numPixels.
            steps.template run<HasMask || HasMask2>(op, texel, values, count, pass);
            x = runEnd;
        }
    }
    // The caller's operation gets its counters only here; after a scale error it is left as it
    // was.
    result = op;
    if constexpr (Writes) {
        const DensityMapFilterState& f = op.filter;
        // The notice covers the bounds of the whole scan, not just the texels written, and is left
        // out when none changed.
        if (f.changed != 0)
            map->notifyChanged(scan.firstColumn, scan.firstRow, scan.endColumn, scan.endRow, f.firstChannel,
                               f.numChannels, f.changedTypesMask, f.typeChanged, 1, 1);
    }
    return 1;
}

// The get operation on a run, without a branch per texel: a texel the masks reject counts in
// numPixels only, as one the filter rejects. The loop is chosen per run by what the filter
// tests, so that the common filters (a type test alone, no value bounds or bits) run a short
// loop the compiler can vectorise.
struct GetSteps
{
    // NoTest and TypeOnly apply only when no channel value can fail the filter; otherwise AllTests
    // is used.
    enum Tests : uint32_t { NoTest, TypeOnly, AllTests };

    TexelTest test;
    int32_t returnValueShift;
    Tests tests;

    // test is declared before tests and so is built before testsOf reads it. The order of the two
    // fields must stay.
    explicit GetSteps(const DensityMapGetOperation& op)
        : test(op.filter), returnValueShift(op.returnValueShift), tests(testsOf(test))
    {
    }

    // With 4 channels, a range of 0 to 15 holds every value and needs no test, while 0 to 14
    // selects AllTests. maxValue must be checked against 0 as well, because -1 turned unsigned
    // would look like a very large bound.
    static Tests testsOf(const TexelTest& t)
    {
        const bool valueAlwaysOk = t.minValue <= 0 && uint32_t(t.maxValue) >= t.channelMask && t.maxValue >= 0 &&
                                   t.noMustHave && t.mustNotHaveBits == 0;
        if (!valueAlwaysOk)
            return AllTests;
        return t.anyType ? NoTest : TypeOnly;
    }

    template <bool Masked>
    void run(DensityMapGetOperation& op, DensityMapPixelRef&, const uint32_t* values, uint32_t count,
             uint32_t pass) const
    {
        // Only a negative shift can bring a value below 0, so the clamp is compiled into those
        // loops alone.
        const bool negative = returnValueShift < 0;
        switch (tests) {
        case NoTest:
            negative ? runWith<Masked, NoTest, true>(op, values, count, pass)
                     : runWith<Masked, NoTest, false>(op, values, count, pass);
            break;
        case TypeOnly:
            negative ? runWith<Masked, TypeOnly, true>(op, values, count, pass)
                     : runWith<Masked, TypeOnly, false>(op, values, count, pass);
            break;
        default:
            negative ? runWith<Masked, AllTests, true>(op, values, count, pass)
                     : runWith<Masked, AllTests, false>(op, values, count, pass);
            break;
        }
        // __builtin_clz is undefined for 0, hence the test. A pass of 0110 picks values[2]; a run
        // the masks reject whole leaves the state as it was.
        if (pass != 0) {
            // The state holds the last texel the masks let through.
            const uint32_t last = values[31 - uint32_t(__builtin_clz(pass))];
            op.filter.currentValue = test.valueOf(last);
            op.filter.currentType = last & test.typeIndexMask;
        }
    }

    template <bool Masked, Tests T, bool NegativeShift>
    void runWith(DensityMapGetOperation& op, const uint32_t* values, uint32_t count, uint32_t pass) const
    {
        // Locals, so that the loop reads no member through a pointer it could alias.
        const uint32_t firstChannel = test.firstChannel;
        const uint32_t channelMask = test.channelMask;
        const uint32_t typeIndexMask = test.typeIndexMask;
        const uint32_t typeIndex = test.typeIndex;
        const bool notEqual = test.notEqual;
        const int32_t shift = returnValueShift;
        uint32_t sum = 0;
        uint32_t passed = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t v = values[k];
            const uint32_t c = (v >> firstChannel) & channelMask;
            bool p = true;
            // anyType is left out of this test, because testsOf returns TypeOnly only when it is
            // false.
            if constexpr (T == TypeOnly)
                p = ((v & typeIndexMask) == typeIndex) != notEqual;
            else if constexpr (T == AllTests)
                p = (unsigned(test.typeOk(v)) & unsigned(test.valueOk(c))) != 0;
            if constexpr (Masked)
                p &= ((pass >> k) & 1) != 0;
            // Values have at most 16 bits: a shift below 0 cannot overflow the sum, and one
            // of 0 or more gives the value it would in 64 bits.
            uint32_t add;
            // With a shift of -3, a value of 5 adds 2 and a value of 2 adds nothing.
            if constexpr (NegativeShift) {
                const int32_t shifted = int32_t(c) + shift;
                add = shifted > 0 ? uint32_t(shifted) : 0;
            } else {
                add = c + uint32_t(shift);
            }
            sum += p ? add : 0;
            passed += p ? 1 : 0;
        }
        // The run's totals join the operation once, after the loop. numPixels takes the whole
        // count, with the texels that the masks or the filter rejected.
        op.sum += sum;
        op.numPassedPixels += passed;
        op.numPixels += count;
    }
};

// The other operations: their step on each texel the masks let through.
template <class Op, class Step> struct TexelSteps
{
    Step step;

    template <bool Masked>
    void run(Op& op, DensityMapPixelRef& texel, const uint32_t* values, uint32_t count, uint32_t pass) const
    {
        // The step reads its column from texel.x, so the start of the run is saved before the loop
        // overwrites it.
        const uint32_t x = texel.x;
        for (uint32_t k = 0; k < count; ++k) {
            if constexpr (Masked) {
                if (((pass >> k) & 1) == 0) {
                    // A texel that reaches the step is counted there, so only the ones the masks
                    // reject are counted here.
                    op.numPixels += 1;
                    continue;
                }
            }
            texel.x = x + k;
            texel.value = values[k];
            step(op, texel);
        }
    }
};

// Lets the caller name Op and have the type of its lambda deduced.
template <class Op, class Step> TexelSteps<Op, Step> texelSteps(Step step)
{
    return TexelSteps<Op, Step>{step};
}

// The dispatch every operation shares: null maps and freed storage are refused before the
// scan, then the instance is chosen by the storage of each mask map.
template <class Target, class Op, class Kernels>
uint32_t dispatch(DensityMap* map, Target* storage, DensityMapParallelogramScan& scan, Op& op,
                  const DensityMapFilter* mask, const DensityMapFilter* mask2, Kernels kernels)
{
    LogManager& log = LogManager::getInstance();
    if (map == nullptr || storage == nullptr || !map->hasTexels()) {
        log.printError("DensityMapModifier: filter has NULL density map.\n");
        return 0;
    }
    // Only a call with neither mask runs unmasked. A mask2 without a mask falls through to the
    // next test and is refused there.
    if (mask == nullptr && mask2 == nullptr)
        return kernels(map, storage, static_cast<const std::nullptr_t*>(nullptr),
                       static_cast<const std::nullptr_t*>(nullptr), scan, op, mask, mask2);
    if (mask == nullptr || mask->densityMap == nullptr || !mask->densityMap->hasTexels()) {
        log.printError("DensityMapModifier: mask has NULL density map.\n");
        return 0;
    }
    // A map with a store is read as chunked, otherwise through its bit vector. It is the static
    // type of the pointer passed on that selects the kernel instance.
    const ChunkedBitSquare* maskStore = mask->densityMap->getStore();
    const BitVector* maskBits = mask->densityMap->getBitVector();
    if (mask2 == nullptr) {
        if (maskStore != nullptr)
            return kernels(map, storage, maskStore, static_cast<const std::nullptr_t*>(nullptr), scan, op, mask,
                           mask2);
        return kernels(map, storage, maskBits, static_cast<const std::nullptr_t*>(nullptr), scan, op, mask, mask2);
    }
    if (mask2->densityMap == nullptr || !mask2->densityMap->hasTexels()) {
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

// Clipped copies of the filters for one operation.
struct ClippedFilters
{
    // Copies, so that clipping leaves the caller's filters as they were.
    DensityMapFilter main;
    DensityMapFilter mask;
    DensityMapFilter mask2;
    // Null for an absent mask. When set, these point into this same object, so it must stay where
    // it is until the operation ends.
    const DensityMapFilter* maskPointer = nullptr;
    const DensityMapFilter* mask2Pointer = nullptr;

    ClippedFilters(const DensityMapFilter& filter, const DensityMapFilter* m, const DensityMapFilter* m2)
        : main(clipChannelsToMap(filter))
    {
        if (m != nullptr) {
            mask = clipChannelsToMap(*m);
            maskPointer = &mask;
        }
        if (m2 != nullptr) {
            mask2 = clipChannelsToMap(*m2);
            mask2Pointer = &mask2;
        }
    }
};

template <class Op, class Dispatch>
uint32_t runOperation(Op& op, DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                      const DensityMapFilter* mask, const DensityMapFilter* mask2, Dispatch dispatcher)
{
    // The map is used below to choose the dispatcher, so this test cannot wait for the one in
    // dispatch.
    if (filter == nullptr || filter->densityMap == nullptr) {
        LogManager::getInstance().printError("DensityMapModifier: filter has NULL density map.\n");
        return 0;
    }
    const ClippedFilters filters(*filter, mask, mask2);
    // Replaces the whole filter state with one made from the clipped filter. It must come before
    // the dispatcher call, because the kernels build their tests, shifts and masks from op.filter.
    op.filter = makeFilterState(filters.main);
    DensityMap* map = filters.main.densityMap;
    // The two calls differ in the type of the storage pointer, which selects the dispatcher
    // overload.
    if (map->getStore() != nullptr)
        return dispatcher(map, map->getStore(), scan, op, filters.maskPointer, filters.mask2Pointer);
    return dispatcher(map, map->getBitVector(), scan, op, filters.maskPointer, filters.mask2Pointer);
}

// A caller that does not want a result passes null for it.
template <class T> void setOut(T* out, T value)
{
    if (out != nullptr)
        *out = value;
}
} // namespace

DensityMapFilter clipChannelsToMap(const DensityMapFilter& f)
{
    DensityMapFilter c = f;
    if (c.densityMap != nullptr) {
        const uint32_t n = c.densityMap->getNumChannels();
        // The first channel is cut before the count, so that n - firstChannel cannot wrap. On a
        // map of 10 channels, 4 channels from 8 become 2 channels from 8, and a first channel of
        // 12 becomes 10 with no channels.
        c.firstChannel = std::min(c.firstChannel, n);
        c.numChannels = std::min(c.numChannels, n - c.firstChannel);
    }
    return c;
}

// Expects a filter already clipped to its map, as it checks no range itself. The change flags are
// not set here and start from the struct's own defaults.
DensityMapFilterState makeFilterState(const DensityMapFilter& f)
{
    DensityMapFilterState s;
    s.densityMap = f.densityMap;
    s.numTypeIndexChannels = f.densityMap != nullptr ? f.densityMap->getNumTypeIndexChannels() : 0;
    s.firstChannel = f.firstChannel;
    s.numChannels = f.numChannels;
    s.channelMask = lowMask(f.numChannels);
    s.typeIndexMask = lowMask(s.numTypeIndexChannels);
    // The bits that belong to neither the type index nor the channel range. With 4 type index
    // channels and a range of channels 4 to 7 this is 0xffffff00; a typed write keeps these bits
    // and puts the new type and value beside them.
    s.preservedBitsMask = (~0u << (s.numTypeIndexChannels & 31)) & ~(s.channelMask << (f.firstChannel & 31));
    s.typeCompareMode = f.typeCompareMode;
    s.typeIndex = f.typeIndex;
    s.minValue = f.minValue;
    s.maxValue = f.maxValue;
    s.mustHaveBits = f.mustHaveBits;
    s.mustNotHaveBits = f.mustNotHaveBits;
    return s;
}

// The per-texel steps and writers, inline here so that every kernel instance carries its
// own copy in its texel loop; the class's functions of the same names call them.
namespace
{
#define DENSITY_MAP_INLINE [[gnu::always_inline]] inline

// Reads, changes and writes back. For 10 bits at bit address 30, byte is 3, s is 6 and m is
// 0xffc0. Bits of value above numBits are cut by m, so they cannot reach the next field.
DENSITY_MAP_INLINE void writeBits(BitVector& bits, uint32_t address, uint32_t numBits, uint32_t value)
{
    uint8_t* const* pages = bits.getPages();
    const uint32_t byte = address >> 3;
    const uint32_t inPage = byte & BitVector::PageByteMask;
    const uint32_t s = address & 7;
    const uint32_t m = lowMask(numBits) << s;
    const uint32_t field = (value << s) & m;
    // The loaded word may reach past the field; its other bits are written back as they were read.
    // All four bytes must lie in this page.
    if (inPage < BitVector::PageSize - 3) [[likely]] {
        uint8_t* at = pages[byte >> 16] + inPage;
        uint32_t word;
        std::memcpy(&word, at, sizeof(word));
        word = (word & ~m) | field;
        std::memcpy(at, &word, sizeof(word));
        return;
    }
    // An offset of up to 7 bits and a field of up to 16 fit in three bytes, each looked up in its
    // own page. km is the part of the mask that falls in byte k; where it is 0 the byte keeps its
    // value.
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t b = byte + k;
        uint8_t& at = pages[b >> 16][b & BitVector::PageByteMask];
        const uint32_t km = (m >> (8 * k)) & 0xff;
        at = uint8_t((at & ~km) | ((field >> (8 * k)) & km));
    }
}

// Writes the ranges of a chunked texel whose bits differ between its old and new full value.
DENSITY_MAP_INLINE void writeChunkedTexel(const DensityMapPixelRef& texel, uint32_t newValue)
{
    // texel.value must still be the stored value, since the old and the new value together decide
    // what is written.
    auto* store = static_cast<ChunkedBitSquare*>(texel.storage);
    store->writeTexelRanges(store->getChunkSlots(texel.x, texel.y), ChunkedBitSquare::texelIndex(texel.x, texel.y),
                            texel.value, newValue);
}

// The value-only write of set and add on chunked storage: channels outside the range keep
// their bits, so only the ranges the channels fall in are written.
DENSITY_MAP_INLINE void writeChunkedValue(DensityMapFilterState& f, const DensityMapPixelRef& texel, uint32_t w)
{
    // The caller has already found that w differs from the current value, so the change is
    // recorded without a test. w must fit the channel mask, or it would spill into the channels
    // above the range.
    const uint32_t shift = f.firstChannel & 31;
    writeChunkedTexel(texel, (texel.value & ~(f.channelMask << shift)) | (w << shift));
    f.changed = 1;
    f.changedTypesMask |= typeBit(f.currentType);
}

DENSITY_MAP_INLINE void writeTypedChunked(DensityMapFilterState& state, DensityMapPixelRef& texel, uint32_t value,
                                          uint32_t typeIndex)
{
    const uint32_t v = texel.value;
    // With 4 type index channels and a range of channels 4 to 7, texel 0x132 written with value 9
    // and type 5 becomes 5 | 0x100 | 0x90 = 0x195.
    const uint32_t n = typeIndex | (v & state.preservedBitsMask) | (value << (state.firstChannel & 31));
    if (n == v)
        return;
    writeChunkedTexel(texel, n);
    state.changed = 1;
    // Raised by each typed write that changes the texel, also when only its value differs. The old
    // and the new type are both recorded as changed.
    state.typeChanged = 1;
    state.changedTypesMask |= typeBit(typeIndex) | typeBit(state.currentType);
}

DENSITY_MAP_INLINE void writeTypedBitVector(DensityMapFilterState& state, DensityMapPixelRef& texel, uint32_t value,
                                            uint32_t typeIndex)
{
    const uint32_t v = texel.value;
    const uint32_t n = typeIndex | (v & state.preservedBitsMask) | (value << (state.firstChannel & 31));
    if (n == v)
        return;
    // Rewrites the texel's whole width in one go, because the type and the value can lie in
    // separate places within it.
    writeBits(*static_cast<BitVector*>(texel.storage), texel.bitsPerPixel * (texel.y * texel.width + texel.x),
              texel.bitsPerPixel, n);
    state.changed = 1;
    state.typeChanged = 1;
    state.changedTypesMask |= typeBit(typeIndex) | typeBit(state.currentType);
}

DENSITY_MAP_INLINE void writeValueBitVector(DensityMapFilterState& state, DensityMapPixelRef& texel, uint32_t value)
{
    // Compares with the state's currentValue instead of decoding the texel again, so the state
    // must already describe this texel, as passValueStep leaves it.
    if (value == state.currentValue)
        return;
    // The field starts firstChannel bits into the texel and is numChannels wide, so the type index
    // is not touched.
    writeBits(*static_cast<BitVector*>(texel.storage),
              state.firstChannel + texel.bitsPerPixel * (texel.y * texel.width + texel.x), state.numChannels, value);
    state.changed = 1;
    state.changedTypesMask |= typeBit(state.currentType);
}

// Set and add share the test of steps 1 to 5: the value seen is 0 on a texel of another type.
template <class Op> DENSITY_MAP_INLINE bool passValueStep(Op& op, const DensityMapPixelRef& texel, uint32_t& seen)
{
    DensityMapFilterState& f = op.filter;
    f.currentValue = (texel.value >> f.firstChannel) & f.channelMask;
    f.currentType = texel.value & f.typeIndexMask;
    op.numPixels += 1;
    const bool typeOk = typePasses(f.typeCompareMode, f.currentType, f.typeIndex);
    // With an equal test on type 3 and bounds of 0 to 15, a texel of type 5 and value 9 is seen as
    // 0 and passes. It counts as passed and may be written, but it adds nothing to the sum.
    seen = typeOk ? f.currentValue : 0;
    if (!valuePasses(seen, f.minValue, f.maxValue, f.mustHaveBits, f.mustNotHaveBits))
        return false;
    if (typeOk) {
        // Worked out in 64 bits, so that a large shift cannot overflow; a result below 0 adds
        // nothing.
        const int64_t shifted = int64_t(f.currentValue) + op.returnValueShift;
        op.sum += shifted > 0 ? uint32_t(shifted) : 0;
    }
    op.numPassedPixels += 1;
    return true;
}

// The write of set and add once the new value w is known.
template <bool Chunked, class Op> DENSITY_MAP_INLINE void writeStep(Op& op, DensityMapPixelRef& texel, uint32_t w)
{
    DensityMapFilterState& f = op.filter;
    if constexpr (Chunked) {
        // A newTypeIndex of -1 keeps each texel's type. writeChunkedValue makes no comparison of
        // its own, so it is made here; the other three writers compare for themselves.
        if (op.newTypeIndex != -1)
            writeTypedChunked(f, texel, w, uint32_t(op.newTypeIndex) & f.typeIndexMask);
        else if (f.currentValue != w)
            writeChunkedValue(f, texel, w);
    } else {
        if (op.newTypeIndex != -1)
            writeTypedBitVector(f, texel, w, uint32_t(op.newTypeIndex) & f.typeIndexMask);
        else
            writeValueBitVector(f, texel, w);
    }
}

// The set kernel runs WriteSteps, while the class's setPixel functions run this step. Both must
// give the same result for a texel, so a change to one has to be made in the other.
template <bool Chunked> DENSITY_MAP_INLINE void setStep(DensityMapSetOperation& op, DensityMapPixelRef& texel)
{
    uint32_t seen;
    if (passValueStep(op, texel, seen))
        writeStep<Chunked>(op, texel, op.value & op.filter.channelMask);
}

DENSITY_MAP_INLINE uint32_t addedValue(DensityMapAddOperation& op, uint32_t seen)
{
    // With 4 channels, seen 14 and delta 5 stop at 15 and add 1 to netChange; seen 3 and delta -5
    // stop at 0 and take 3 off it, through unsigned wrap-around. The change is counted from the
    // value seen, which is 0 for a texel of another type.
    const int64_t sum = int64_t(seen) + op.delta;
    const uint32_t w = sum < 0 ? 0 : sum > int64_t(op.filter.channelMask) ? op.filter.channelMask : uint32_t(sum);
    op.netChange = int32_t(uint32_t(op.netChange) + (w - seen));
    return w;
}

template <bool Chunked> DENSITY_MAP_INLINE void addStep(DensityMapAddOperation& op, DensityMapPixelRef& texel)
{
    uint32_t seen;
    if (passValueStep(op, texel, seen))
        writeStep<Chunked>(op, texel, addedValue(op, seen));
}

// The new type of a setType step, or false when the texel is not rewritten.
DENSITY_MAP_INLINE bool setTypeTarget(DensityMapSetTypeOperation& op, const DensityMapPixelRef& texel, uint32_t& t)
{
    DensityMapFilterState& f = op.filter;
    f.currentValue = (texel.value >> f.firstChannel) & f.channelMask;
    f.currentType = texel.value & f.typeIndexMask;
    op.numPixels += 1;
    // Unlike in set and add, a texel of another type is rejected here and not seen as 0.
    if (!statePasses(f, f.currentValue, f.currentType))
        return false;
    op.numPassedPixels += 1;
    // With an index of -1 the passing texels are counted but not rewritten.
    if (op.newTypeIndex == -1)
        return false;
    t = uint32_t(op.newTypeIndex) & f.typeIndexMask;
    if (t == f.currentType)
        return false;
    // The change is recorded before the write, so a caller that gets true must go on to write t.
    f.changed = 1;
    f.typeChanged = 1;
    f.changedTypesMask |= typeBit(t) | typeBit(f.currentType);
    return true;
}

template <bool Chunked> DENSITY_MAP_INLINE void setTypeStep(DensityMapSetTypeOperation& op, DensityMapPixelRef& texel)
{
    uint32_t t;
    if (!setTypeTarget(op, texel, t))
        return;
    // Only the type index bits at the bottom of the texel are written, so the channels above them
    // stay as they are.
    if constexpr (Chunked)
        ChunkedBitSquare::writeValue(static_cast<ChunkedBitSquare*>(texel.storage), texel.x, texel.y, 0,
                                     op.filter.numTypeIndexChannels, t);
    else
        writeBits(*static_cast<BitVector*>(texel.storage), texel.bitsPerPixel * (texel.y * texel.width + texel.x),
                  op.filter.numTypeIndexChannels, t);
}

// The writes of a run on chunked storage (DensityMapRunWrites).
inline void writeChunkedRun(const DensityMapPixelRef& texel, const uint32_t* values, const uint32_t* newValues,
                            uint32_t count, uint32_t writes, uint32_t diff)
{
    // The chunk slots and the texel index come from texel.x, which must still be the first column
    // of the run.
    auto* store = static_cast<ChunkedBitSquare*>(texel.storage);
    DensityMapChunkRuns::writeChunkedRun(*store, store->getChunkSlots(texel.x, texel.y),
                                         ChunkedBitSquare::texelIndex(texel.x, texel.y), values, newValues, count,
                                         writes, diff);
}

// The writes of a run on a bit vector: the run's bits in whole words when they lie in one
// page, else texel by texel.
inline void writeBitVectorRun(const DensityMapPixelRef& texel, const uint32_t* newValues, uint32_t count,
                              uint32_t writes)
{
    auto& vector = *static_cast<BitVector*>(texel.storage);
    const uint32_t bpp = texel.bitsPerPixel;
    const uint32_t first = bpp * (texel.y * texel.width + texel.x);
    const uint32_t firstByte = first >> 3;
    const uint32_t lastByte = (first + bpp * (count - 1)) >> 3;
    const uint32_t inPage = firstByte & BitVector::PageByteMask;
    // The same bound as in BitVectorReader::readRow: four bytes from the byte where the last texel
    // starts must still end inside the page.
    if (inPage + (lastByte - firstByte) < BitVector::PageSize - 3) {
        // Packs all count texels, also those missing from writes. They keep their contents because
        // newValues holds the old value for them.
        DensityMapChunkRuns::packFields(vector.getPages()[firstByte >> 16] + inPage, first & 7, bpp, newValues, 0, count);
        return;
    }
    // Clears the lowest set bit each time round, so only texels that change are written: writes of
    // 1010 visits texels 1 and 3.
    for (uint32_t bits = writes; bits != 0; bits &= bits - 1) {
        const uint32_t k = uint32_t(__builtin_ctz(bits));
        writeBits(vector, first + bpp * k, bpp, newValues[k]);
    }
}

// Set and add on a run: first every texel's test, counters and new full value without a
// branch, then the writes of the texels that change. A texel the masks reject counts in
// numPixels only. The same as the per-texel steps, texel for texel.
template <class Op, bool Chunked> struct WriteSteps
{
    static constexpr bool IsAdd = std::is_same_v<Op, DensityMapAddOperation>;

    // The fields are initialised in the order they are declared, and the constructor depends on
    // it: keptBits reads fieldShift, newTypeBit reads typed and newType, and valueTests reads
    // test.
    TexelTest test;
    int32_t returnValueShift;
    uint32_t fieldShift;
    // The bits of the old value the new one keeps, and the type index it takes (typed writes).
    uint32_t keptBits;
    // 0 when types are kept, so that it adds nothing to the new texel; the old type then comes
    // through keptBits.
    uint32_t newType;
    bool typed;
    uint32_t newTypeBit;
    uint32_t value;
    int32_t delta;
    // Uses testsOf, so that get, set and add agree on when the value test may be left out.
    bool valueTests;

    explicit WriteSteps(const Op& op)
        : test(op.filter), returnValueShift(op.returnValueShift), fieldShift(op.filter.firstChannel & 31),
          keptBits(op.newTypeIndex != -1 ? op.filter.preservedBitsMask : ~(op.filter.channelMask << fieldShift)),
          newType(op.newTypeIndex != -1 ? uint32_t(op.newTypeIndex) & op.filter.typeIndexMask : 0),
          typed(op.newTypeIndex != -1), newTypeBit(typed ? typeBit(newType) : 0), value(0), delta(0),
          valueTests(GetSteps::testsOf(test) == GetSteps::AllTests)
    {
        // Add works from delta and leaves value at 0; set does the reverse. The set value is cut
        // to the channel mask once here and not per texel: 19 in 4 channels becomes 3.
        if constexpr (IsAdd)
            delta = op.delta;
        else
            value = op.value & op.filter.channelMask;
    }

    template <bool Masked>
    void run(Op& op, DensityMapPixelRef& texel, const uint32_t* values, uint32_t count, uint32_t pass) const
    {
        // The loop without the tests the filter does not make: a texel's value, or the 0 of
        // another type, is always in range when the bounds hold the channels' values.
        if (valueTests)
            test.anyType ? runWith<Masked, true, true>(op, texel, values, count, pass)
                         : runWith<Masked, false, true>(op, texel, values, count, pass);
        else
            test.anyType ? runWith<Masked, true, false>(op, texel, values, count, pass)
                         : runWith<Masked, false, false>(op, texel, values, count, pass);
    }

    template <bool Masked, bool AnyType, bool ValueTests>
    void runWith(Op& op, DensityMapPixelRef& texel, const uint32_t* values, uint32_t count, uint32_t pass) const
    {
        // A run has at most 32 texels, which bounds this array and lets writes hold one bit for
        // each.
        uint32_t newValues[32];
        uint32_t writes = 0;
        uint32_t sum = 0;
        uint32_t passed = 0;
        uint32_t net = 0;
        uint32_t typesWritten = 0;
        uint32_t diff = 0;
        const uint32_t channelMask = test.channelMask;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t v = values[k];
            const uint32_t c = test.valueOf(v);
            const bool typeOk = AnyType || test.typeOk(v);
            // A texel of another type is seen as 0.
            const uint32_t seen = typeOk ? c : 0;
            bool p = !ValueTests || test.valueOk(seen);
            if constexpr (Masked)
                p &= ((pass >> k) & 1) != 0;
            // Starts from c and not from seen, but counts only where typeOk holds, so the value of
            // another type never reaches the sum.
            const int64_t shifted = int64_t(c) + returnValueShift;
            sum += (p && typeOk) ? (shifted > 0 ? uint32_t(shifted) : 0) : 0;
            passed += p ? 1 : 0;
            uint32_t w = value;
            if constexpr (IsAdd) {
                const int64_t added = int64_t(seen) + delta;
                // Held between 0 and the largest value of the channel range; the 64-bit sum keeps
                // a large delta from wrapping.
                w = added < 0 ? 0 : added > int64_t(channelMask) ? channelMask : uint32_t(added);
                net += p ? w - seen : 0;
            }
            // For channels 4 to 7 with types kept, keptBits is 0xffffff0f, so texel 0x132 with a
            // new value of 9 becomes 0x102 | 0x90 = 0x192.
            const uint32_t n = newType | (v & keptBits) | (w << fieldShift);
            // A texel that passes but would stay the same is not written, though it has been
            // counted in passed and in the sum.
            const bool write = p & (n != v);
            writes |= uint32_t(write) << k;
            typesWritten |= write ? typeBit(v & test.typeIndexMask) : 0;
            // Collects the bits that change in any written texel of the run: 0x132 becoming 0x192
            // contributes 0xa0.
            diff |= write ? n ^ v : 0;
            newValues[k] = write ? n : v;
        }
        op.sum += sum;
        op.numPassedPixels += passed;
        op.numPixels += count;
        if constexpr (IsAdd)
            op.netChange = int32_t(uint32_t(op.netChange) + net);
        DensityMapFilterState& f = op.filter;
        // As in GetSteps, a run that the masks reject whole leaves the current value and type
        // alone.
        if (pass != 0) {
            // The state holds the last texel the masks let through.
            const uint32_t last = values[31 - uint32_t(__builtin_clz(pass))];
            f.currentValue = test.valueOf(last);
            f.currentType = last & test.typeIndexMask;
        }
        // Without this exit a scan that changes nothing would still mark the state as changed, and
        // runKernel would notify the map.
        if (writes == 0)
            return;
        f.changed = 1;
        // typesWritten holds the old types of the written texels. The new type is the same for all
        // of them, so it is added once per run.
        f.changedTypesMask |= typesWritten | (typed ? newTypeBit : 0);
        if (typed)
            f.typeChanged = 1;
        if constexpr (Chunked)
            writeChunkedRun(texel, values, newValues, count, writes, diff);
        else
            writeBitVectorRun(texel, newValues, count, writes);
    }
};
#undef DENSITY_MAP_INLINE
} // namespace

template <class Target, class Mask, class Mask2>
uint32_t DensityMapModifier::executeGetKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                              const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                              DensityMapGetOperation& op, const DensityMapFilter* mask,
                                              const DensityMapFilter* mask2)
{
    // op.filter must be complete by now: GetSteps copies its settings here, and the loops test
    // against that copy.
    return runKernel<false>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2, GetSteps(op));
}

template <class Target, class Mask, class Mask2>
uint32_t DensityMapModifier::executeSetKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                              const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                              DensityMapSetOperation& op, const DensityMapFilter* mask,
                                              const DensityMapFilter* mask2)
{
    // Decided by the target's type, so the choice between chunk writes and bit writes costs
    // nothing in the loop.
    constexpr bool Chunked = std::is_same_v<Target, ChunkedBitSquare>;
    return runKernel<true>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2,
                           WriteSteps<DensityMapSetOperation, Chunked>(op));
}

template <class Target, class Mask, class Mask2>
uint32_t DensityMapModifier::executeAddKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                              const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                              DensityMapAddOperation& op, const DensityMapFilter* mask,
                                              const DensityMapFilter* mask2)
{
    constexpr bool Chunked = std::is_same_v<Target, ChunkedBitSquare>;
    return runKernel<true>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2,
                           WriteSteps<DensityMapAddOperation, Chunked>(op));
}

template <class Target, class Mask, class Mask2>
uint32_t DensityMapModifier::executeSetTypeKernel(DensityMap* map, Target* storage, const Mask* maskStorage,
                                                  const Mask2* mask2Storage, DensityMapParallelogramScan& scan,
                                                  DensityMapSetTypeOperation& op, const DensityMapFilter* mask,
                                                  const DensityMapFilter* mask2)
{
    constexpr bool Chunked = std::is_same_v<Target, ChunkedBitSquare>;
    // setType works texel by texel and not through WriteSteps; the lambda carries Chunked into its
    // step.
    return runKernel<true>(map, storage, maskStorage, mask2Storage, scan, op, mask, mask2,
                           texelSteps<DensityMapSetTypeOperation>(
                               [](DensityMapSetTypeOperation& o, DensityMapPixelRef& t) { setTypeStep<Chunked>(o, t); }));
}

// Defines one dispatcher for one operation and one target storage. The generic lambda leaves the
// types of the mask pointers open, so the calls in dispatch create the kernel instances: seven for
// each dispatcher, one without masks, two with one mask and four with two.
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

// Each operation gets two overloads, told apart by the type of the storage pointer that
// runOperation passes.
DENSITY_MAP_DISPATCHER(executeGetDispatch, executeGetKernel, DensityMapGetOperation, ChunkedBitSquare)
DENSITY_MAP_DISPATCHER(executeGetDispatch, executeGetKernel, DensityMapGetOperation, BitVector)
DENSITY_MAP_DISPATCHER(executeSetDispatch, executeSetKernel, DensityMapSetOperation, ChunkedBitSquare)
DENSITY_MAP_DISPATCHER(executeSetDispatch, executeSetKernel, DensityMapSetOperation, BitVector)
DENSITY_MAP_DISPATCHER(executeAddDispatch, executeAddKernel, DensityMapAddOperation, ChunkedBitSquare)
DENSITY_MAP_DISPATCHER(executeAddDispatch, executeAddKernel, DensityMapAddOperation, BitVector)
DENSITY_MAP_DISPATCHER(executeSetTypeDispatch, executeSetTypeKernel, DensityMapSetTypeOperation, ChunkedBitSquare)
DENSITY_MAP_DISPATCHER(executeSetTypeDispatch, executeSetTypeKernel, DensityMapSetTypeOperation, BitVector)
#undef DENSITY_MAP_DISPATCHER

void DensityMapModifier::setPixelChunked(DensityMapSetOperation& op, DensityMapPixelRef& texel)
{
    // The step reads the texel's position, storage and full value, so the caller must have filled
    // them in, along with op.filter.
    setStep<true>(op, texel);
}

void DensityMapModifier::setPixelBitVector(DensityMapSetOperation& op, DensityMapPixelRef& texel)
{
    // The bit address is worked out from the texel's width and bitsPerPixel, so these must be set
    // as well.
    setStep<false>(op, texel);
}

void DensityMapModifier::addPixelChunked(DensityMapAddOperation& op, DensityMapPixelRef& texel)
{
    addStep<true>(op, texel);
}

void DensityMapModifier::addPixelBitVector(DensityMapAddOperation& op, DensityMapPixelRef& texel)
{
    addStep<false>(op, texel);
}

void DensityMapModifier::setTypePixelChunked(DensityMapSetTypeOperation& op, DensityMapPixelRef& texel)
{
    setTypeStep<true>(op, texel);
}

void DensityMapModifier::setTypePixelBitVector(DensityMapSetTypeOperation& op, DensityMapPixelRef& texel)
{
    setTypeStep<false>(op, texel);
}

void DensityMapModifier::writeTypedPixelChunked(DensityMapFilterState& state, DensityMapPixelRef& texel,
                                                uint32_t value, uint32_t typeIndex)
{
    writeTypedChunked(state, texel, value, typeIndex);
}

void DensityMapModifier::writeTypedPixelBitVector(DensityMapFilterState& state, DensityMapPixelRef& texel,
                                                  uint32_t value, uint32_t typeIndex)
{
    writeTypedBitVector(state, texel, value, typeIndex);
}

void DensityMapModifier::writePixelValueBitVector(DensityMapFilterState& state, DensityMapPixelRef& texel,
                                                  uint32_t value)
{
    writeValueBitVector(state, texel, value);
}

void DensityMapModifier::writeBitField(BitVector& bits, uint32_t address, uint32_t numBits, uint32_t value)
{
    writeBits(bits, address, numBits, value);
}

uint32_t DensityMapModifier::executeGet(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                                        const DensityMapFilter* mask, const DensityMapFilter* mask2,
                                        int32_t returnValueShift, uint32_t* numPixels, uint32_t* numPassedPixels)
{
    DensityMapGetOperation op;
    op.returnValueShift = returnValueShift;
    // The generic lambda leaves the overload open until the storage type is known, which a single
    // function pointer could not do.
    const bool ok = runOperation(op, scan, filter, mask, mask2, [](auto&&... a) { return executeGetDispatch(a...); }) != 0;
    // After a failure the results are 0 whatever the counters hold.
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
    // Kept as given; WriteSteps cuts it to the channel mask.
    op.value = value;
    op.newTypeIndex = newTypeIndex;
    op.returnValueShift = returnValueShift;
    const bool ok = runOperation(op, scan, filter, mask, mask2, [](auto&&... a) { return executeSetDispatch(a...); }) != 0;
    setOut(numPixels, ok ? op.numPixels : 0u);
    setOut(numPassedPixels, ok ? op.numPassedPixels : 0u);
    // The sum is that of the values before the write, since each texel's old value is decoded
    // first.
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
    // Adds up how far each value really moved after clamping, so it can be smaller than delta
    // times the number of passed texels.
    setOut(netChange, ok ? op.netChange : 0);
    return ok ? op.sum : 0;
}

void DensityMapModifier::executeSetType(DensityMapParallelogramScan& scan, const DensityMapFilter* filter,
                                        const DensityMapFilter* mask, const DensityMapFilter* mask2,
                                        int32_t newTypeIndex, uint32_t* numPixels, uint32_t* numPassedPixels)
{
    DensityMapSetTypeOperation op;
    op.newTypeIndex = newTypeIndex;
    // With a newTypeIndex of -1 the scan still runs and fills the counts, which makes it a plain
    // count of matching texels.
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
    // A bit-vector map has no chunked store and so gives 0. The store must be tested as well as
    // the sizes, because a handle keeps its sizes after its map has gone.
    if (store == nullptr || store->isEmpty() || handle.width == 0 || handle.height == 0)
        return 0;
    const uint32_t channelMask = lowMask(numChannels);
    const uint32_t typeIndexMask = lowMask(handle.numTypeIndexChannels);
    const uint32_t shift = firstChannel & 31;
    const int64_t lastColumn = int64_t(handle.width) - 1;
    const int64_t lastRow = int64_t(handle.height) - 1;
    if (width <= 0 || height <= 0)
        return 0;
    // Coordinates outside the map count their edge texel again: each distinct texel is read
    // once and weighted by how often the rectangle reaches it, so that a huge rectangle costs
    // no more than the map (the 32-bit sum wraps as the repeated additions would).
    const int64_t x0 = x, x1 = int64_t(x) + width, y0 = y, y1 = int64_t(y) + height;
    // How many coordinates of [lo, hi) land on texel v. With x -3 and width 5 the coordinates are
    // -3 to 1, so column 0 gets 4 and column 1 gets 1.
    const auto weight = [](int64_t v, int64_t lo, int64_t hi, int64_t last) -> uint32_t {
        // A single column or row takes every coordinate. It is both the first and the last, and
        // the tests below would count only what falls on one side of it.
        if (last == 0)
            return uint32_t(hi - lo);
        if (v == 0)
            return uint32_t(std::max<int64_t>(0, std::min<int64_t>(hi, 1) - lo));
        // On a map 4 wide, x 2 and width 5 cover 2 to 6. Column 3 then takes 3 to 6 and has a
        // weight of 4.
        if (v == last)
            return uint32_t(std::max<int64_t>(0, hi - std::max(lo, last)));
        return 1;
    };
    // A rectangle wholly outside the map has both its ends clamped to the same edge row, so the
    // loop visits that row once with the full height as its weight. The columns work the same way.
    const int64_t firstRow = std::clamp(y0, int64_t(0), lastRow);
    const int64_t endRow = std::clamp(y1 - 1, int64_t(0), lastRow);
    const int64_t firstColumn = std::clamp(x0, int64_t(0), lastColumn);
    const int64_t endColumn = std::clamp(x1 - 1, int64_t(0), lastColumn);
    uint32_t sum = 0;
    for (int64_t row = firstRow; row <= endRow; ++row) {
        const uint32_t rowWeight = weight(row, y0, y1, lastRow);
        for (int64_t column = firstColumn; column <= endColumn; ++column) {
            const uint32_t texel = store->readTexel(uint32_t(column), uint32_t(row));
            // The weights enter as factors, so a texel in a corner counts once for each pairing of
            // its rows and columns. A column's weight is worked out only for texels whose type
            // passes.
            if (typePasses(typeCompareMode, texel & typeIndexMask, typeIndex))
                sum += ((texel >> shift) & channelMask) * rowWeight * weight(column, x0, x1, lastColumn);
        }
    }
    return sum;
}
